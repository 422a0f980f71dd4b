#pragma once
// Words that are never read: one Oniguruma pattern a line (a plain word is a pattern that
// matches itself), searched with the same retry limits as the learning dictionary's words.
// A line that does not compile is listed by invalidLines() and otherwise ignored.
//
// Threads: a list is built and then only read; the pipeline keeps its own.

#include <varnhold/foundation/OnigPattern.h>

#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace varnhold {

class SpeechNGWords {
public:
    // `list`: the setting's text, one pattern a line; blank lines count for nothing.
    explicit SpeechNGWords(const QString &list = QString());

    const QString &source() const { return m_source; }
    bool isEmpty() const { return m_patterns.empty(); }
    // True when a pattern matches somewhere in `text`.
    bool matches(const QString &text) const;
    // `text` with every match of every pattern (in list order) replaced by `replacement`.
    // A replacement is never searched again, so it may hold an NG word itself.
    QString replaced(const QString &text, const QString &replacement) const;

    // The lines (numbered from 1) of `list` that do not compile.
    static QList<int> invalidLines(const QString &list);

private:
    // True when no pattern can match `text`: the combined first test of the plain patterns
    // found nothing and there are no others.
    bool surelyClean(const QString &text) const;

    QString m_source;
    std::vector<std::unique_ptr<OnigPattern>> m_patterns;
    // The patterns without references to their own groups joined, one search for the
    // common case of a comment without NG words; none when it does not compile.
    std::unique_ptr<OnigPattern> m_combined;
    // Patterns left out of the combined one (they are always searched alone).
    bool m_othersExist = false;
};

} // namespace varnhold
