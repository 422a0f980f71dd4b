/*
 * Gives each timer added the loop's clock and executor; Timer::attach() ignores a timer already
 * attached or invalidated.
 */
#include <varnhold/time/RunLoop.h>

namespace varnhold {

RunLoop::RunLoop(std::shared_ptr<Clock> clock, std::shared_ptr<Executor> executor)
    : m_clock(std::move(clock))
    , m_executor(std::move(executor))
{
}

void RunLoop::addTimer(const std::shared_ptr<Timer> &timer)
{
    if (timer)
        timer->attach(m_clock, m_executor);
}

} // namespace varnhold
