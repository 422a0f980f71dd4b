#include "TestServices.h"

namespace varnhold::testkit {

bool RecordingWorkspace::openURL(const QString &url)
{
    std::lock_guard lock(m_mutex);
    m_urls.append(url);
    return true;
}

QStringList RecordingWorkspace::openedURLs() const
{
    std::lock_guard lock(m_mutex);
    return m_urls;
}

std::optional<QString> ScriptedFolderChooser::chooseFolder(const QString &title)
{
    m_titles.append(title);
    return m_answer;
}

TestServices::TestServices()
    : clock(std::make_shared<ManualClock>())
    , defaults(std::make_shared<UserDefaults>())
    , application(std::make_shared<ApplicationObject>(clock))
    , workspace(std::make_shared<RecordingWorkspace>())
    , folderChooser(std::make_shared<ScriptedFolderChooser>())
{
}

PluginServices TestServices::services() const
{
    PluginServices s = extra;
    s.clock = clock;
    s.application = application;
    s.defaults = defaults;
    s.mainThread = std::make_shared<InlineMainThread>();
    s.workspace = workspace;
    s.folderChooser = folderChooser;
    return s;
}

} // namespace varnhold::testkit
