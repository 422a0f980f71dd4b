#pragma once
// Virtual time. The clock stands still until advance()/advanceTo()/runDue() is called;
// then every call due by the target time runs in time order (ties in the order they were
// scheduled) on the calling thread, with now() set to each call's time as it runs.
// sleep() moves the clock. Safe from any thread.

#include <varnhold/time/CallSchedule.h>
#include <varnhold/time/Clock.h>

#include <mutex>

namespace varnhold {

class ManualClock final : public Clock {
public:
    // Default start: 2026-01-01T00:00:00Z.
    static constexpr std::int64_t kDefaultStartNanos = 1767225600LL * kNanosPerSecond;
    explicit ManualClock(std::int64_t startNanos = kDefaultStartNanos);

    std::int64_t nowNanos() const override;
    void sleep(double seconds) override { advance(seconds); }
    std::shared_ptr<ScheduledCall> callAt(std::int64_t atNanos, std::function<void()> fn) override;
    std::shared_ptr<Executor> makeSerialExecutor(const QString &label) override;
    std::shared_ptr<Executor> makeConcurrentExecutor(const QString &label) override;

    void advance(double seconds);
    void advanceTo(std::int64_t targetNanos);
    void advanceTo(const QDateTime &target) { advanceTo(toNanos(target)); }
    // Runs what is due now without moving the clock.
    void runDue() { advanceTo(nowNanos()); }
    // Sets the time without running anything (moving back is allowed before any call
    // is pending, as at the start of a script).
    void setNow(std::int64_t nanos);
    // Calls waiting for their time; cancelled ones are not counted.
    std::size_t pendingCalls() const { return m_schedule->size(); }

private:
    mutable std::mutex m_mutex;
    std::int64_t m_now;
    const std::shared_ptr<CallSchedule> m_schedule = CallSchedule::create();
};

} // namespace varnhold
