/*
 * Carries events from any submitting thread to the plug-ins on one delivery thread. submit()
 * filters, numbers and displays an event, then queues it; serve() takes events off one by one and
 * deliver() turns each into a plug-in host call. m_mutex guards the queue, counters and current
 * connection, and is released before calls to the display, the mover or the host, since those may
 * call back into the session. close() ends the run in a fixed order: refuse new events, drain,
 * stop, join, save.
 */
#include "ViewerSession.h"

#include "PluginHost.h"
#include "Transcript.h"
#include "ViewerStore.h"

#include <varnhold/ApplicationObject.h>
#include <varnhold/foundation/QueuedCall.h>
#include <varnhold/foundation/ThreadRole.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/time/Clock.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>

namespace varnhold {
namespace {

// False also when there is no application object.
bool onApplicationThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

ViewerSession::ViewerSession(session::HostServices services, const QStringList &folders,
                             std::shared_ptr<ServiceClient> service)
    : m_services(std::move(services))
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    // Must come before the host is made, which is given the transcript.
    if (!m_services.transcript)
        m_services.transcript = std::make_shared<Transcript>(m_services.clock, nullptr);
    m_host = std::make_unique<PluginHost>(m_services.servicesFor(false), m_services.transcript);
    m_host->setServiceClient(std::move(service));
    if (!folders.isEmpty())
        m_host->load(folders);
    // Starts after the bundles are loaded and finds the queue empty, so it sleeps in serve() while
    // the feeding thread is set below.
    m_thread = std::thread([this] { serve(); });
    m_host->setFeedingThread(m_thread.get_id());
    // A plug-in moving the viewer to another program (the next one of a series): the current
    // connection ends and an owner connection to that program starts, as in a replay.
    if (auto *application = dynamic_cast<ApplicationObject *>(m_services.application.get()))
        application->setProgramConnector([this](const QString &program) {
            ProgramMover mover;
            {
                // Copied out so that the mover runs without the lock; it may call submit(), which
                // takes the same non-recursive mutex.
                std::lock_guard lock(m_mutex);
                mover = m_mover;
            }
            if (mover && mover(program))
                return;
            submit(ProgramStarted { true, session::replayProgram(program, m_services.clock->now()) });
        });
}

// close() also joins m_thread, as a std::thread destroyed while joinable ends the process. After
// an earlier close() it returns early.
ViewerSession::~ViewerSession()
{
    close();
}

void ViewerSession::setProgramMover(ProgramMover mover)
{
    std::lock_guard lock(m_mutex);
    m_mover = std::move(mover);
}

void ViewerSession::setDisplay(Display display)
{
    std::lock_guard lock(m_mutex);
    m_display = std::move(display);
}

void ViewerSession::submit(ViewerEvent event)
{
    // A muted comment leaves here, before it gets a serial number.
    if (m_services.viewers && !m_services.viewers->take(event)) {
        std::lock_guard lock(m_mutex);
        ++m_muted;
        return;
    }
    Display display;
    Position at;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        if (std::holds_alternative<ProgramStarted>(event))
            m_muted = 0;
        display = m_display;
        // The first program start gets program 1, event 1; the comment after it 1, 2; the next
        // program start 2, 3.
        if (std::holds_alternative<ProgramStarted>(event))
            ++m_submitted.program;
        ++m_submitted.event;
        at = m_submitted;
    }
    if (display)
        display(event, at);
    // A history comment has its serial number and has been displayed, but stops short of the
    // queue.
    const auto *comment = std::get_if<CommentArrived>(&event);
    if (comment && comment->history)
        return;

    std::unique_lock lock(m_mutex);
    // Checked again because the lock was free while the display ran. An event let in after close()
    // would follow the final ProgramEnded.
    if (m_closed)
        return;
    // Only comments are bounded; program events enter even a full queue.
    if (comment && m_waitingComments >= kQueueLimit) {
        if (onApplicationThread()) {
            // The main thread never waits: the oldest waiting comment gives way.
            auto oldest = std::find_if(m_queue.begin(), m_queue.end(), [](const Queued &queued) {
                return std::holds_alternative<CommentArrived>(queued.event);
            });
            // An oldest comment is sure to be found: m_waitingComments changes under the same lock
            // as the queue and counts its comments. At the limit of 10000 this leaves 9999, and
            // the new comment makes it 10000 again.
            m_queue.erase(oldest);
            --m_waitingComments;
            ++m_skipped;
        } else {
            m_room.wait(lock, [this] { return m_closed || m_waitingComments < kQueueLimit; });
            if (m_closed)
                return;
        }
    }
    if (comment)
        ++m_waitingComments;
    m_queue.push_back({ std::move(event), at });
    lock.unlock();
    m_wake.notify_one();
}

void ViewerSession::serve()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        // Reached with an empty queue only when stopping, so events still queued are delivered
        // before the thread ends.
        if (m_queue.empty())
            return;
        // Moved out of the queue, which submit() and close() may change during delivery.
        Queued queued = std::move(m_queue.front());
        m_queue.pop_front();
        ViewerEvent &event = queued.event;
        m_delivered = queued.at;
        if (const auto *comment = std::get_if<CommentArrived>(&event)) {
            --m_waitingComments;
            m_delivering = comment->comment.rawDate;
        }
        // Set under the same lock as the removal, so idleLocked() cannot see an empty queue while
        // an event is still in hand.
        m_busy = true;
        lock.unlock();
        m_room.notify_one();
        deliver(event);
        lock.lock();
        m_busy = false;
        m_delivering.reset();
        if (idleLocked()) {
            m_idle.notify_all();
            // A main thread in waitUntil() sleeps in its event loop and does not hear m_idle; the
            // empty call gives it an event to wake for.
            if (m_mainWaiters.load() > 0)
                invokeQueued(QCoreApplication::instance(), [] {});
        }
    }
}

