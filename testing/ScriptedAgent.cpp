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
    std::lock_guard lock(m_mutex);
    return m_page;
}

} // namespace varnhold::testkit
