/*
 * Compiles a QString as an Oniguruma regular expression and runs it over other strings, reading
 * their UTF-16 data in place and turning the library's byte offsets back into QString pieces.
 * compile() hands out an object only when Oniguruma accepted the pattern, so search() uses the
 * regex without testing it. firstMatch() is search() with a mismatch and a reached limit folded
 * into nullopt.
 */
#include "OnigPattern.h"

#include <oniguruma.h>

#include <mutex>

namespace varnhold {
namespace {

void initializeOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        OnigEncoding encodings[] = { ONIG_ENCODING_UTF16_LE };
        onig_initialize(encodings, 1);
    });
}

// The pointer leads into the string's own data: it holds only while `text` lives unchanged.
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

OnigPattern::OnigPattern(std::unique_ptr<Compiled> compiled)
    : m_compiled(std::move(compiled))
{
}

OnigPattern::~OnigPattern() = default;

std::unique_ptr<OnigPattern> OnigPattern::compile(const QString &pattern)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "QString data is searched as UTF-16LE");
    initializeOnce();
    auto compiled = std::make_unique<Compiled>();
    OnigErrorInfo info;
    const OnigUChar *start = bytesOf(pattern);
    // Oniguruma counts bytes and a QChar takes two: a pattern of 5 units ends at start + 10.
    const int rc = onig_new(&compiled->regex, start, start + pattern.size() * 2, ONIG_OPTION_NONE,
                            ONIG_ENCODING_UTF16_LE, ONIG_SYNTAX_DEFAULT, &info);
    if (rc != ONIG_NORMAL) {
        // Keeps ~Compiled from handing a regex of a failed onig_new to onig_free.
        compiled->regex = nullptr;
        return nullptr;
    }
    return std::unique_ptr<OnigPattern>(new OnigPattern(std::move(compiled)));
}

OnigPattern::Result OnigPattern::search(const QString &text, Limits limits) const
{
    Result result;
    OnigRegion *region = onig_region_new();
    OnigMatchParam *param = onig_new_match_param();
    // Either allocation may fail alone, so the one that succeeded is freed; the result stays
    // NoMatch.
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
    const int rc = onig_search_with_param(m_compiled->regex, start, end, start, end, region, ONIG_OPTION_NONE, param);
    // The return value is the match's byte position, so 0 is a match too.
    if (rc >= 0) {
        result.outcome = Outcome::Match;
        for (int i = 0; i < region->num_regs; ++i) {
            // A group that took no part still gets an entry, so later groups keep their numbers.
            // Otherwise bytes are halved: beg 4 and end 10 give text.mid(2, 3).
            if (region->beg[i] < 0)
                result.groups.append(QString());
            else
                result.groups.append(text.mid(region->beg[i] / 2, (region->end[i] - region->beg[i]) / 2));
        }
    } else if (rc == ONIG_MISMATCH) {
        result.outcome = Outcome::NoMatch;
    } else {
        // The retry limits, or any other failure of the search: no match.
        result.outcome = Outcome::LimitReached;
    }
    onig_region_free(region, 1);
    onig_free_match_param(param);
    return result;
}

std::optional<QStringList> OnigPattern::firstMatch(const QString &text, Limits limits) const
{
    Result result = search(text, limits);
    if (result.outcome != Outcome::Match)
        return std::nullopt;
    return std::move(result.groups);
}

} // namespace varnhold
