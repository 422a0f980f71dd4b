#pragma once
// What the message server's messages become for the viewer: comments with the facts a
// viewer derives (first comments, handles), delivered once each.
//
// Memory: the latest 10,000 message ids and one entry per user (ViewerFacts), never one
// per comment.
//
// Threads: one mapper belongs to one connection, on its thread.

#include "LiveMessages.h"

#include "ViewerEvents.h"
#include "ViewerFacts.h"

#include <QSet>

#include <deque>

namespace varnhold::live {

class MessageMapper {
public:
    static constexpr qsizetype kRememberedIds = 10000;

    // `ownerUserId`: on an owner connection, the broadcaster's id (the watch page's user.id),
    // the user of operator comments.
    MessageMapper(bool owner, std::optional<QString> ownerUserId);

    // True when a message with `id` came before (and remembers it); an empty id is never
    // a repeat.
    bool repeated(const QString &id);
    // The comment a chat or an operator comment is, with `history` set as given; the
    // viewer's facts learn from it either way. Nullopt for other messages. A message without
    // a date takes `nowNanos`.
    std::optional<CommentArrived> comment(const SegmentMessage &message, bool history, std::int64_t nowNanos);
    // A new program: users are strangers again, ids are forgotten.
    void reset();

private:
    bool m_owner;
    std::optional<QString> m_ownerUserId;
    ViewerFacts m_facts;
    QSet<QString> m_ids;
    std::deque<QString> m_idOrder;
};

} // namespace varnhold::live
