#pragma once
// The calls a clock holds until their time, in time order (ties in the order they were
// added). A call cancelled before the clock takes it leaves the set at once, so that a
// timer invalidated long before its fire date costs nothing while it would have waited.
//
// Thread-safety: every operation may be called from any thread. The handles add() returns
// may be cancelled after the schedule is gone. Closures are destroyed outside the lock.

#include <varnhold/time/Clock.h>

#include <map>
#include <optional>

namespace varnhold {

class CallSchedule : public std::enable_shared_from_this<CallSchedule> {
public:
    static std::shared_ptr<CallSchedule> create();

    std::shared_ptr<ScheduledCall> add(std::int64_t atNanos, std::function<void()> fn);
    // The time of the earliest call; nullopt when there is none.
    std::optional<std::int64_t> firstTime() const;

    struct Due {
        std::int64_t atNanos;
        std::function<void()> fn;
    };
    // Removes and returns the earliest call when it is due by `nanos`.
    std::optional<Due> takeFirstDueBy(std::int64_t nanos);
    std::size_t size() const;

private:
    using Key = std::pair<std::int64_t, std::uint64_t>;
    class Handle;
    CallSchedule() = default;
    void cancel(const Key &key);

    mutable std::mutex m_mutex;
    std::uint64_t m_sequence = 0;
    std::map<Key, std::function<void()>> m_calls;
};

} // namespace varnhold
