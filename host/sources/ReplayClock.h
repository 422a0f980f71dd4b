#pragma once
// The clock of a recorded broadcast played on the real clock: it reads the recording's
// time, starting at `recordedStart` when it is made and running `speed` times as fast as
// the clock beneath it. Calls and sleeps are handed to that clock at the matching real
// times, so a plug-in's timers fire where they would have in the broadcast.

#include <varnhold/time/Clock.h>

#include <memory>

namespace varnhold {

class ReplayClock final : public Clock {
public:
    // `real` is the system's clock (a manual one in tests); `speed` > 0.
    ReplayClock(std::int64_t recordedStartNanos, double speed, std::shared_ptr<Clock> real);

    std::int64_t nowNanos() const override;
    void sleep(double seconds) override;
    std::shared_ptr<ScheduledCall> callAt(std::int64_t atNanos, std::function<void()> fn) override;
    std::shared_ptr<Executor> makeSerialExecutor(const QString &label) override;
    std::shared_ptr<Executor> makeConcurrentExecutor(const QString &label) override;

    // The time of the clock beneath at which this clock reads `recordedNanos`.
    std::int64_t realNanosFor(std::int64_t recordedNanos) const;
    const std::shared_ptr<Clock> &real() const { return m_real; }
    double speed() const { return m_speed; }

private:
    const std::shared_ptr<Clock> m_real;
    const std::int64_t m_recordedStart;
    const std::int64_t m_realStart;
    const double m_speed;
};

} // namespace varnhold
