#pragma once
// A labelled dispatch queue (concurrent or serial) and its timer sources.
//
// Thread-safety: every operation may be called from any thread.

#include <varnhold/time/Clock.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace varnhold {

class DispatchQueue {
public:
    static std::shared_ptr<DispatchQueue> createConcurrent(const std::shared_ptr<Clock> &clock, const QString &label);
    static std::shared_ptr<DispatchQueue> createSerial(const std::shared_ptr<Clock> &clock, const QString &label);

    QString label() const { return m_executor->label(); }
    void async(std::function<void()> fn) { m_executor->post(std::move(fn)); }
    const std::shared_ptr<Clock> &clock() const { return m_clock; }

private:
    DispatchQueue(std::shared_ptr<Clock> clock, std::shared_ptr<Executor> executor);
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<Executor> m_executor;
};

// A timer source: after resume(), the event handler runs on the queue at the start time
// and then every interval. Ticks of one source never overlap: a tick that comes due while
// the previous one still runs is merged into it. cancel() stops further ticks; the cancel
// handler runs once on the queue after any running tick, and both handlers are released
// afterwards.
//
// Idle ticks: a handler that knows that the ticks before some time would do nothing calls
// idleUntil() and is not called for them; the next tick is the first one of the cadence at
// or after that time. Whoever changes what the handler looks at calls wake(): ticking
// resumes with the next tick of the cadence, as if none had been skipped. On the manual
// clock this makes a long jump forward cost a few ticks instead of one per interval.
class DispatchSource : public std::enable_shared_from_this<DispatchSource> {
public:
    // Start time meaning "when resumed".
    static constexpr std::int64_t kNow = INT64_MIN;
    // Start or idle time meaning "never".
    static constexpr std::int64_t kForever = INT64_MAX;

    static std::shared_ptr<DispatchSource> createTimer(std::shared_ptr<DispatchQueue> queue);

    void setEventHandler(std::function<void()> handler);
    void setCancelHandler(std::function<void()> handler);
    // Nanoseconds; the leeway is accepted but unused: ticks are never late on purpose.
    void setTimer(std::int64_t startNanos, std::int64_t intervalNanos, std::int64_t leewayNanos);
    void resume();
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }

    // From the event handler: skip the ticks before `nanos` (kForever: every tick until
    // wake()). Dropped when wake() is called while the handler runs.
    void idleUntil(std::int64_t nanos);
    // From any thread: tick again from the next tick of the cadence after now.
    void wake();

private:
    explicit DispatchSource(std::shared_ptr<DispatchQueue> queue);
    void startLocked();
    void scheduleLocked(std::int64_t at);
    void unscheduleLocked();
    // The first tick of the cadence at or after `nanos`; kForever past the end of time.
    std::int64_t cadenceTickAtOrAfterLocked(std::int64_t nanos) const;
    void due(std::uint64_t generation);
    void tick();

    const std::shared_ptr<DispatchQueue> m_queue;
    mutable std::mutex m_mutex;
    std::recursive_mutex m_handlerMutex; // held while a handler runs
    std::function<void()> m_eventHandler;
    std::function<void()> m_cancelHandler;
    std::int64_t m_start = kNow;
    std::int64_t m_interval = 0;
    std::int64_t m_anchor = 0; // the first tick: the cadence counts from here
    std::int64_t m_next = kForever; // the tick scheduled next
    bool m_idle = false; // ticks before m_next are skipped
    std::uint64_t m_wakes = 0;
    std::uint64_t m_generation = 0; // of the scheduled call
    std::optional<std::int64_t> m_idleRequest; // from the running handler
    bool m_resumed = false;
    std::atomic<bool> m_cancelled { false };
    std::atomic<bool> m_tickQueued { false };
    std::shared_ptr<ScheduledCall> m_scheduled;
};

} // namespace varnhold