void ViewerSession::deliver(ViewerEvent &event)
{
    std::visit(
        [this](auto &e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, ProgramStarted>) {
                m_host->startConnection(e.owner, std::make_shared<NicoLivePlayerstatus>(e.program), e.outlet);
                // Locked only now, as startConnection() may run plug-in code; other threads read
                // m_connection.
                std::lock_guard lock(m_mutex);
                m_connection = m_host->connection();
            } else if constexpr (std::is_same_v<T, CommentArrived>) {
                // Muted while it waited: it goes no further either.
                if (m_services.viewers && e.user.userId && m_services.viewers->isMuted(*e.user.userId))
                    return;
                m_host->deliverComment(e.comment, e.user);
            } else if constexpr (std::is_same_v<T, ProgramScheduled>) {
                m_host->scheduleProgram(e.startTime, e.endTime);
            } else {
                // A new kind of event fails to compile here until it gets a branch of its own.
                static_assert(std::is_same_v<T, ProgramEnded>);
                {
                    // Cleared before the disconnect, so posts made meanwhile are turned down.
                    std::lock_guard lock(m_mutex);
                    m_connection.reset();
                }
                m_host->disconnect();
            }
        },
        event);
}

bool ViewerSession::postOwnerComment(const QString &text, bool named)
{
    std::shared_ptr<HostConnection> connection;
    {
        // The copied pointer keeps the connection alive for the post, even if the program ends
        // meanwhile.
        std::lock_guard lock(m_mutex);
        connection = m_connection;
    }
    if (!connection)
        return false;
    // A listener cannot post as the broadcaster: on the live service it posts as a viewer.
    if (!connection->owner() && connection->outlet())
        return connection->outlet()->postAsViewer(text, named);
    connection->viewerVector()->postOwnerComment(text, std::nullopt, std::nullopt);
    return true;
}

bool ViewerSession::postsAsViewer() const
{
    std::lock_guard lock(m_mutex);
    return m_connection && !m_connection->owner() && m_connection->outlet();
}

ViewerSession::Position ViewerSession::delivering() const
{
    std::lock_guard lock(m_mutex);
    return m_delivered;
}

std::size_t ViewerSession::muted() const
{
    std::lock_guard lock(m_mutex);
    return m_muted;
}

bool ViewerSession::connected() const
{
    std::lock_guard lock(m_mutex);
    return m_connection != nullptr;
}

ViewerSession::Backlog ViewerSession::backlog() const
{
    // One lock for all three values, so they describe the same moment.
    std::lock_guard lock(m_mutex);
    return { m_waitingComments, m_delivering, m_skipped };
}

// `done` is called with m_mutex held: it may read guarded state but must not lock, which is why
// flush() and close() pass idleLocked().
void ViewerSession::waitUntil(const std::function<bool()> &done)
{
    if (!onApplicationThread()) {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [&] { return done(); });
        return;
    }
    // A plug-in may wait for the main thread while it handles an event: keep it running.
    ++m_mainWaiters;
    // The waiter is counted before `done` is checked. If delivery ends earlier, the check sees it;
    // if later, serve() sees the count and posts the wake-up.
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (done())
                break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    --m_mainWaiters;
}

void ViewerSession::flush()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    waitUntil([this] { return idleLocked(); });
}

void ViewerSession::waitDelivered(const std::atomic<bool> &cancelled)
{
    if (onApplicationThread())
        return;
    std::unique_lock lock(m_mutex);
    // Setting `cancelled` or m_closed does not signal m_idle, so the short timeout is what notices
    // them.
    while (!idleLocked() && !m_closed && !cancelled.load())
        m_idle.wait_for(lock, std::chrono::milliseconds(20));
}

void ViewerSession::close()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    // Comes first so that a plug-in cannot start a move during the shutdown, nor call a connector
    // whose session is gone.
    if (auto *application = dynamic_cast<ApplicationObject *>(m_services.application.get()))
        application->setProgramConnector(nullptr);
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        m_closed = true;
        std::erase_if(m_queue,
                      [](const Queued &queued) { return std::holds_alternative<CommentArrived>(queued.event); });
        m_waitingComments = 0;
        // Queued directly, since submit() refuses everything once m_closed is set. Program events
        // already waiting stay ahead of it.
        m_queue.push_back({ ProgramEnded {}, m_submitted });
    }
    m_wake.notify_one();
    // Submitters blocked on a full queue must all wake, see m_closed and return.
    m_room.notify_all();
    // Waits before join() because this wait keeps the main thread's events running, which a
    // plug-in may need to finish; join() would not.
    waitUntil([this] { return idleLocked(); });
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_room.notify_all();
    m_thread.join();
    // Saved after the join, so that changes made by plug-ins during the last deliveries are
    // included.
    m_services.defaults->synchronize();
    if (m_services.viewers)
        m_services.viewers->save();
}

} // namespace varnhold
