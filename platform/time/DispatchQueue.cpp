/*
 * Provides queues over a clock's executors and timer sources that tick on them. The clock calls
 * due(), which books the next tick and queues tick(), which runs the handler. m_mutex guards the
 * schedule and is free while a handler runs, so the handler may call back into the source.
 * m_handlerMutex keeps handlers from overlapping and is taken before m_mutex.
 */
#include <varnhold/time/DispatchQueue.h>

namespace varnhold {

DispatchQueue::DispatchQueue(std::shared_ptr<Clock> clock, std::shared_ptr<Executor> executor)
    : m_clock(std::move(clock))
    , m_executor(std::move(executor))
{
}

std::shared_ptr<DispatchQueue> DispatchQueue::createConcurrent(const std::shared_ptr<Clock> &clock,
                                                               const QString &label)
{
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(clock, clock->makeConcurrentExecutor(label)));
}

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(const std::shared_ptr<Clock> &clock, const QString &label)
{
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(clock, clock->makeSerialExecutor(label)));
}

std::shared_ptr<DispatchSource> DispatchSource::createTimer(std::shared_ptr<DispatchQueue> queue)
{
    return std::shared_ptr<DispatchSource>(new DispatchSource(std::move(queue)));
}

DispatchSource::DispatchSource(std::shared_ptr<DispatchQueue> queue)
    : m_queue(std::move(queue))
{
}

void DispatchSource::setEventHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    if (!m_cancelled)
        m_eventHandler = std::move(handler);
}

void DispatchSource::setCancelHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    if (!m_cancelled)
        m_cancelHandler = std::move(handler);
}

// Before resume() this only stores the times; on a running source it restarts the cadence from the
// new start.
void DispatchSource::setTimer(std::int64_t startNanos, std::int64_t intervalNanos, std::int64_t)
{
    std::lock_guard lock(m_mutex);
    m_start = startNanos;
    m_interval = intervalNanos;
    if (m_resumed && !m_cancelled)
        startLocked();
}

void DispatchSource::resume()
{
    std::lock_guard lock(m_mutex);
    if (m_resumed || m_cancelled)
        return;
    m_resumed = true;
    startLocked();
}

void DispatchSource::startLocked()
{
    unscheduleLocked();
    m_idle = false;
    // Later ticks are computed from this anchor, not from the previous tick, so lateness does not
    // add up.
    m_anchor = m_start == kNow ? m_queue->clock()->nowNanos() : m_start;
    if (m_anchor != kForever)
        scheduleLocked(m_anchor);
}

void DispatchSource::scheduleLocked(std::int64_t at)
{
    m_next = at;
    // The pending call keeps the source alive until it is cancelled, as a resumed
    // dispatch source stays alive without outside references. A call the clock took just
    // before it was cancelled knows by its number that it is no longer the one.
    auto self = shared_from_this();
    const std::uint64_t generation = ++m_generation;
    m_scheduled = m_queue->clock()->callAt(at, [self, generation] { self->due(generation); });
}

void DispatchSource::unscheduleLocked()
{
    if (m_scheduled)
        m_scheduled->cancel();
    m_scheduled.reset();
    // A call that the clock has already taken can no longer be cancelled; the new number makes
    // due() ignore it.
    ++m_generation;
    m_next = kForever;
}

// Gives the first anchor + n * interval that is not before `nanos`: with anchor 100 and interval
// 50, 160 gives 200 and 200 stays 200. A one-shot timer has no tick after its anchor, hence
// kForever.
std::int64_t DispatchSource::cadenceTickAtOrAfterLocked(std::int64_t nanos) const
{
    if (nanos <= m_anchor)
        return m_anchor;
    if (m_interval <= 0 || nanos == kForever)
        return kForever;
    // The sums may exceed 64 bits when times lie near the limits.
    const __int128 steps = (__int128(nanos) - m_anchor + m_interval - 1) / m_interval;
    const __int128 at = m_anchor + steps * m_interval;
    return at >= kForever ? kForever : std::int64_t(at);
}

