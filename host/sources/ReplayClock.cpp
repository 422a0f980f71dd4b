#include "ReplayClock.h"

#include <cmath>

namespace varnhold {

ReplayClock::ReplayClock(std::int64_t recordedStartNanos, double speed, std::shared_ptr<Clock> real)
    : m_real(std::move(real))
    , m_recordedStart(recordedStartNanos)
    , m_realStart(m_real->nowNanos())
    , m_speed(speed)
{
}

std::int64_t ReplayClock::nowNanos() const
{
    return m_recordedStart + std::int64_t(std::llround(double(m_real->nowNanos() - m_realStart) * m_speed));
}

std::int64_t ReplayClock::realNanosFor(std::int64_t recordedNanos) const
{
    return m_realStart + std::int64_t(std::llround(double(recordedNanos - m_recordedStart) / m_speed));
}

void ReplayClock::sleep(double seconds)
{
    m_real->sleep(seconds / m_speed);
}

std::shared_ptr<ScheduledCall> ReplayClock::callAt(std::int64_t atNanos, std::function<void()> fn)
{
    return m_real->callAt(realNanosFor(atNanos), std::move(fn));
}

std::shared_ptr<Executor> ReplayClock::makeSerialExecutor(const QString &label)
{
    return m_real->makeSerialExecutor(label);
}

std::shared_ptr<Executor> ReplayClock::makeConcurrentExecutor(const QString &label)
{
    return m_real->makeConcurrentExecutor(label);
}

} // namespace varnhold
