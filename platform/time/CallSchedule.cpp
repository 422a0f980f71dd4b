/*
 * Keeps closures sorted by due time until they are taken out or cancelled; it runs none of them
 * itself. One mutex guards the map, and callers may use it from several threads. The handle that
 * add() returns refers weakly to the schedule, so cancelling after the schedule is gone, or after
 * the call was taken, does nothing.
 */
#include <varnhold/time/CallSchedule.h>

namespace varnhold {

class CallSchedule::Handle final : public ScheduledCall {
public:
    Handle(std::weak_ptr<CallSchedule> schedule, Key key)
        : m_schedule(std::move(schedule))
        , m_key(key)
    {
    }
    void cancel() override
    {
        if (auto schedule = m_schedule.lock())
            schedule->cancel(m_key);
    }

private:
    const std::weak_ptr<CallSchedule> m_schedule;
    const Key m_key;
};

std::shared_ptr<CallSchedule> CallSchedule::create()
{
    return std::shared_ptr<CallSchedule>(new CallSchedule);
}

std::shared_ptr<ScheduledCall> CallSchedule::add(std::int64_t atNanos, std::function<void()> fn)
{
    Key key;
    {
        std::lock_guard lock(m_mutex);
        // The sequence number makes keys unique and lets calls for the same time come out in the
        // order they were added.
        key = { atNanos, m_sequence++ };
        m_calls.emplace(key, std::move(fn));
    }
    return std::make_shared<Handle>(weak_from_this(), key);
}

void CallSchedule::cancel(const Key &key)
{
    // Released outside the lock: the closure may hold the last reference to something
    // whose destructor cancels calls of its own.
    std::function<void()> dropped;
    // Locals are destroyed in reverse order: declared after `dropped`, the lock is released before
    // the closure dies.
    std::lock_guard lock(m_mutex);
    if (auto it = m_calls.find(key); it != m_calls.end()) {
        dropped = std::move(it->second);
        m_calls.erase(it);
    }
}

std::optional<std::int64_t> CallSchedule::firstTime() const
{
    std::lock_guard lock(m_mutex);
    if (m_calls.empty())
        return std::nullopt;
    return m_calls.begin()->first.first;
}

std::optional<CallSchedule::Due> CallSchedule::takeFirstDueBy(std::int64_t nanos)
{
    std::lock_guard lock(m_mutex);
    const auto first = m_calls.begin();
    if (first == m_calls.end() || first->first.first > nanos)
        return std::nullopt;
    // Moved out before the erase, which would destroy it; the caller then runs it without the
    // lock.
    Due due { first->first.first, std::move(first->second) };
    m_calls.erase(first);
    return due;
}

std::size_t CallSchedule::size() const
{
    std::lock_guard lock(m_mutex);
    return m_calls.size();
}

} // namespace varnhold
