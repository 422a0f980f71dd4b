#include <varnhold/time/Timer.h>

#include <varnhold/time/Clock.h>

namespace varnhold {

std::shared_ptr<Timer> Timer::create(const QDateTime &fireDate, double interval, bool repeats, std::any userInfo,
                                     Action action)
{
    if (repeats && !(interval >= 0.0001))
        interval = 0.0001;
    return std::shared_ptr<Timer>(
        new Timer(Clock::toNanos(fireDate), interval, repeats, std::move(userInfo), std::move(action)));
}

Timer::Timer(std::int64_t fireNanos, double interval, bool repeats, std::any userInfo, Action action)
    : m_fireNanos(fireNanos)
    , m_interval(interval)
    , m_repeats(repeats)
    , m_userInfo(std::move(userInfo))
    , m_action(std::move(action))
{
}

QDateTime Timer::fireDate() const
{
    std::lock_guard lock(m_mutex);
    return Clock::fromNanos(m_fireNanos);
}

double Timer::timeInterval() const
{
    return m_repeats ? m_interval : 0.0;
}

bool Timer::isValid() const
{
    std::lock_guard lock(m_mutex);
    return m_valid;
}

void Timer::invalidate()
{
    Action released;
    std::shared_ptr<ScheduledCall> scheduled;
    {
        std::lock_guard lock(m_mutex);
        m_valid = false;
        released = std::move(m_action);
        m_action = nullptr;
        scheduled = std::move(m_scheduled);
    }
    if (scheduled)
        scheduled->cancel();
    // `released` (and the target it holds) goes here, outside the lock.
}

void Timer::attach(std::shared_ptr<Clock> clock, std::shared_ptr<Executor> executor)
{
    std::lock_guard lock(m_mutex);
    if (!m_valid || m_clock)
        return;
    m_clock = std::move(clock);
    m_executor = std::move(executor);
    scheduleLocked();
}

void Timer::scheduleLocked()
{
    // The pending call keeps the timer alive, as a run loop retains its timers; the
    // reference goes when the call runs or is cancelled by invalidate().
    auto self = shared_from_this();
    m_scheduled = m_clock->callAt(m_fireNanos, [self] {
        std::shared_ptr<Executor> executor;
        {
            std::lock_guard lock(self->m_mutex);
            executor = self->m_executor;
        }
        if (executor)
            executor->post([self] { self->fireScheduled(); });
    });
}

void Timer::fireScheduled()
{
    runAction(true);
}

void Timer::fire()
{
    runAction(false);
}

void Timer::runAction(bool scheduled)
{
    Action action;
    {
        std::lock_guard lock(m_mutex);
        if (!m_valid)
            return;
        action = m_action;
    }
    // Keep the timer alive while its action runs, whoever drops it meanwhile.
    auto self = shared_from_this();
    if (action)
        action(*this);
    if (!m_repeats) {
        invalidate();
        return;
    }
    if (!scheduled)
        return;
    std::lock_guard lock(m_mutex);
    if (!m_valid || !m_clock)
        return;
    // Keep the cadence of the first fire date; fires missed while busy are skipped.
    const std::int64_t step = Clock::secondsToNanos(m_interval);
    const std::int64_t now = m_clock->nowNanos();
    std::int64_t next = m_fireNanos + step;
    if (next <= now)
        next += ((now - next) / step + 1) * step;
    m_fireNanos = next;
    scheduleLocked();
}

} // namespace varnhold
