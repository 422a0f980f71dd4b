#pragma once
// Where the main window's comments come from: a recorded broadcast, the live bridge, a
// script. A source hands ViewerEvent values to the sink it is started with; the window
// shows them and its ViewerSession delivers them to the plug-ins.
//
//   window.attachSource(std::make_unique<MySource>(...));   // the window starts it
//
// Ownership: the window owns the attached source and stops it before it lets it go
// (another source attached, the window closed or destroyed).
// Threads: start() and stop() are called on the main thread. The sink may be called from
// any thread; events from one thread keep their order. Called off the main thread while
// the delivery queue is full, it waits for room (a reader thread is slowed down, not
// dropped); on the main thread it never waits. After stop() returns the source must not
// call the sink again.

#include "ReplayControl.h"
#include "ViewerEvents.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace varnhold {

class ViewerEventSource {
public:
    using Sink = std::function<void(ViewerEvent event)>;

    virtual ~ViewerEventSource() = default;
    // Begins handing events to `sink`; false (and `error` says why, for the user) when the
    // source cannot start.
    virtual bool start(Sink sink, QString *error) = 0;
    virtual void stop() = 0;
    // Where the comments come from, for the window's status line ("recording.xml",
    // "bridge on 127.0.0.1:8765").
    virtual QString description() const = 0;
    // What the user needs to know once it has started, e.g. where a comment source connects
    // (with its token); empty when there is nothing to say.
    virtual QString instructions() const { return {}; }
    // The transport of a replay, owned by the source; nullptr: not a replay one can steer.
    virtual ReplayControl *replayControl() { return nullptr; }
    // What a source that keeps a connection knows of it, for the window's header.
    struct ConnectionStatus {
        enum class State { Connecting, OnAir, Reconnecting, Ended };
        State state = State::Connecting;
        // Said beside the state: the attempt of a reconnection, why it ended.
        QString detail;
        // As the service counts them; nullopt: not known (yet).
        std::optional<qint64> viewers;
        std::optional<qint64> comments;
        // Who the service knows the user as ("logged in as …", "not logged in"); empty: not said.
        QString login;
    };
    // nullopt: the window follows the program's start and end itself. Polled on the main
    // thread.
    virtual std::optional<ConnectionStatus> connectionStatus() const { return std::nullopt; }
    // The program's end when the source knows a later one than its start said (an
    // extension); invalid: the start's.
    virtual QDateTime programEnd() const { return {}; }
    // Lines the source has said since the last call (a refused post), for the window's status
    // bar. Polled on the main thread.
    virtual QStringList takeNotices() { return {}; }
};

} // namespace varnhold
