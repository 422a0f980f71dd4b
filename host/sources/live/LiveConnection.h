#pragma once
// A connection to one program on the live service: reads its watch page (with the login
// cookies), keeps its watch socket open and streams its comments from the message server,
// handing the viewer's events to a sink as they come. It runs on a thread of its own and
// never waits for the sink's receiver beyond what the sink itself does.
//
//   LiveConnection live(options, callbacks);
//   live.start();          // ... callbacks.events(ProgramStarted), CommentArrived..., ProgramEnded
//   live.stop();           // no callback after it returns
//
// The login cookies go with the watch page only: never with the socket or the message
// server, never into a message of this class.
//
// Threads: start(), stop() and the destructor on one thread (the owner's); the callbacks
// come from the connection's own thread, in order.

#include "LiveMessages.h"

#include "NetscapeCookies.h"
#include "ViewerEvents.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace varnhold::live {

struct LiveOptions {
    QString program; // lvNNN, or a watch page URL whose last path element is it
    QUrl service; // the watch page's base
    QUrl serviceApi; // the posting API's base
    QString serviceDomain;
    QList<NetscapeCookie> cookies;
    bool cookiesGiven = false; // a login was given: a page that is not logged in refuses it
    int history = 100; // past comments shown at the first connection
    QByteArray userAgent = "Varnhold";
    // The waits of the wire protocol; tests shorten them.
    struct Timing {
        std::chrono::milliseconds silence { 40000 }; // a stream silent this long is dropped
        std::chrono::milliseconds pageTimeout { 10000 };
        std::chrono::milliseconds second { 1000 }; // the unit of the retry and reconnect waits
    } timing;
    qint64 maxPageBytes = 4 * 1024 * 1024;
    qint64 maxMessageBytes = 1024 * 1024;
    int maxSegmentStreams = 3;
};

// The connection's state, as `status` transcript events and the window show it.
struct LiveStatus {
    enum State { Connecting, OnAir, Reconnecting, Ended };
    State state = Connecting;
    int attempt = 0; // Reconnecting
    QString reason; // Ended: why
    bool failed = false; // Ended: the connection could not be made or was lost for good
    static QString stateName(State state); // "connecting", "onAir", "reconnecting", "ended"
    bool operator==(const LiveStatus &) const = default;
};

// The program as the page and the socket's schedule say.
struct LiveProgram {
    QString lv;
    QString title;
    QDateTime begin;
    QDateTime end;
    bool owner = false;
};

// What a poster needs of the connection (LivePosts posts; the connection only reads).
struct LivePostTarget {
    QString lv;
    QUrl serviceApi;
    QList<NetscapeCookie> cookies;
    bool owner = false;
    std::int64_t vposBaseNanos = 0;
    bool loggedIn = false; // the page's user.isLoggedIn
    QString nickname; // the page's user.nickname: who is logged in
};

struct LiveCallbacks {
    std::function<void(ViewerEvent event)> events;
    std::function<void(const LiveStatus &status)> status;
    std::function<void(const Statistics &statistics)> statistics;
    std::function<void(const LiveProgram &program)> program; // on the page, then on every schedule change
    std::function<void(const QString &line)> said; // one line for the user: a skipped message, a refusal, ...
};

// The program number of `text` (lvNNN or a watch page URL); empty when it names none.
QString programNumberOf(const QString &text);

class LiveConnection {
public:
    LiveConnection(LiveOptions options, LiveCallbacks callbacks);
    ~LiveConnection();
    LiveConnection(const LiveConnection &) = delete;
    LiveConnection &operator=(const LiveConnection &) = delete;

    void start();
    // Ends the connection without a ProgramEnded event; no callback after it returns.
    void stop();
    // Sends a text message on the watch socket (a listener's post); dropped while it is closed.
    void sendOnSocket(const QByteArray &json);
    // Null until the page has been read.
    std::optional<LivePostTarget> postTarget() const;

    class Worker;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace varnhold::live
