/*
 * Callers on any thread put calls into a shared schedule, and the clock's own thread takes them
 * out as they fall due.
 */
#pragma once
// The system's time. Scheduled calls run on one timer thread of the clock's own.

#include <varnhold/time/CallSchedule.h>
#include <varnhold/time/Clock.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace varnhold {

class RealClock final : public Clock {
public:
    RealClock();
    ~RealClock() override;

    std::int64_t nowNanos() const override;
    void sleep(double seconds) override;
    std::shared_ptr<ScheduledCall> callAt(std::int64_t atNanos, std::function<void()> fn) override;
    std::shared_ptr<Executor> makeSerialExecutor(const QString &label) override;
    std::shared_ptr<Executor> makeConcurrentExecutor(const QString &label) override;

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    const std::shared_ptr<CallSchedule> m_schedule = CallSchedule::create();
    bool m_stopping = false;
    // Declared last because members are built in this order: a thread started during construction
    // finds the mutex, condition and schedule ready. It must be joined before destruction, or
    // std::thread ends the program.
    std::thread m_thread;
};

} // namespace varnhold
