/*
 * Turns chats and operator comments into CommentArrived events and tells repeated messages by
 * their ids. The two are separate: comment() does not check for repeats, so a caller has to ask
 * repeated() itself. Chats pass through m_facts, operator comments do not, and what the facts have
 * learned lasts until reset().
 */
#include "MessageMapper.h"

#include <varnhold/time/Clock.h>

namespace varnhold::live {

MessageMapper::MessageMapper(bool owner, std::optional<QString> ownerUserId)
    : m_owner(owner)
    , m_ownerUserId(std::move(ownerUserId))
{
}

bool MessageMapper::repeated(const QString &id)
{
    if (id.isEmpty())
        return false;
    if (m_ids.contains(id))
        return true;
    m_ids.insert(id);
    m_idOrder.push_back(id);
    // Adding id 10,001 drops the oldest, which would then count as new again.
    if (qsizetype(m_idOrder.size()) > kRememberedIds) {
        m_ids.remove(m_idOrder.front());
        m_idOrder.pop_front();
    }
    return false;
}

std::optional<CommentArrived> MessageMapper::comment(const SegmentMessage &message, bool history, std::int64_t nowNanos)
{
    const std::int64_t date = message.atNanos.value_or(nowNanos);
    if (const auto *chat = std::get_if<Chat>(&message.payload)) {
        SourceComment source;
        // A negative number becomes 0 here; made unsigned, -1 would turn into a huge one.
        source.no = quint64(std::max<qint64>(chat->no, 0));
        source.dateNanos = date;
        source.text = chat->content;
        source.premium = chat->premium ? 1 : 0;
        // A raw id of 0 counts as none: the hashed id then stands in and the comment is anonymous.
        if (chat->rawUserId && *chat->rawUserId != 0) {
            source.userId = QString::number(*chat->rawUserId);
        } else {
            source.anonymity = true;
            source.userId = chat->hashedUserId;
        }
        CommentArrived out = m_facts.comment(source);
        // After the facts, so that a name sent with the chat wins over theirs.
        if (!chat->name.isEmpty())
            out.user.nickname = chat->name;
        out.history = history;
        return out;
    }
    if (const auto *op = std::get_if<OperatorComment>(&message.payload)) {
        // The broadcaster's own comment: never a first comment, and no handle is learned.
        CommentArrived out;
        out.comment.comment = op->content;
        out.comment.no = 0;
        out.comment.rawDate = Clock::fromNanos(date);
        out.comment.premium = PremiumBroadcaster;
        out.comment.owner = true;
        out.user.firstComment = 0;
        if (m_owner)
            out.user.userId = m_ownerUserId;
        if (!op->name.isEmpty())
            out.user.nickname = op->name;
        out.history = history;
        return out;
    }
    return std::nullopt;
}

void MessageMapper::reset()
{
    m_facts.reset();
    m_ids.clear();
    m_idOrder.clear();
}

} // namespace varnhold::live
