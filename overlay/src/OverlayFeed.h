#pragma once
// The comments of the current program as the overlay's pages get them: each with its
// sequence number (1, 2, ... per program), the latest kBacklog kept so that a page whose
// socket dropped asks for what it missed.
//
// Threads: one (the server's).

#include <QByteArray>
#include <QString>

#include <deque>
#include <optional>
#include <vector>

namespace varnhold {

class NicoLiveComment;

// The comment as the page gets it, in UTF-8, with `text` shown: {"at": ms since 1970 when it
// was handed over,"name": handle or null,"no":..,"owner":..,"premium":..,"program":P,"seq":N,
// "text":..,"type":"comment"}.
QByteArray overlayCommentMessage(const QString &program, qint64 seq, const NicoLiveComment &comment,
                                 const QString &text, double atMs);

class OverlayFeed {
public:
    static constexpr qsizetype kBacklog = 1000;

    struct Entry {
        qint64 seq;
        QByteArray message; // UTF-8
    };

    // A new program: the backlog is emptied. False when it is the current one already.
    bool startProgram(const QString &program);
    const QString &program() const { return m_program; }
    // Keeps `message`, the comment numbered `seq` of `program` (a new program starts first).
    void append(const QString &program, qint64 seq, QByteArray message);

    // What a page that shows `program` up to `after` has not got: the rest of the backlog
    // for the current program; every kept comment when it shows another program (its screen
    // is cleared); nothing for a page that shows nothing yet (it starts from now).
    std::vector<const Entry *> missedBy(const std::optional<QString> &program, qint64 after) const;
    qint64 lastSeq() const { return m_entries.empty() ? 0 : m_entries.back().seq; }
    // The message last appended (there must be one).
    const QByteArray &lastMessage() const { return m_entries.back().message; }
    qsizetype size() const { return qsizetype(m_entries.size()); }

private:
    QString m_program;
    std::deque<Entry> m_entries;
};

} // namespace varnhold
