#pragma once
// The viewer behind the main window: owns the plug-in host, the clock and the transcript
// of one run, and delivers the events of a source to the plug-ins without ever making the
// main thread wait for them.
//
// Events go into a bounded queue that a delivery thread of the session's own drains: it
// makes the connection calls one event at a time (PluginHost, fed from that thread), so a
// plug-in that holds the comment thread for seconds (speech) only makes the queue longer.
// History comments are shown but never delivered.
//
// Ownership: the session owns its PluginHost; what submit() is given is copied.
// Threads: submit() and postOwnerComment() from any thread; the rest on the main thread.

#include "HostSession.h"
#include "ViewerEvents.h"

#include <QDateTime>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace varnhold {

class HostConnection;
class PluginHost;
class ServiceClient;
class Transcript;
class ViewerStore;

class ViewerSession {
public:
    // Comments waiting beyond this: on the main thread the oldest waiting one is skipped
    // (still shown, never delivered); elsewhere submit() waits for room.
    static constexpr std::size_t kQueueLimit = 10000;

    // Loads the bundles in `folders` with `services`. Without services.transcript the
    // session keeps a transcript of its own that writes nowhere (its listeners see it).
    ViewerSession(session::HostServices services, const QStringList &folders,
                  std::shared_ptr<ServiceClient> service = nullptr);
    // close()
    ~ViewerSession();
    ViewerSession(const ViewerSession &) = delete;
    ViewerSession &operator=(const ViewerSession &) = delete;

    PluginHost &host() { return *m_host; }
    const session::HostServices &services() const { return m_services; }
    const std::shared_ptr<Transcript> &transcript() const { return m_services.transcript; }

    // Where an event stands in the run: the program it belongs to (counted by ProgramStarted)
    // and its serial among all submitted events. What the plug-ins do while the session
    // delivers an event belongs to that event (delivering()).
    struct Position {
        quint64 program = 0;
        quint64 event = 0;
    };
    using Display = std::function<void(const ViewerEvent &, Position)>;

    // Called with every submitted event, on the thread that submitted it, before the event
    // is queued (so what it shows is there before the plug-ins act on the event).
    void setDisplay(Display display);
    // A plug-in's move to another program (connectToProgram): `mover` takes it first (from
    // any thread) and returns true when it connects to that program itself (a live viewer);
    // otherwise an owner connection to a program of that number starts, as in a replay.
    using ProgramMover = std::function<bool(const QString &program)>;
    void setProgramMover(ProgramMover mover);
    // Shows `event` and queues it for delivery. Ignored after close(). With a store of
    // viewers (services.viewers) the event goes through it first: a muted viewer's comment is
    // counted (muted()), neither shown nor delivered.
    void submit(ViewerEvent event);
    // The comments of muted viewers held back in this program.
    std::size_t muted() const;
    ViewerStore *viewers() const { return m_services.viewers.get(); }

    // Posts `text` as the broadcaster through the current connection (the viewer's view of
    // it); on a listener connection to the live service, as a viewer instead (anonymous
    // unless `named`). False between connections, or when the post cannot be sent.
    bool postOwnerComment(const QString &text, bool named = false);
    // The current connection is a listener's on the live service: the post box posts as a viewer.
    bool postsAsViewer() const;
    bool connected() const;
    // The event being delivered to the plug-ins, or the last one delivered; any thread.
    Position delivering() const;

    struct Backlog {
        std::size_t waiting = 0; // comments in the queue
        std::optional<QDateTime> delivering; // the date of the comment being delivered
        std::size_t skipped = 0; // comments never delivered because the queue was full
    };
    Backlog backlog() const;

    // Waits until everything queued has been delivered, running the main thread's events.
    void flush();
    // The same for a source's own thread, giving up once `cancelled` is set (looked at every
    // 20 ms): a plug-in may wait for the main thread, which may be stopping that source. On
    // the main thread it returns at once.
    void waitDelivered(const std::atomic<bool> &cancelled);
    // Ends the run as `disconnect` does: drops the comments still waiting, lets the one in
    // delivery finish, disconnects the plug-ins and saves the settings. Once only.
    void close();

private:
    void serve();
    void deliver(ViewerEvent &event);
    void waitUntil(const std::function<bool()> &done);
    bool idleLocked() const { return m_queue.empty() && !m_busy; }

    session::HostServices m_services;
    std::unique_ptr<PluginHost> m_host;
    Display m_display;
    ProgramMover m_mover;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake; // the delivery thread: work or stop
    std::condition_variable m_room; // submitters off the main thread: room in the queue
    std::condition_variable m_idle; // waiters without an event loop
    struct Queued {
        ViewerEvent event;
        Position at;
    };
    std::deque<Queued> m_queue;
    Position m_submitted;
    Position m_delivered;
    std::size_t m_waitingComments = 0;
    std::size_t m_skipped = 0;
    std::size_t m_muted = 0;
    std::optional<QDateTime> m_delivering;
    bool m_busy = false;
    bool m_stopping = false;
    bool m_closed = false;
    std::shared_ptr<HostConnection> m_connection;
    std::atomic<int> m_mainWaiters { 0 };
    std::thread m_thread;
};

} // namespace varnhold
