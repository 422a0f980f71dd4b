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

// Gives the same answer on each call until the test sets another; without one it answers nullopt,
// a cancelled dialog.
std::optional<QString> ScriptedFolderChooser::chooseFolder(const QString &title)
{
    m_titles.append(title);
    return m_answer;
}

void RecordingProblemReporter::report(const QString &message)
{
    std::lock_guard lock(m_mutex);
    m_messages.append(message);
}

QStringList RecordingProblemReporter::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

// Members are built in the order of their declaration, so `clock` must stay declared before
// `application`, which receives it.
TestServices::TestServices()
    : clock(std::make_shared<ManualClock>())
    , defaults(std::make_shared<UserDefaults>())
    , application(std::make_shared<ApplicationObject>(clock))
    , workspace(std::make_shared<RecordingWorkspace>())
    , folderChooser(std::make_shared<ScriptedFolderChooser>())
    , problems(std::make_shared<RecordingProblemReporter>())
{
}

PluginServices TestServices::services() const
{
    // Starts from `extra`, then overwrites the standard services, so a clock or workspace put into
    // `extra` has no effect.
    PluginServices s = extra;
    s.clock = clock;
    s.application = application;
    s.defaults = defaults;
    s.mainThread = std::make_shared<InlineMainThread>();
    s.workspace = workspace;
    s.folderChooser = folderChooser;
    s.problems = problems;
    return s;
}

} // namespace varnhold::testkit
