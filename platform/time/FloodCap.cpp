/*
 * Caps how many events pass per minute and reports the rest as one count. admit() lets an event
 * through while the last minute has room; once it is full, events are counted as held and a call
 * is scheduled on the clock for the moment the oldest passed event leaves the minute. That call
 * goes through the serial executor to State::fire, which hands the count to the latest summary.
 * The state is shared, guarded by `mutex`, and is reached from the scheduled call through a weak
 * reference.
 */
#include <varnhold/time/FloodCap.h>

#include <varnhold/time/Clock.h>
#include <varnhold/time/Executor.h>

#include <deque>
#include <mutex>

namespace varnhold {
namespace {
constexpr std::int64_t kMinuteNanos = 60'000'000'000;
}

struct FloodCap::State {
    std::shared_ptr<Clock> clock;
    std::shared_ptr<Executor> executor;
    // Held while a summary runs, so that the destructor waits for it.
    std::recursive_mutex running;
    std::mutex mutex;
    bool alive = true;
    // The times of the events let through in the last minute, oldest first.
    std::deque<std::int64_t> passed;
    int held = 0;
    Summary summary;
    std::shared_ptr<ScheduledCall> pending;

    // Needs `mutex` held. An event exactly a minute old is dropped too: a summary scheduled for 60
    // s after an event at 0 s must find that slot free when it runs.
    void forgetBefore(std::int64_t now)
    {
        while (!passed.empty() && passed.front() <= now - kMinuteNanos)
            passed.pop_front();
    }

    static void fire(const std::shared_ptr<State> &state)
    {
        // Taken before `mutex`, the same order as in the destructor. It is recursive, so a summary
        // may destroy its own FloodCap on this thread.
        std::lock_guard runLock(state->running);
        Summary summary;
        int held = 0;
        {
            std::lock_guard lock(state->mutex);
            if (!state->alive)
                return;
            state->pending.reset();
            // The count and the summary are taken out under `mutex` but used after it is released,
            // so the summary may call admit() without blocking on itself.
            held = std::exchange(state->held, 0);
            summary = state->summary;
            if (held > 0) {
                const std::int64_t now = state->clock->nowNanos();
                state->forgetBefore(now);
                // The summary takes a slot like an event. With a limit of 3 and events passed at
                // 0, 10 and 20 s, one held at 30 s is reported at 60 s; the minute then holds 10,
                // 20 and 60, so it stays full until 70 s.
                state->passed.push_back(now);
            }
        }
        if (held > 0 && summary)
            summary(held);
    }
};

FloodCap::FloodCap(std::shared_ptr<Clock> clock, const QString &label)
    : m_state(std::make_shared<State>())
{
    m_state->clock = std::move(clock);
    if (m_state->clock)
        m_state->executor = m_state->clock->makeSerialExecutor(label);
}

FloodCap::~FloodCap()
{
    std::lock_guard runLock(m_state->running);
    std::shared_ptr<ScheduledCall> pending;
    {
        std::lock_guard lock(m_state->mutex);
        // A call that is already under way can no longer be cancelled; it finds `alive` false in
        // fire() and returns without a summary.
        m_state->alive = false;
        pending = std::exchange(m_state->pending, nullptr);
    }
    if (pending)
        pending->cancel();
}

bool FloodCap::admit(int perMinute, Summary summary)
{
    // Without a positive limit or a clock, events pass and are not recorded.
    if (perMinute <= 0 || !m_state->clock)
        return true;
    std::lock_guard lock(m_state->mutex);
    const std::int64_t now = m_state->clock->nowNanos();
    m_state->forgetBefore(now);
    // While anything is held, later events join the count even if a slot has become free, so none
    // passes ahead of the summary that is due.
    if (m_state->held == 0 && m_state->passed.size() < std::size_t(perMinute)) {
        m_state->passed.push_back(now);
        return true;
    }
    ++m_state->held;
    // The last held event's summary replaces the earlier ones and reports them all.
    m_state->summary = std::move(summary);
    if (!m_state->pending) {
        // The minute of the oldest event let through ends; with none left in it, now.
        const std::int64_t at = m_state->passed.empty() ? now : m_state->passed.front() + kMinuteNanos;
        std::weak_ptr<State> weak = m_state;
        std::shared_ptr<Executor> executor = m_state->executor;
        // The call may come due on another thread before `pending` is assigned; fire() then waits
        // for `mutex`, so its reset comes after the assignment.
        m_state->pending = m_state->clock->callAt(at, [weak, executor] {
            auto post = [weak] {
                if (auto state = weak.lock())
                    State::fire(state);
            };
            if (executor)
                executor->post(post);
            else
                post();
        });
    }
    return false;
}

} // namespace varnhold
