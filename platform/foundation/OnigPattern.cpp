/*
 * Compiles Oniguruma patterns and searches QString data in place, without converting it to another
 * encoding. The constructor compiles and records failure as a null regex, which isValid reports
 * and compile turns into a null pointer. searchFrom does the matching, and firstMatch and
 * firstGroup reduce its Result to plain strings. QString positions count UTF-16 units while
 * Oniguruma counts bytes, so offsets are doubled on the way in and halved on the way out.
 */
#include <varnhold/foundation/OnigPattern.h>

#include <oniguruma.h>

#include <QLoggingCategory>

#include <mutex>

// Warnings and above by default, so the debug line in searchFrom stays silent until this category
// is enabled.
Q_LOGGING_CATEGORY(lcPattern, "varnhold.pattern", QtWarningMsg)

namespace varnhold {
namespace {

void initializeOnce()
{
    // call_once makes concurrent first constructions wait until the library is ready.
    static std::once_flag once;
    std::call_once(once, [] {
        OnigEncoding encodings[] = { ONIG_ENCODING_UTF16_LE };
        onig_initialize(encodings, 1);
    });
}

// Borrows the string's own buffer: the pointer holds only while text is alive and unmodified. Its
// length in bytes is text.size() * 2.
const OnigUChar *bytesOf(const QString &text)
{
    return reinterpret_cast<const OnigUChar *>(text.utf16());
}

} // namespace

struct OnigPattern::Compiled {
    OnigRegex regex = nullptr;
    ~Compiled()
    {
        if (regex)
            onig_free(regex);
    }
};

OnigPattern::OnigPattern(const QString &pattern, Options options)
    : m_compiled(std::make_unique<Compiled>())
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "QString data is searched as UTF-16LE");
    initializeOnce();
    const OnigOptionType onigOptions
        = options == Options::IgnoreCaseMultiline ? (ONIG_OPTION_IGNORECASE | ONIG_OPTION_MULTILINE) : ONIG_OPTION_NONE;
    OnigErrorInfo info;
    const OnigUChar *start = bytesOf(pattern);
    // The end pointer is in bytes: a pattern of 3 UTF-16 units ends at start + 6.
    const int rc = onig_new(&m_compiled->regex, start, start + pattern.size() * 2, onigOptions, ONIG_ENCODING_UTF16_LE,
                            ONIG_SYNTAX_ONIGURUMA, &info);
    // A null regex is the only mark of a failed compile; the destructor of Compiled relies on it
    // too.
    if (rc != ONIG_NORMAL)
        m_compiled->regex = nullptr;
}

// Defined here, where Compiled is a complete type and can be deleted.
OnigPattern::~OnigPattern() = default;

std::unique_ptr<OnigPattern> OnigPattern::compile(const QString &pattern, Options options)
{
    auto compiled = std::make_unique<OnigPattern>(pattern, options);
    if (!compiled->isValid())
        return nullptr;
    return compiled;
}

bool OnigPattern::isValid() const
{
    return m_compiled->regex != nullptr;
}

OnigPattern::Result OnigPattern::searchFrom(const QString &text, qsizetype from, Limits limits) const
{
    Result result;
    // from == text.size() is allowed, so that an empty match at the very end can be found.
    if (!isValid() || from < 0 || from > text.size())
        return result;
    OnigRegion *region = onig_region_new();
    OnigMatchParam *param = onig_new_match_param();
    if (!region || !param) {
        if (region)
            onig_region_free(region, 1);
        if (param)
            onig_free_match_param(param);
        return result;
    }
    onig_initialize_match_param(param);
    onig_set_retry_limit_in_match_of_match_param(param, limits.inMatch);
    onig_set_retry_limit_in_search_of_match_param(param, limits.inSearch);

    const OnigUChar *start = bytesOf(text);
    const OnigUChar *end = start + text.size() * 2;
    // The subject starts at the beginning of text and only the search position moves, so
    // lookbehind and anchors still see what precedes `from`. With from = 3 the search begins at
    // byte 6; a match on bytes 6 to 10 is reported as 3 to 5.
    const int rc
        = onig_search_with_param(m_compiled->regex, start, end, start + from * 2, end, region, ONIG_OPTION_NONE, param);
    if (rc >= 0) {
        result.outcome = Outcome::Match;
        result.matchStart = region->beg[0] / 2;
        result.matchEnd = region->end[0] / 2;
        for (int i = 0; i < region->num_regs; ++i) {
            // A group that took no part has a negative start. It still gets an entry, so the index
            // stays the group number, with 0 for the whole match.
            if (region->beg[i] < 0)
                result.groups.emplace_back(std::nullopt);
            else
                result.groups.emplace_back(text.mid(region->beg[i] / 2, (region->end[i] - region->beg[i]) / 2));
        }
    } else if (rc == ONIG_MISMATCH) {
        result.outcome = Outcome::NoMatch;
    } else {
        // The retry limits, or any other failure of the search: no match.
        qCDebug(lcPattern) << "search given up:" << rc;
        result.outcome = Outcome::LimitReached;
    }
    onig_region_free(region, 1);
    onig_free_match_param(param);
    return result;
}

std::optional<QStringList> OnigPattern::firstMatch(const QString &text, Limits limits) const
{
    const Result result = search(text, limits);
    if (result.outcome != Outcome::Match)
        return std::nullopt;
    QStringList groups;
    groups.reserve(qsizetype(result.groups.size()));
    // Groups that took no part become null strings here, which keeps list index and group number
    // equal.
    for (const std::optional<QString> &group : result.groups)
        groups.append(group.value_or(QString()));
    return groups;
}

std::optional<QString> OnigPattern::firstGroup(const QString &text, Limits limits, int group) const
{
    const Result result = search(text, limits);
    // No check of the outcome is needed: searchFrom fills groups only on a match, so without one
    // this range test fails for any number.
    if (group < 0 || std::size_t(group) >= result.groups.size())
        return std::nullopt;
    return result.groups[std::size_t(group)];
}

} // namespace varnhold
