#pragma once
// One compiled Oniguruma pattern searched in QString text (UTF-16 as it is held), with the
// default syntax and no options. Every search runs with its own retry limits, so a pattern
// taught by a viewer such as "(a+)+$" costs a bounded amount of work on any text.
//
// Threads: a compiled pattern may be searched from several threads at once (a search writes
// only into its own region and match parameters).

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace varnhold {

class OnigPattern {
public:
    // How much backtracking one search may do before it gives up.
    struct Limits {
        unsigned long inMatch; // at one start position
        unsigned long inSearch; // over the whole search
    };
    // A few milliseconds of work at most.
    static constexpr Limits kDefaultLimits { 100000, 300000 };

    enum class Outcome { Match, NoMatch, LimitReached };
    struct Result {
        Outcome outcome = Outcome::NoMatch;
        // Group 0 (the whole match) and the capture groups, when it matched; a group that
        // took no part is empty.
        QStringList groups;
    };

    // Nullptr when the pattern does not compile.
    static std::unique_ptr<OnigPattern> compile(const QString &pattern);
    ~OnigPattern();
    OnigPattern(const OnigPattern &) = delete;
    OnigPattern &operator=(const OnigPattern &) = delete;

    Result search(const QString &text, Limits limits = kDefaultLimits) const;
    // The first match's groups; nullopt when nothing matched or the search reached its limit.
    std::optional<QStringList> firstMatch(const QString &text, Limits limits = kDefaultLimits) const;

private:
    struct Compiled;
    explicit OnigPattern(std::unique_ptr<Compiled> compiled);
    std::unique_ptr<Compiled> m_compiled;
};

} // namespace varnhold
