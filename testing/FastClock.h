#pragma once
// Real threads and real waiting, with time running `speed` times faster than the system's:
// for tests of code that fires timers on other threads while minute-long intervals go by
// in milliseconds. Everything else is the RealClock's.

#include <varnhold/time/RealClock.h>

namespace varnhold::testkit {

class FastClock final : public Clock {
public:
    explicit FastClock(std::int64_t speed);

    std::int64_t nowNanos() const override;
    void sleep(double seconds) override;
    std::shared_ptr<ScheduledCall> callAt(std::int64_t atNanos, std::function<void()> fn) override;
    std::shared_ptr<Executor> makeSerialExecutor(const QString &label) override;
    std::shared_ptr<Executor> makeConcurrentExecutor(const QString &label) override;

private:
    const std::int64_t m_speed;
    const std::shared_ptr<RealClock> m_real = std::make_shared<RealClock>();
    const std::int64_t m_origin = m_real->nowNanos();
};

} // namespace varnhold::testkit
