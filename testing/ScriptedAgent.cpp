#include "ScriptedAgent.h"

namespace varnhold::testkit {

void ScriptedAgent::setEditStreamPage(std::optional<QString> page)
{
    std::lock_guard lock(m_mutex);
    m_page = std::move(page);
}

std::optional<QString> ScriptedAgent::editstream()
{
    ++m_fetches;
    std::unique_lock lock(m_mutex);
    m_released.wait(lock, [this] { return !m_held; });
    return m_page;
}

void ScriptedAgent::holdAnswers(bool hold)
{
    {
        std::lock_guard lock(m_mutex);
        m_held = hold;
    }
    m_released.notify_all();
}

} // namespace varnhold::testkit
