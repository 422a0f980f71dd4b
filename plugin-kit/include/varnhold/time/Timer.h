#pragma once
// A run-loop timer: one-shot or repeating, with a fire date, an interval and user info.
//
// Ownership: the run loop it is added to keeps it (and through its action, its target)
// alive until it is invalidated; a one-shot timer invalidates itself after firing.
// Thread-safety: isValid() and invalidate() may be called from any thread; a timer
// invalidated before its fire date never fires. The action runs on the run loop's thread.

#include <QDateTime>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace varnhold {

class Clock;
class Executor;
class ScheduledCall;

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Action = std::function<void(Timer &timer)>;

    // `interval` in seconds; a repeating timer's interval below 0.0001 s becomes 0.0001 s.
    static std::shared_ptr<Timer> create(const QDateTime &fireDate, double interval, bool repeats, std::any userInfo,
                                         Action action);

    QDateTime fireDate() const;
    // Zero for a one-shot timer, as NSTimer reports it.
    double timeInterval() const;
    bool repeats() const { return m_repeats; }
    const std::any &userInfo() const { return m_userInfo; }
    bool isValid() const;
    void invalidate();
    // Runs the action now, outside the schedule; a one-shot timer is invalidated by it.
    void fire();

private:
    friend class RunLoop;
    Timer(std::int64_t fireNanos, double interval, bool repeats, std::any userInfo, Action action);
    void attach(std::shared_ptr<Clock> clock, std::shared_ptr<Executor> executor);
    void scheduleLocked();
    void fireScheduled();
    void runAction(bool scheduled);

    mutable std::mutex m_mutex;
    std::int64_t m_fireNanos;
    const double m_interval;
    const bool m_repeats;
    const std::any m_userInfo;
    Action m_action;
    bool m_valid = true;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<Executor> m_executor;
    std::shared_ptr<ScheduledCall> m_scheduled;
};

} // namespace varnhold
