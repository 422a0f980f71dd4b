#pragma once
// The live service's side of one program on the air, for tests, the demo and the bench: the
// watch page's embedded data, the watch socket (a real WebSocket server) and the message
// server's view, segment and backward streams (real chunked HTTP, cut into awkward chunks),
// played from a scenario the test describes. FakeLiveService serves the watch page from it.
//
//   view ?at=now        announces the backward segment (past comments), segment 0 and `next`
//   view ?at=N          announces segment N (and N-1 again when that one says so) and `next`;
//                       the last view has no `next` unless the scenario says otherwise
//   segment N           its items, each message cut into pieces of 1, 2, 5, 11... bytes; it
//                       begins once segment N-1 has ended, and segment N-1 ends only once
//                       segment N has been asked for (or after 5 s), so a viewer that waits
//                       for one stream to end before it fetches the next is seen
//   socket              seat, messageServer and statistics after startWatching; a segment's
//                       socket events go out when its view is answered; a postComment is
//                       answered with postCommentResult
//
// Threads: the servers run on a thread of their own; every member may be called from any
// thread.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace varnhold::testkit {

struct LiveItem {
    enum Kind { Chat, OperatorComment, Statistics, Ended, Flushed, Garbage };
    Kind kind = Chat;
    qint64 no = 0;
    QString text;
    qint64 userId = 0; // 0: an anonymous comment (hashedUserId)
    QString hashedUserId = QStringLiteral("a:hashed");
    QString name;
    bool premium = false;
    QString id; // meta.id; empty: "m" and the number (Chat) or the item's place
    qint64 at = 0; // seconds since 1970; 0: the program's begin plus `no`
    qint64 viewers = 0;
    qint64 comments = 0;

    // A viewer's comment: number, the viewer's id, the text.
    static LiveItem chat(qint64 no, qint64 userId, QString text)
    {
        LiveItem item;
        item.no = no;
        item.userId = userId;
        item.text = std::move(text);
        return item;
    }
};

struct LiveSegment {
    QList<LiveItem> items;
    bool previous = false; // announced as `previous` instead of `segment`
    bool announceTwice = false; // the next view announces it again
    int silentAfter = -1; // its first fetch goes silent after that many items (and never ends)
    QList<int> failures; // its first fetches are answered with these statuses (503, 403, ...)
    // Sent on the socket when the segment's view is answered: "reconnect", "close" (without
    // a disconnect message; the next `socketRefusals` openings are closed at once),
    // "schedule" (the end moves to extendedEnd), "statistics", "disconnect:REASON", "error".
    QStringList socketEvents;
};

struct LiveScenario {
    QString lv = QStringLiteral("lv9001");
    QString title = QStringLiteral("Live test");
    qint64 begin = 0; // seconds since 1970; 0: ten minutes before the service starts
    qint64 end = 0; // 0: begin plus 30 minutes
    qint64 extendedEnd = 0; // the "schedule" event's end; 0: end plus 30 minutes
    QString status = QStringLiteral("ON_AIR");
    bool onAir = true; // false: the page gives no socket
    bool ownerProgram = true; // a logged-in visitor is the broadcaster
    bool acceptCookies = true; // false: the page says nobody is logged in even with the cookie
    QString userId = QStringLiteral("2001");
    QString nickname = QStringLiteral("配信者");
    QList<LiveItem> past; // the backward segments' comments, oldest first
    int pastPerPack = 4;
    QList<LiveSegment> segments;
    bool lastViewHasNext = false; // true: the program ends by a message or the socket instead
    int pauseMs = 1; // between the items of a segment
    int pagesWithoutSocket = 0; // the first N watch pages give no socket (not on air yet)
    QList<int> viewFailures; // the first view requests are answered with these statuses
    bool announceAllAtOnce = false; // the first view announces every segment (and the last `next`)
    int socketRefusals = 0; // after a "close": openings closed at once; -1: all of them
    // Addresses handed over instead of the fake's own (to test refusals); empty: the fake's.
    QString socketUrl;
    QString viewUri;
    QString segmentUriPrefix;

    // Segments of `comments` items numbered from 1, `perSegment` a segment (the last one
    // takes what is left), each made by `item(no)` in order.
    void addSegments(qint64 comments, qint64 perSegment, const std::function<LiveItem(qint64 no)> &item)
    {
        for (qint64 first = 1; first <= comments; first += perSegment) {
            LiveSegment segment;
            for (qint64 no = first; no < first + perSegment && no <= comments; ++no)
                segment.items.append(item(no));
            segments.append(segment);
        }
    }
};

class FakeLiveProgram {
public:
    struct Request {
        QByteArray path; // with the query
        QMap<QByteArray, QByteArray> headers; // names in lower case
        qint64 atMs = 0; // when it came, on a steady clock
    };

    explicit FakeLiveProgram(LiveScenario scenario);
    ~FakeLiveProgram();
    FakeLiveProgram(const FakeLiveProgram &) = delete;
    FakeLiveProgram &operator=(const FakeLiveProgram &) = delete;

    const LiveScenario &scenario() const;
    // The watch page as a visitor with (or without) the login cookie gets it.
    QByteArray watchPage(bool loginCookie) const;
    QString socketUrl() const; // ws://127.0.0.1:PORT/socket?audience_token=...
    QString messageServerUrl() const; // http://127.0.0.1:PORT

    // Every HTTP request of the message server and every socket opening, in order.
    QList<Request> requests() const;
    QList<Request> socketOpenings() const;
    // The socket's text messages from the viewer, in order ({"type":"startWatching",...}).
    QStringList socketMessages() const;
    // Times a segment was asked for while the one before it still streamed.
    int overlappingFetches() const;
    // The most segment streams the viewer held open at once.
    int mostSegmentStreams() const;
    // When each watch page was read, on the steady clock of Request::atMs.
    QList<qint64> pageReads() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace varnhold::testkit