void DispatchSource::due(std::uint64_t generation)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled || generation != m_generation)
            return;
        m_idle = false;
        if (m_interval > 0) {
            // Ticks missed while the clock's thread was busy are merged into this one.
            const std::int64_t now = m_queue->clock()->nowNanos();
            // The + 1 asks for a tick strictly later than both this one and now. With interval 100
            // from 0, a tick for 100 handled at 350 is followed by 400; 200 and 300 are dropped.
            scheduleLocked(cadenceTickAtOrAfterLocked(std::max(m_next, now) + 1));
        } else {
            m_scheduled.reset();
            m_next = kForever;
        }
    }
    // Merge with a tick that is still queued or running.
    if (m_tickQueued.exchange(true))
        return;
    auto self = shared_from_this();
    m_queue->async([self] { self->tick(); });
}

void DispatchSource::tick()
{
    std::lock_guard handlerLock(m_handlerMutex);
    // Cleared before the handler runs, so a tick due meanwhile is queued once more and waits for
    // m_handlerMutex, instead of being lost.
    m_tickQueued = false;
    std::function<void()> handler;
    std::uint64_t wakes = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return;
        // Copied, so the handler can be replaced or dropped while this copy runs without m_mutex.
        handler = m_eventHandler;
        wakes = m_wakes;
        m_idleRequest.reset();
    }
    if (handler)
        handler();

    std::lock_guard lock(m_mutex);
    const std::optional<std::int64_t> request = std::exchange(m_idleRequest, std::nullopt);
    // A wake() while the handler ran means it may have decided on what has changed since.
    if (!request || m_wakes != wakes || m_cancelled || m_interval <= 0)
        return;
    const std::int64_t at = cadenceTickAtOrAfterLocked(*request);
    // Idling only ever skips ticks: if the next is at 400 and the request of 750 gives 800, those
    // from 400 to 700 fall away.
    if (at <= m_next)
        return;
    unscheduleLocked();
    // With kForever nothing is pending, so no clock call keeps the source alive and only wake() or
    // a new timer brings ticks back.
    if (at != kForever)
        scheduleLocked(at);
    m_idle = true;
}

// Meant to be called from the event handler: tick() clears the request before the handler and
// reads it afterwards.
void DispatchSource::idleUntil(std::int64_t nanos)
{
    std::lock_guard lock(m_mutex);
    m_idleRequest = nanos;
}

void DispatchSource::wake()
{
    std::lock_guard lock(m_mutex);
    ++m_wakes;
    if (!m_idle || m_cancelled)
        return;
    m_idle = false;
    // The ticks up to now were skipped; the next one the cadence has is after now.
    const std::int64_t now = m_queue->clock()->nowNanos();
    const std::int64_t at = cadenceTickAtOrAfterLocked(now + 1);
    // The tick already booked comes no later, so it can stay.
    if (at >= m_next)
        return;
    unscheduleLocked();
    if (at != kForever)
        scheduleLocked(at);
}

void DispatchSource::cancel()
{
    {
        std::lock_guard lock(m_mutex);
        // Only the first call gets past this, so the cancel handler is queued once.
        if (m_cancelled.exchange(true))
            return;
        unscheduleLocked();
    }
    auto self = shared_from_this();
    m_queue->async([self] {
        // Waits for a running event handler, so the cancel handler starts only after it has
        // returned.
        std::lock_guard handlerLock(self->m_handlerMutex);
        std::function<void()> cancelHandler;
        std::function<void()> eventHandler;
        {
            std::lock_guard lock(self->m_mutex);
            // Moved to locals, so the closures are destroyed after m_mutex is released, and a
            // handler that holds the source no longer keeps it alive.
            cancelHandler = std::move(self->m_cancelHandler);
            eventHandler = std::move(self->m_eventHandler);
            self->m_cancelHandler = nullptr;
            self->m_eventHandler = nullptr;
        }
        if (cancelHandler)
            cancelHandler();
    });
}

} // namespace varnhold
