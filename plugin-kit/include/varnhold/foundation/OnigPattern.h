#pragma once
// One compiled Oniguruma pattern searched in QString text (UTF-16 LE, as it is held), with
// the Oniguruma syntax. Every search runs with its own retry limits, so a pattern taught by
// a viewer such as "(a+)+$", or a hostile page, costs a bounded amount of work on any text;
// a search that reaches them reports so and matches nothing.
//
// Threads: a compiled pattern may be searched from several threads at once (a search writes
// only into its own region and match parameters).

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace varnhold {

class OnigPattern {
public:
    enum class Options {
        Default, // case-sensitive, "." stops at a line break
        IgnoreCaseMultiline, // letters in any case, "." matches line breaks too
    };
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
        // Group 0 (the whole match) and the capture groups, when it matched; nullopt for a
        // group that took no part.
        std::vector<std::optional<QString>> groups;
        // Where the whole match lies in the text, in UTF-16 units, when it matched.
        qsizetype matchStart = -1;
        qsizetype matchEnd = -1;
    };

    // Nullptr when the pattern does not compile.
    static std::unique_ptr<OnigPattern> compile(const QString &pattern, Options options = Options::Default);
    // A pattern that does not compile is not valid and matches nothing.
    explicit OnigPattern(const QString &pattern, Options options = Options::Default);
    ~OnigPattern();
    OnigPattern(const OnigPattern &) = delete;
    OnigPattern &operator=(const OnigPattern &) = delete;

    bool isValid() const;

    // The leftmost match.
    Result search(const QString &text, Limits limits = kDefaultLimits) const { return searchFrom(text, 0, limits); }
    // The leftmost match that starts at `from` (a UTF-16 offset) or later; the text before
    // it still counts for look-behind and anchors.
    Result searchFrom(const QString &text, qsizetype from, Limits limits = kDefaultLimits) const;
    // The leftmost match's groups, a group that took no part empty; nullopt when nothing
    // matched or the search reached its limit.
    std::optional<QStringList> firstMatch(const QString &text, Limits limits = kDefaultLimits) const;
    // Group `group` of the leftmost match; nullopt without a match, for a group the pattern
    // does not have or one that took no part.
    std::optional<QString> firstGroup(const QString &text, Limits limits = kDefaultLimits, int group = 1) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> m_compiled;
};

} // namespace varnhold
