#include "FastClock.h"

namespace varnhold::testkit {

FastClock::FastClock(std::int64_t speed)
    : m_speed(speed < 1 ? 1 : speed)
{
}

std::int64_t FastClock::nowNanos() const
{
    return m_origin + (m_real->nowNanos() - m_origin) * m_speed;
}

void FastClock::sleep(double seconds)
{
    m_real->sleep(seconds / double(m_speed));
}

std::shared_ptr<ScheduledCall> FastClock::callAt(std::int64_t atNanos, std::function<void()> fn)
{
    // Rounded up, so that a call never runs before its time as this clock tells it.
    const std::int64_t ahead = atNanos - m_origin;
    const std::int64_t real = ahead <= 0 ? ahead : (ahead + m_speed - 1) / m_speed;
    return m_real->callAt(m_origin + real, std::move(fn));
}

std::shared_ptr<Executor> FastClock::makeSerialExecutor(const QString &label)
{
    return m_real->makeSerialExecutor(label);
}

std::shared_ptr<Executor> FastClock::makeConcurrentExecutor(const QString &label)
{
    return m_real->makeConcurrentExecutor(label);
}

} // namespace varnhold::testkit
