#include "CommentThread.h"

#include <varnhold/foundation/ThreadRole.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace varnhold {
namespace {

// A hand-off often completes within microseconds: then both sides look for it a little
// while before they go to sleep, which saves a wake-up through the kernel per comment. Each
// side spins only while the other answered within that time the last time (a closure that
// ran longer, a caller that came back later, as plug-ins' work or a paced replay make them),
// so neither burns a core waiting for what comes much later.
constexpr std::chrono::microseconds kSpin { 50 };

std::int64_t steadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template<typename Ready> bool spinUntil(Ready ready)
{
    const auto until = std::chrono::steady_clock::now() + kSpin;
    do {
        for (int i = 0; i < 64; ++i) {
            if (ready())
                return true;
        }
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// What one run() waits for. The comment thread sets `done` and wakes a sleeping waiter
// under the lock; a waiter that sleeps reads `done` under the lock too, so once it has
// seen it the comment thread is through with the waiter's dispatcher.
struct Completion {
    std::mutex mutex;
    std::condition_variable finished;
    QAbstractEventDispatcher *sleepingIn = nullptr;
    bool sleepingOnCondition = false;
    std::atomic<bool> done { false };

    void finish()
    {
        std::lock_guard lock(mutex);
        done.store(true, std::memory_order_release);
        if (sleepingIn)
            sleepingIn->wakeUp();
        if (sleepingOnCondition)
            finished.notify_one();
    }
};

} // namespace

CommentThread::CommentThread()
    : m_queue(std::make_shared<Queue>())
{
    m_thread = std::thread([queue = m_queue] {
        markCurrentThread(ThreadRole::Comment);
        serve(*queue);
    });
}

CommentThread::~CommentThread()
{
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->stopping = true;
    }
    m_queue->wake.notify_one();
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

void CommentThread::serve(Queue &queue)
{
    constexpr std::int64_t spinNanos = std::chrono::nanoseconds(kSpin).count();
    bool callerQuick = true; // the last closure came within the spin after the one before
    std::int64_t finished = 0;
    std::unique_lock lock(queue.mutex);
    for (;;) {
        if (queue.closures.empty() && !queue.stopping && callerQuick) {
            lock.unlock();
            spinUntil([&queue] { return queue.queued.load(std::memory_order_acquire) != 0; });
            lock.lock();
        }
        queue.wake.wait(lock, [&queue] { return queue.stopping || !queue.closures.empty(); });
        if (queue.closures.empty())
            return;
        std::function<void()> fn = std::move(queue.closures.front());
        queue.closures.pop_front();
        queue.queued.fetch_sub(1, std::memory_order_relaxed);
        lock.unlock();
        const std::int64_t started = steadyNanos();
        callerQuick = started - finished < spinNanos;
        fn();
        fn = nullptr;
        finished = steadyNanos();
        queue.lastRunQuick.store(finished - started < spinNanos, std::memory_order_relaxed);
        lock.lock();
    }
}

void CommentThread::run(const std::function<void()> &fn)
{
    if (m_thread.get_id() == std::this_thread::get_id()) {
        fn();
        return;
    }
    auto completion = std::make_shared<Completion>();
    {
        std::lock_guard lock(m_queue->mutex);
        // `fn` stays alive: this call returns only once it has run.
        m_queue->closures.push_back([&fn, completion] {
            fn();
            completion->finish();
        });
        m_queue->queued.fetch_add(1, std::memory_order_release);
    }
    m_queue->wake.notify_one();

    if (m_queue->lastRunQuick.load(std::memory_order_relaxed)
        && spinUntil([&] { return completion->done.load(std::memory_order_acquire); }))
        return;
    // On the application's thread the wait runs the main thread's events (a closure may
    // wait for the main thread); elsewhere it only waits.
    const QCoreApplication *app = QCoreApplication::instance();
    QAbstractEventDispatcher *dispatcher
        = app && QThread::currentThread() == app->thread() ? QAbstractEventDispatcher::instance() : nullptr;
    std::unique_lock lock(completion->mutex);
    if (dispatcher) {
        completion->sleepingIn = dispatcher;
        while (!completion->done.load(std::memory_order_acquire)) {
            lock.unlock();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            lock.lock();
        }
        return;
    }
    completion->sleepingOnCondition = true;
    completion->finished.wait(lock, [&] { return completion->done.load(std::memory_order_acquire); });
}

} // namespace varnhold
