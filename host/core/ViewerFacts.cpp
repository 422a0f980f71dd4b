/*
 * Fills in what the comment server leaves out, keeping one entry per user id in m_users. There is
 * no lock, so calls on one object must not overlap.
 */
#include "ViewerFacts.h"

#include <varnhold/time/Clock.h>

namespace varnhold {

std::optional<QString> ViewerFacts::handleIn(const QString &text)
{
    const QString trimmed = text.trimmed();
    // The last sign of either width counts: "a@b@c" gives "c", while "@ann hi" and a lone "@" at
    // the end give nothing.
    const qsizetype at = std::max(trimmed.lastIndexOf(QLatin1Char('@')), trimmed.lastIndexOf(QChar(0xFF20))); // ＠
    if (at < 0)
        return std::nullopt;
    const QString name = trimmed.mid(at + 1);
    if (name.isEmpty())
        return std::nullopt;
    for (const QChar c : name) {
        if (c.isSpace())
            return std::nullopt; // "@" followed by words is not a name at the end
    }
    return name;
}

bool ViewerFacts::anonymousByMail(const QString &mail)
{
    // Whole words are compared, so "184 red" matches and "1840" does not.
    const QStringList commands = mail.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return commands.contains(QStringLiteral("184"));
}

CommentArrived ViewerFacts::comment(const SourceComment &source)
{
    CommentArrived out;
    NicoLiveComment::Data &c = out.comment;
    c.comment = source.text;
    c.no = source.no;
    c.rawDate = Clock::fromNanos(source.dateNanos);
    c.premium = source.premium;
    c.anonymous = source.anonymity || anonymousByMail(source.mail);
    c.owner = source.premium == PremiumBroadcaster;
    NicoLiveUser::Data &user = out.user;
    user.userId = source.userId;
    user.firstComment = qint64(source.no);
    if (!source.userId)
        return out;
    // A user who writes comments 5 and 9 gets user.firstComment 5 on both, but c.firstComment only
    // on 5.
    auto it = m_users.find(*source.userId);
    if (it == m_users.end()) {
        it = m_users.insert(*source.userId, User { source.no, std::nullopt });
        c.firstComment = true;
    }
    // Learned before the handle is copied out, so the comment that names it already carries it. A
    // comment without a name keeps the earlier one.
    if (auto handle = handleIn(source.text))
        it->handlename = std::move(handle);
    user.firstComment = qint64(it->firstComment);
    user.handlename = it->handlename;
    if (it->handlename)
        user.acquaintance |= AcquaintanceHandleNameKnown;
    return out;
}

} // namespace varnhold
