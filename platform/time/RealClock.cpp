/*
 * Follows the system clock and runs scheduled calls on one timer thread. callAt() adds to the
 * schedule and wakes that thread, which sleeps until the earliest call is due, takes it out and
 * runs it without the lock. Calls share this thread, so a slow one delays those after it; the
 * executors have worker threads of their own.
 */
#include <varnhold/time/RealClock.h>

#include <varnhold/time/Executors.h>

#include <chrono>

namespace varnhold {

RealClock::RealClock()
    : m_thread([this] { run(); })
{
}

RealClock::~RealClock()
{
    {
        // Set under the lock so that the timer thread cannot check the flag, miss the wake-up and
        // then sleep on.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

std::int64_t RealClock::nowNanos() const
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

void RealClock::sleep(double seconds)
{
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::nanoseconds(secondsToNanos(seconds)));
}

std::shared_ptr<ScheduledCall> RealClock::callAt(std::int64_t atNanos, std::function<void()> fn)
{
    std::shared_ptr<ScheduledCall> call;
    {
        // Added under the lock the timer thread waits with, so that it cannot miss it.
        std::lock_guard lock(m_mutex);
        call = m_schedule->add(atNanos, std::move(fn));
    }
    // The new call may be earlier than the one the thread is waiting for, so it has to look up the
    // first time again.
    m_wake.notify_all();
    return call;
}

void RealClock::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        const std::optional<std::int64_t> due = m_schedule->firstTime();
        if (!due) {
            m_wake.wait(lock);
            continue;
        }
        const std::int64_t now = nowNanos();
        if (*due > now) {
            // The system clock may be set; waking at least once a second notices that.
            const std::int64_t wait = std::min<std::int64_t>(*due - now, kNanosPerSecond);
            // A call due in 2.5 s is reached by waits of 1, 1 and 0.5 s, with the time read afresh
            // after each.
            m_wake.wait_for(lock, std::chrono::nanoseconds(wait));
            continue;
        }
        std::optional<CallSchedule::Due> call = m_schedule->takeFirstDueBy(now);
        // The lock is free while the call runs, so the call may itself use callAt().
        lock.unlock();
        if (call)
            call->fn();
        // Destroys what the closure captured before the lock is taken again, as those destructors
        // may also reach this clock.
        call.reset();
        lock.lock();
    }
}

std::shared_ptr<Executor> RealClock::makeSerialExecutor(const QString &label)
{
    return makeThreadExecutor(label);
}

std::shared_ptr<Executor> RealClock::makeConcurrentExecutor(const QString &label)
{
    return makeConcurrentPoolExecutor(label);
}

} // namespace varnhold
