#include "DispatchQueue.h"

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

void DispatchSource::setTimer(std::int64_t startNanos, std::int64_t intervalNanos, std::int64_t)
{
    std::lock_guard lock(m_mutex);
    m_start = startNanos;
    m_interval = intervalNanos;
    if (m_resumed && !m_cancelled) {
        if (m_scheduled)
            m_scheduled->cancel();
        scheduleLocked(m_start == kNow ? m_queue->clock()->nowNanos() : m_start);
    }
}

void DispatchSource::resume()
{
    std::lock_guard lock(m_mutex);
    if (m_resumed || m_cancelled)
        return;
    m_resumed = true;
    scheduleLocked(m_start == kNow ? m_queue->clock()->nowNanos() : m_start);
}

void DispatchSource::scheduleLocked(std::int64_t at)
{
    m_next = at;
    // The pending call keeps the source alive until it is cancelled, as a resumed
    // dispatch source stays alive without outside references.
    auto self = shared_from_this();
    m_scheduled = m_queue->clock()->callAt(at, [self] { self->due(); });
}

void DispatchSource::due()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return;
        if (m_interval > 0) {
            const std::int64_t now = m_queue->clock()->nowNanos();
            std::int64_t next = m_next + m_interval;
            if (next <= now)
                next += ((now - next) / m_interval + 1) * m_interval;
            scheduleLocked(next);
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
    m_tickQueued = false;
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return;
        handler = m_eventHandler;
    }
    if (handler)
        handler();
}

void DispatchSource::cancel()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled.exchange(true))
            return;
        if (m_scheduled)
            m_scheduled->cancel();
        m_scheduled.reset();
    }
    auto self = shared_from_this();
    m_queue->async([self] {
        std::lock_guard handlerLock(self->m_handlerMutex);
        std::function<void()> cancelHandler;
        std::function<void()> eventHandler;
        {
            std::lock_guard lock(self->m_mutex);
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
