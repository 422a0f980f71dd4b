#pragma once
// The broadcaster's posts on an owner connection: each one a
// `PUT {service-api}/watch/{lv}/operator_comment` with a JSON body, sent one at a time, in
// order, at least a second apart on the clock. At most 100 wait; beyond that the oldest
// waiting one is dropped (said once per run of drops). While the connection reconnects the
// poster is paused: posts wait and go out after it.
//
// Every post's outcome reaches the listener (for the transcript's `posted` event and the
// window); a refusal is also one line through `say` (method and path, never a cookie).
//
// Threads: post() and setPaused() from any thread. Requests go out on a serial executor of
// the clock (its own thread on the real clock, the thread that moves a manual clock), so the
// caller never waits for the service. The listener is called on that executor, or on the
// caller's thread for a dropped post; never after the poster is destroyed.

#include "ServiceClient.h"

#include <varnhold/time/Clock.h>

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace varnhold {

struct OperatorComment {
    QString text;
    QString name; // empty: none
    QString commands; // the plug-in's command words ("perm", a colour word), empty: none
    QString color; // a VIP post's colour; empty: a colour word of `commands`, if any
    QString poster = {}; // who posted it (a plug-in's name), for the outcome's listener; not sent
};

// The request's body: {"text", "userName" (left out when none), "isPermanent" (true when the
// commands hold "perm"), "color" (left out when none)}.
QByteArray operatorCommentBody(const OperatorComment &comment);

struct PostOutcome {
    enum class Kind { Posted, Refused, Failed, Dropped };
    Kind kind = Kind::Posted;
    int status = 0; // Refused: the service's status (the answer's meta.status over HTTP's)
    QString errorCode; // Refused: the service's error code, when it gave one
    QString failure; // Failed: why no answer came (time limit, connection)
    // "ok", "403 NOT_PERMITTED", "dropped", or the failure.
    QString describe() const;
};

class OperatorCommentPoster {
public:
    struct Settings {
        QString program; // "lvNNN"
        std::chrono::nanoseconds spacing = std::chrono::seconds(1);
        int maxWaiting = 100;
    };
    struct Listener {
        std::function<void(const OperatorComment &, const PostOutcome &)> posted;
        // One line for the user; null: standard error.
        std::function<void(const QString &)> say;
    };

    // `api`'s base is the posting API's ({service-api}); it adds the cookies and User-Agent.
    OperatorCommentPoster(std::shared_ptr<ServiceClient> api, std::shared_ptr<Clock> clock, Settings settings,
                          Listener listener);
    ~OperatorCommentPoster();
    OperatorCommentPoster(const OperatorCommentPoster &) = delete;
    OperatorCommentPoster &operator=(const OperatorCommentPoster &) = delete;

    void post(OperatorComment comment);
    // Paused (the connection reconnects): nothing new goes out; posts wait.
    void setPaused(bool paused);
    int waiting() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace varnhold
