#pragma once
// The facts a viewer derives about comments as they arrive, for sources that give only
// what the comment server sent (a recorded broadcast, a bridge client): a user's first
// comment in the program, handle names learned from "@name" at the end of a comment,
// anonymity and owner comments.
//
// Memory: one entry per user id seen in the program (its first comment's number and its
// handle name), so it grows with the number of users, never with the number of comments.

#include "ViewerEvents.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>

namespace varnhold {

// One comment as the comment server sends it.
struct SourceComment {
    quint64 no = 0;
    std::int64_t dateNanos = 0; // date and date_usec, exactly
    QString text;
    QString mail; // the comment's commands, separated by spaces ("184 red")
    std::optional<QString> userId;
    qint64 premium = 0;
    bool anonymity = false; // the server marked the comment anonymous
};

class ViewerFacts {
public:
    // The comment as the viewer hands it over. A comment without a user id belongs to no
    // known user: never a first comment, and no handle is learned from it.
    CommentArrived comment(const SourceComment &source);
    // A new program: users are strangers again.
    void reset() { m_users.clear(); }
    qsizetype users() const { return m_users.size(); }

    // The handle a comment's text names at its end ("...@name"), if any.
    static std::optional<QString> handleIn(const QString &text);
    // True when the comment's commands hold "184" (post anonymously).
    static bool anonymousByMail(const QString &mail);

private:
    struct User {
        quint64 firstComment = 0;
        std::optional<QString> handlename;
    };
    QHash<QString, User> m_users;
};

} // namespace varnhold
