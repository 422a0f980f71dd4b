/*
 * A clock whose time moves only when it is told to. Scheduled calls wait in the schedule until
 * advanceTo() runs them on the calling thread, and the executors it makes run closures inside
 * post(), so work posted to them is done before advance() returns.
 */
#include <varnhold/time/ManualClock.h>

#include <varnhold/time/Executors.h>

namespace varnhold {

ManualClock::ManualClock(std::int64_t startNanos)
    : m_now(startNanos)
{
}

std::int64_t ManualClock::nowNanos() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

// Changes the time only; calls that become due by it wait for the next advance.
void ManualClock::setNow(std::int64_t nanos)
{
    std::lock_guard lock(m_mutex);
    m_now = nanos;
}

std::shared_ptr<ScheduledCall> ManualClock::callAt(std::int64_t atNanos, std::function<void()> fn)
{
    return m_schedule->add(atNanos, std::move(fn));
}

void ManualClock::advance(double seconds)
{
    if (seconds <= 0) {
        runDue();
        return;
    }
    advanceTo(nowNanos() + secondsToNanos(seconds));
}

void ManualClock::advanceTo(std::int64_t targetNanos)
{
    // Calls are taken one at a time, so one that a callback adds within the target still runs in
    // this pass. From 0 with calls at 2 and 5 and a target of 4, the first runs at time 2, the
    // clock ends at 4 and the second stays scheduled.
    while (auto due = m_schedule->takeFirstDueBy(targetNanos)) {
        {
            // A call scheduled in the past runs at the current time; time never goes back.
            std::lock_guard lock(m_mutex);
            if (due->atNanos > m_now)
                m_now = due->atNanos;
        }
        // Runs without `m_mutex`, since the callback may read or move the clock.
        due->fn();
    }
    std::lock_guard lock(m_mutex);
    if (targetNanos > m_now)
        m_now = targetNanos;
}

std::shared_ptr<Executor> ManualClock::makeSerialExecutor(const QString &label)
{
    return makeInlineExecutor(label);
}

std::shared_ptr<Executor> ManualClock::makeConcurrentExecutor(const QString &label)
{
    return makeInlineExecutor(label);
}

} // namespace varnhold
