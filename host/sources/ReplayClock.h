#pragma once
// The clock of a recorded broadcast played on the real clock: it reads the recording's
// time, starting at `recordedStart` when it is made and running `speed` times as fast as
// the clock beneath it. Calls and sleeps are handed to that clock at the matching real
// times, so a plug-in's timers fire where they would have in the broadcast.
//
// A replay in the window steers it: a new speed or a pause takes effect from the time it
// reads now; jumpTo() moves it forward at once (the calls due on the way are made, on the
// clock beneath's timer thread as every call). Paused, it stands still and its calls wait.
// Thread-safety: every operation from any thread.

#include <varnhold/time/Clock.h>

#include <memory>
#include <mutex>

namespace varnhold {

class CallSchedule;

class ReplayClock final : public Clock {
public:
    // `real` is the system's clock (a manual one in tests); `speed` > 0.
    ReplayClock(std::int64_t recordedStartNanos, double speed, std::shared_ptr<Clock> real, bool paused = false);
    ~ReplayClock() override;

    std::int64_t nowNanos() const override;
    void sleep(double seconds) override;
    std::shared_ptr<ScheduledCall> callAt(std::int64_t atNanos, std::function<void()> fn) override;
    std::shared_ptr<Executor> makeSerialExecutor(const QString &label) override;
    std::shared_ptr<Executor> makeConcurrentExecutor(const QString &label) override;

    // The time of the clock beneath at which this clock reads `recordedNanos` (at the
    // present speed; paused: now).
    std::int64_t realNanosFor(std::int64_t recordedNanos) const;
    const std::shared_ptr<Clock> &real() const { return m_real; }
    double speed() const;
    bool paused() const;
    void setSpeed(double speed);
    void setPaused(bool paused);
    // Moves the clock to `recordedNanos`; never back.
    void jumpTo(std::int64_t recordedNanos);

private:
    struct Core;
    const std::shared_ptr<Clock> m_real;
    const std::shared_ptr<Core> m_core;
};

} // namespace varnhold
