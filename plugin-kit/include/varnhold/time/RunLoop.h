#pragma once
// The application object's run loop: timers added to it fire on its thread (its executor).
//
// Ownership: the host owns it for its whole run; plug-ins get it as std::shared_ptr.
// Thread-safety: every operation may be called from any thread.

#include <varnhold/time/Clock.h>
#include <varnhold/time/Timer.h>

#include <memory>

namespace varnhold {

class RunLoop {
public:
    RunLoop(std::shared_ptr<Clock> clock, std::shared_ptr<Executor> executor);

    // Schedules `timer` at its fire date (in the default mode: there is only one).
    void addTimer(const std::shared_ptr<Timer> &timer);
    const std::shared_ptr<Clock> &clock() const { return m_clock; }

private:
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<Executor> m_executor;
};

} // namespace varnhold
