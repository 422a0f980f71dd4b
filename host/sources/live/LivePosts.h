#pragma once
// Where a live connection's posts go. The plug-ins' broadcaster posts (and the window's post
// box on an owner connection) go through an OperatorCommentPoster to the posting API, paused
// while the connection reconnects; the window's post box on a listener connection goes as
// `postComment` on the watch socket. A listener's connection cannot post as the broadcaster:
// such posts are not sent (said once). Replays and `listen` have no LivePosts: their posts
// are recorded only.
//
//   auto posts = std::make_shared<LivePosts>(connection, clock, listener);
//   // ProgramStarted.outlet = posts; on every status: posts->setStatus(status);
//   posts->detach();   // before the connection goes: nothing after it
//
// The login cookies go with the posting API only, never with the socket.
//
// Threads: every member from any thread. The listener is called on the poster's executor or
// on the posting thread, never after detach() returns.

#include "LiveConnection.h"
#include "OperatorCommentPoster.h"

#include "HostObjects.h"

#include <memory>
#include <mutex>

namespace varnhold {
class Transcript;
}

namespace varnhold::live {

class LivePosts final : public PostOutlet {
public:
    struct Listener {
        // Each broadcaster post's outcome (the transcript's `posted` event).
        std::function<void(const varnhold::OperatorComment &, const PostOutcome &)> posted;
        // One line for the user (a refusal, a drop, a post that cannot be sent), without a prefix.
        std::function<void(const QString &)> say;
    };
    struct Settings {
        QString serviceDomain; // the posting API's cookies are this domain's
        std::chrono::milliseconds timeout { 10000 }; // a post's answer
        int maxWaiting = 100;
    };

    LivePosts(LiveConnection &connection, std::shared_ptr<Clock> clock, Settings settings, Listener listener);
    ~LivePosts() override;

    // The connection's state: posts wait while it reconnects and go out once it is on air.
    void setStatus(const LiveStatus &status);
    // The connection read its page: a listener who is not logged in is told so, once.
    void started();
    // The connection goes away: nothing is sent or reported once this returns.
    void detach();
    // Who is logged in (the page's user.nickname); empty: nobody, or not known yet.
    QString loggedInAs() const;

    void postAsBroadcaster(const varnhold::OperatorComment &comment) override;
    bool postAsViewer(const QString &text, bool named) override;

private:
    void say(const QString &line);

    mutable std::mutex m_mutex;
    LiveConnection *m_connection;
    std::shared_ptr<Clock> m_clock;
    Settings m_settings;
    Listener m_listener;
    std::unique_ptr<OperatorCommentPoster> m_poster; // made at the first post of an owner connection
    bool m_paused = false;
    bool m_saidListener = false;
    bool m_saidNotLoggedIn = false;
};

// {"plugin": the poster, "event":"posted", "text", "outcome"}.
void writePosted(Transcript &transcript, const varnhold::OperatorComment &comment, const PostOutcome &outcome);

} // namespace varnhold::live
