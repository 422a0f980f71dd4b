#pragma once
// "Now", waiting, and calls at a given time.
//
// Two implementations: RealClock (the system's time, a timer thread) and ManualClock
// (virtual time that moves only when told). Everything that reads the time or waits goes
// through a Clock, so hours of broadcast replay in milliseconds on the manual clock.

#include <varnhold/time/Executor.h>

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace varnhold {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// A pending call; cancel() is safe from any thread and makes the call not happen if it
// has not started.
class ScheduledCall {
public:
    virtual ~ScheduledCall() = default;
    virtual void cancel() = 0;
};

class Clock : public std::enable_shared_from_this<Clock> {
public:
    virtual ~Clock() = default;

    // Nanoseconds since 1970-01-01 00:00:00 UTC.
    virtual std::int64_t nowNanos() const = 0;
    QDateTime now() const;
    double nowSeconds() const { return double(nowNanos()) / double(kNanosPerSecond); }

    // Blocks the calling thread for `seconds`. On the manual clock it moves the clock.
    virtual void sleep(double seconds) = 0;

    // Calls `fn` once at `atNanos` (at once when that is past). RealClock calls it on its
    // timer thread, so `fn` must only hand work on; ManualClock calls it on the thread that
    // moves the clock.
    virtual std::shared_ptr<ScheduledCall> callAt(std::int64_t atNanos, std::function<void()> fn) = 0;

    // Executors that match this clock: real threads for RealClock, the calling thread
    // for ManualClock (so virtual time stays deterministic).
    virtual std::shared_ptr<Executor> makeSerialExecutor(const QString &label) = 0;
    virtual std::shared_ptr<Executor> makeConcurrentExecutor(const QString &label) = 0;

    static std::int64_t toNanos(const QDateTime &t) { return t.toMSecsSinceEpoch() * 1'000'000; }
    static QDateTime fromNanos(std::int64_t ns);
    static std::int64_t secondsToNanos(double seconds);
};

} // namespace varnhold
