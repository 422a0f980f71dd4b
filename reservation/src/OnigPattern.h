#pragma once
// An Oniguruma pattern searched directly in QString data (UTF-16 LE). Every search has a
// retry limit, so a hostile page costs bounded time: a search that reaches it counts as
// no match.
//
// Threads: a compiled pattern may be searched from several threads at once.

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace varnhold {

class OnigPattern {
public:
    enum Options {
        Default, // case-sensitive, "." stops at a line break
        IgnoreCaseMultiline, // letters in any case, "." matches line breaks too
    };
    // Backtracking steps a search may take before it gives up.
    static constexpr unsigned long kRetryLimit = 2'000'000;

    OnigPattern(const QString &pattern, Options options);
    ~OnigPattern();
    OnigPattern(const OnigPattern &) = delete;
    OnigPattern &operator=(const OnigPattern &) = delete;

    // The groups of the leftmost match (0 the whole match; nullopt for a group that took no
    // part), or an empty vector for no match.
    std::vector<std::optional<QString>> search(const QString &subject) const;
    // Group `group` of the leftmost match, nullopt without a match.
    std::optional<QString> firstGroup(const QString &subject, int group = 1) const;

private:
    struct Regex;
    std::unique_ptr<Regex> m_regex;
};

} // namespace varnhold
