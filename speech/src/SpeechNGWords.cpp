/*
 * Tests a text against a list of regular expressions, one a line, and replaces what they match.
 * The constructor compiles each line and joins those it can into one alternation; matches() and
 * replaced() try that first and go through the single patterns only when it cannot rule out a
 * match.
 */
#include "SpeechNGWords.h"

#include <QStringList>

namespace varnhold {
namespace {

// A list ending in a line break yields a last empty line, which the callers skip as blank.
QStringList linesOf(const QString &list)
{
    QString text = list;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text.split(QLatin1Char('\n'));
}

bool isBlank(const QString &line)
{
    return line.trimmed().isEmpty();
}

} // namespace

SpeechNGWords::SpeechNGWords(const QString &list)
    : m_source(list)
{
    // A back-reference or a call counts groups, which the combined pattern renumbers.
    static const OnigPattern refersToGroups(QStringLiteral(R"(\\(?:[1-9]|k|g))"));
    QStringList plain;
    for (const QString &line : linesOf(list)) {
        if (isBlank(line))
            continue;
        auto pattern = OnigPattern::compile(line);
        if (!pattern)
            continue;
        m_patterns.push_back(std::move(pattern));
        // In "(b)" joined with "(a)\1", the \1 would mean the group of "(b)". Such a line stays
        // out, and m_othersExist then turns the shortcut off.
        if (refersToGroups.search(line).outcome == OnigPattern::Outcome::NoMatch)
            plain.append(QStringLiteral("(?:%1)").arg(line));
        else
            m_othersExist = true;
    }
    if (!plain.isEmpty())
        m_combined = OnigPattern::compile(plain.join(QLatin1Char('|')));
    // Without a combined pattern nothing can be ruled out early, so the single patterns decide.
    if (!m_combined)
        m_othersExist = true;
}

bool SpeechNGWords::surelyClean(const QString &text) const
{
    // Only a definite NoMatch counts; another outcome leads to the full search.
    return !m_othersExist && m_combined && m_combined->search(text).outcome == OnigPattern::Outcome::NoMatch;
}

bool SpeechNGWords::matches(const QString &text) const
{
    if (surelyClean(text))
        return false;
    for (const auto &pattern : m_patterns) {
        if (pattern->search(text).outcome == OnigPattern::Outcome::Match)
            return true;
    }
    return false;
}

QString SpeechNGWords::replaced(const QString &text, const QString &replacement) const
{
    if (surelyClean(text))
        return text;
    // The pieces of the text that no earlier pattern replaced, and the replacements
    // between them: a later pattern searches only the former.
    struct Piece {
        QString text;
        bool replacement;
    };
    std::vector<Piece> pieces { { text, false } };
    for (const auto &pattern : m_patterns) {
        std::vector<Piece> next;
        for (Piece &piece : pieces) {
            if (piece.replacement) {
                next.push_back(std::move(piece));
                continue;
            }
            qsizetype from = 0;
            // End of the last replacement, while from is where the search resumes. For "x*" on
            // "ax" the empty match at 0 moves from to 1 but leaves kept at 0, so the "a" survives
            // before the replaced "x".
            qsizetype kept = 0;
            while (from <= piece.text.size()) {
                const OnigPattern::Result found = pattern->searchFrom(piece.text, from);
                if (found.outcome != OnigPattern::Outcome::Match)
                    break;
                // An empty match replaces nothing and moves on by one unit.
                if (found.matchEnd == found.matchStart) {
                    from = found.matchEnd + 1;
                    continue;
                }
                next.push_back({ piece.text.mid(kept, found.matchStart - kept), false });
                next.push_back({ replacement, true });
                kept = from = found.matchEnd;
            }
            next.push_back({ piece.text.mid(kept), false });
        }
        pieces = std::move(next);
    }
    QString result;
    for (const Piece &piece : pieces)
        result += piece.text;
    return result;
}

// Numbers count from 1 and include blank lines: "a", an empty line and "(" give 3.
QList<int> SpeechNGWords::invalidLines(const QString &list)
{
    QList<int> invalid;
    const QStringList lines = linesOf(list);
    for (int i = 0; i < lines.size(); ++i) {
        if (!isBlank(lines[i]) && !OnigPattern::compile(lines[i]))
            invalid.append(i + 1);
    }
    return invalid;
}

} // namespace varnhold
