/*
 * Answers page fetches with whatever the test last set, optionally making them wait first.
 */
#include "ScriptedAgent.h"

#include <chrono>
#include <thread>

namespace varnhold::testkit {

void ScriptedAgent::setEditStreamPage(std::optional<QString> page)
{
    std::lock_guard lock(m_mutex);
    m_page = std::move(page);
}

std::optional<QString> ScriptedAgent::editstream()
{
    // Counted before the wait, so a test can see that a held fetch has begun. The wait runs
    // without the mutex, and a page set meanwhile is the one returned.
    ++m_fetches;
    while (m_held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard lock(m_mutex);
    return m_page;
}

} // namespace varnhold::testkit
