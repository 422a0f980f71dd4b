#pragma once
// A labelled dispatch queue (concurrent or serial) and its timer sources.
//
// Thread-safety: every operation may be called from any thread.

#include "Clock.h"

#include <atomic>
#include <memory>
#include <mutex>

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
class DispatchSource : public std::enable_shared_from_this<DispatchSource> {
public:
    // Start time meaning "when resumed".
    static constexpr std::int64_t kNow = INT64_MIN;

    static std::shared_ptr<DispatchSource> createTimer(std::shared_ptr<DispatchQueue> queue);

    void setEventHandler(std::function<void()> handler);
    void setCancelHandler(std::function<void()> handler);
    // Nanoseconds; the leeway is accepted but unused: ticks are never late on purpose.
    void setTimer(std::int64_t startNanos, std::int64_t intervalNanos, std::int64_t leewayNanos);
    void resume();
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }

private:
    explicit DispatchSource(std::shared_ptr<DispatchQueue> queue);
    void scheduleLocked(std::int64_t at);
    void due();
    void tick();

    const std::shared_ptr<DispatchQueue> m_queue;
    mutable std::mutex m_mutex;
    std::recursive_mutex m_handlerMutex; // held while a handler runs
    std::function<void()> m_eventHandler;
    std::function<void()> m_cancelHandler;
    std::int64_t m_start = kNow;
    std::int64_t m_interval = 0;
    std::int64_t m_next = 0;
    bool m_resumed = false;
    std::atomic<bool> m_cancelled { false };
    std::atomic<bool> m_tickQueued { false };
    std::shared_ptr<ScheduledCall> m_scheduled;
};

} // namespace varnhold
