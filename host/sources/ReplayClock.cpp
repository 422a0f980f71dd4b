/*
 * Maps recorded time to real time along a straight line, given by a pair of base times and a
 * speed, and runs waiting calls by that mapping. Callers' functions wait in a schedule ordered by
 * recorded time, while the real clock is given a call for the earliest of them. When that call
 * comes, fire() runs what is due and arm() sets up the next. Changes of speed, pause or position
 * first start a new stretch, then arm again, because the old real time no longer fits.
 */
#include "ReplayClock.h"

#include <varnhold/time/CallSchedule.h>

#include <cmath>
#include <optional>
#include <utility>

namespace varnhold {

// Shared with the call armed on the clock beneath, which may come after the clock is gone.
struct ReplayClock::Core : std::enable_shared_from_this<Core> {
    std::shared_ptr<Clock> real;
    mutable std::mutex mutex;
    // The clock read recordedBase when the real clock read realBase; the two change together under
    // the mutex.
    std::int64_t recordedBase = 0;
    std::int64_t realBase = 0;
    double speed = 1;
    bool paused = false;
    const std::shared_ptr<CallSchedule> schedule = CallSchedule::create();
    std::shared_ptr<ScheduledCall> armed;
    std::optional<std::int64_t> armedFor;

    std::int64_t nowLocked() const
    {
        if (paused)
            return recordedBase;
        // With bases of 100 s recorded and 10 s real at speed 2, a real time of 13 s reads as 106
        // s.
        return recordedBase + std::int64_t(std::llround(double(real->nowNanos() - realBase) * speed));
    }
    std::int64_t realForLocked(std::int64_t recorded) const
    {
        if (paused)
            return real->nowNanos();
        // The inverse of nowLocked(): in the same example 106 s recorded gives 10 + 6 / 2 = 13 s
        // real.
        return realBase + std::int64_t(std::llround(double(recorded - recordedBase) / speed));
    }
    // Starts a new stretch at the time the clock reads now.
    void rebaseLocked()
    {
        // This must come before realBase moves, since nowLocked() still measures from the old one.
        recordedBase = nowLocked();
        realBase = real->nowNanos();
    }
    // One call on the clock beneath, at the real time of the earliest waiting call. Made
    // outside the lock: a clock beneath may make a call that is due at once.
    void arm(bool rebased = false)
    {
        std::int64_t dueBy = 0;
        std::int64_t at = 0;
        {
            std::lock_guard lock(mutex);
            const std::optional<std::int64_t> first = schedule->firstTime();
            // After a rebase the same recorded time falls at another real time, so an unchanged
            // earliest call is armed anew.
            if (!rebased && armed && first == armedFor)
                return; // the earliest call is the one armed for already
            // While paused, a call later than the frozen time has no real time to be armed for;
            // setPaused(false) arms it.
            if (!first || (paused && *first > recordedBase)) {
                if (armed)
                    armed->cancel();
                armed.reset();
                armedFor.reset();
                return;
            }
            dueBy = *first;
            at = realForLocked(dueBy);
            armedFor = dueBy;
        }
        // The weak pointer lets a call that comes after the clock is gone do nothing.
        std::shared_ptr<ScheduledCall> call = real->callAt(at, [weak = weak_from_this(), dueBy] {
            if (auto core = weak.lock())
                core->fire(dueBy);
        });
        std::shared_ptr<ScheduledCall> old;
        {
            std::lock_guard lock(mutex);
            old = std::exchange(armed, std::move(call));
        }
        if (old)
            old->cancel();
    }
    // The real time was rounded: what the armed call was for is due whatever now reads.
    void fire(std::int64_t dueBy)
    {
        for (;;) {
            std::int64_t now;
            {
                std::lock_guard lock(mutex);
                // At speed 3 from zero bases, a call for 10 ns is armed at 3 ns real, where the
                // clock reads 9; taking the larger value still finds it due.
                now = std::max(nowLocked(), dueBy);
            }
            std::optional<CallSchedule::Due> due = schedule->takeFirstDueBy(now);
            if (!due)
                break;
            // Run without the mutex held, because the function may itself use this clock, for
            // instance to read the time or add a call.
            due->fn();
        }
        {
            std::lock_guard lock(mutex);
            armedFor.reset();
        }
        arm(true);
    }
};

ReplayClock::ReplayClock(std::int64_t recordedStartNanos, double speed, std::shared_ptr<Clock> real, bool paused)
    : m_real(std::move(real))
    , m_core(std::make_shared<Core>())
{
    m_core->real = m_real;
    m_core->recordedBase = recordedStartNanos;
    m_core->realBase = m_real->nowNanos();
    m_core->speed = speed;
    m_core->paused = paused;
}

ReplayClock::~ReplayClock()
{
    std::lock_guard lock(m_core->mutex);
    if (m_core->armed)
        m_core->armed->cancel();
}

std::int64_t ReplayClock::nowNanos() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->nowLocked();
}

std::int64_t ReplayClock::realNanosFor(std::int64_t recordedNanos) const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->realForLocked(recordedNanos);
}

double ReplayClock::speed() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->speed;
}

bool ReplayClock::paused() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->paused;
}

void ReplayClock::setSpeed(double speed)
{
    {
        std::lock_guard lock(m_core->mutex);
        // Rebasing before the new speed is set keeps the time already played: 10 s played at speed
        // 1 would otherwise read as 20 s once the speed became 2.
        m_core->rebaseLocked();
        m_core->speed = speed;
    }
    m_core->arm(true);
}

void ReplayClock::setPaused(bool paused)
{
    {
        std::lock_guard lock(m_core->mutex);
        // On pausing, this freezes the present reading in recordedBase; on resuming, it moves
        // realBase to now, so the time spent paused is not counted.
        m_core->rebaseLocked();
        m_core->paused = paused;
    }
    m_core->arm(true);
}

void ReplayClock::jumpTo(std::int64_t recordedNanos)
{
    {
        std::lock_guard lock(m_core->mutex);
        m_core->rebaseLocked();
        if (recordedNanos <= m_core->recordedBase)
            return;
        m_core->recordedBase = recordedNanos;
    }
    m_core->arm(true);
}

void ReplayClock::sleep(double seconds)
{
    // Ten recorded seconds at speed 4 are 2.5 real ones.
    m_real->sleep(seconds / speed());
}

std::shared_ptr<ScheduledCall> ReplayClock::callAt(std::int64_t atNanos, std::function<void()> fn)
{
    // The call has to be in the schedule before arm() looks for the earliest one.
    std::shared_ptr<ScheduledCall> call = m_core->schedule->add(atNanos, std::move(fn));
    m_core->arm();
    return call;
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
