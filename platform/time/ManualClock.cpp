#include "ManualClock.h"

#include "Executors.h"

#include <atomic>

namespace varnhold {

ManualClock::ManualClock(std::int64_t startNanos)
    : m_now(startNanos)
{
}

std::int64_t ManualClock::nowNanos() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

void ManualClock::setNow(std::int64_t nanos)
{
    std::lock_guard lock(m_mutex);
    m_now = nanos;
}

std::size_t ManualClock::pendingCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_pending.size();
}

std::shared_ptr<ScheduledCall> ManualClock::callAt(std::int64_t atNanos, std::function<void()> fn)
{
    auto call = std::make_shared<PendingCall>(std::move(fn));
    std::lock_guard lock(m_mutex);
    m_pending.emplace(std::make_pair(atNanos, m_sequence++), call);
    return call;
}

void ManualClock::advance(double seconds)
{
    if (seconds <= 0) {
        runDue();
        return;
    }
    advanceTo(nowNanos() + secondsToNanos(seconds));
}

void ManualClock::advanceTo(std::int64_t targetNanos)
{
    for (;;) {
        std::shared_ptr<PendingCall> call;
        {
            std::lock_guard lock(m_mutex);
            auto first = m_pending.begin();
            if (first == m_pending.end() || first->first.first > targetNanos) {
                if (targetNanos > m_now)
                    m_now = targetNanos;
                return;
            }
            // A call scheduled in the past runs at the current time; time never goes back.
            if (first->first.first > m_now)
                m_now = first->first.first;
            call = first->second;
            m_pending.erase(first);
        }
        if (auto fn = call->take())
            fn();
    }
}

std::shared_ptr<Executor> ManualClock::makeSerialExecutor(const QString &label)
{
    return makeInlineExecutor(label);
}

std::shared_ptr<Executor> ManualClock::makeConcurrentExecutor(const QString &label)
{
    return makeInlineExecutor(label);
}

} // namespace varnhold
