/*
 * Compiles a pattern once with Oniguruma and searches QString data in place, without converting
 * it. The constructor sets the library up before compiling; search then gives the matched groups
 * as strings, and firstGroup picks one of them. A pattern that failed to compile, a mismatch and a
 * search given up all come out as an empty vector.
 */
#include "OnigPattern.h"

#include <oniguruma.h>

#include <QLoggingCategory>

#include <mutex>

// At this default level the compile warning is shown, while the debug line about abandoned
// searches appears only when the category is enabled.
Q_LOGGING_CATEGORY(lcPattern, "varnhold.reservation.pattern", QtWarningMsg)

namespace varnhold {
namespace {

void initializeOniguruma()
{
    static std::once_flag once;
    std::call_once(once, [] {
        OnigEncoding encodings[] = { ONIG_ENCODING_UTF16_LE };
        onig_initialize(encodings, 1);
    });
}

// The pointer stays valid only while the string lives unchanged. Lengths for Oniguruma are in
// bytes, hence the "* 2" at the callers.
const OnigUChar *bytesOf(const QString &text)
{
    return reinterpret_cast<const OnigUChar *>(text.utf16());
}

} // namespace

struct OnigPattern::Regex {
    regex_t *regex = nullptr;
};

OnigPattern::OnigPattern(const QString &pattern, Options options)
    : m_regex(std::make_unique<Regex>())
{
    initializeOniguruma();
    const OnigOptionType onigOptions
        = options == IgnoreCaseMultiline ? (ONIG_OPTION_IGNORECASE | ONIG_OPTION_MULTILINE) : ONIG_OPTION_NONE;
    OnigErrorInfo error;
    const OnigUChar *start = bytesOf(pattern);
    const int rc = onig_new(&m_regex->regex, start, start + pattern.size() * 2, onigOptions, ONIG_ENCODING_UTF16_LE,
                            ONIG_SYNTAX_ONIGURUMA, &error);
    if (rc != ONIG_NORMAL) {
        // Our patterns are constants; a failure here is a programming error, and the
        // pattern then matches nothing.
        qCWarning(lcPattern) << "pattern does not compile:" << pattern;
        m_regex->regex = nullptr;
    }
}

// Defined here because the unique_ptr needs the complete Regex type to delete it.
OnigPattern::~OnigPattern()
{
    if (m_regex->regex)
        onig_free(m_regex->regex);
}

std::vector<std::optional<QString>> OnigPattern::search(const QString &subject) const
{
    std::vector<std::optional<QString>> groups;
    if (!m_regex->regex)
        return groups;
    const OnigUChar *start = bytesOf(subject);
    const OnigUChar *end = start + subject.size() * 2;
    // Region and parameters are made anew for each call, so concurrent searches share only the
    // compiled pattern.
    OnigRegion *region = onig_region_new();
    OnigMatchParam *param = onig_new_match_param();
    onig_initialize_match_param(param);
    // The first limit bounds the attempt at one start position, the second the sum over all
    // positions of the search.
    onig_set_retry_limit_in_match_of_match_param(param, kRetryLimit);
    onig_set_retry_limit_in_search_of_match_param(param, kRetryLimit);
    const int at = onig_search_with_param(m_regex->regex, start, end, start, end, region, ONIG_OPTION_NONE, param);
    if (at >= 0) {
        for (int i = 0; i < region->num_regs; ++i) {
            // Offsets are in bytes: a group from 4 to 10 is mid(2, 3). A group that matched
            // nothing but took part gives an empty string, not nullopt.
            if (region->beg[i] < 0)
                groups.emplace_back(std::nullopt);
            else
                groups.emplace_back(subject.mid(region->beg[i] / 2, (region->end[i] - region->beg[i]) / 2));
        }
    } else if (at != ONIG_MISMATCH) {
        qCDebug(lcPattern) << "search given up:" << at;
    }
    onig_free_match_param(param);
    onig_region_free(region, 1);
    return groups;
}

std::optional<QString> OnigPattern::firstGroup(const QString &subject, int group) const
{
    const auto groups = search(subject);
    if (group < 0 || size_t(group) >= groups.size())
        return std::nullopt;
    return groups[size_t(group)];
}

} // namespace varnhold
