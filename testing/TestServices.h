#pragma once
// PluginServices for tests: a ManualClock (everything runs on the thread that advances
// it), in-memory user defaults, an application object on that clock, a main thread that
// runs work at once, a workspace that records opened URLs, a folder chooser that answers
// what the test set and a problem reporter that records what it is told. Sounds,
// devices, processes and notifications stay null unless a test sets them.

#include <varnhold/ApplicationObject.h>
#include <varnhold/PluginServices.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/time/ManualClock.h>

#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

namespace varnhold::testkit {

class InlineMainThread final : public MainThread {
public:
    void post(std::function<void()> fn) override { fn(); }
    void runBlocking(std::function<void()> fn) override { fn(); }
};

class RecordingWorkspace final : public Workspace {
public:
    bool openURL(const QString &url) override;
    QStringList openedURLs() const;

private:
    mutable std::mutex m_mutex;
    QStringList m_urls;
};

class ScriptedFolderChooser final : public FolderChooser {
public:
    std::optional<QString> chooseFolder(const QString &title) override;
    // The next answer (nullopt: the user cancels).
    void setAnswer(std::optional<QString> folder) { m_answer = std::move(folder); }
    QStringList titles() const { return m_titles; }

private:
    std::optional<QString> m_answer;
    QStringList m_titles;
};

// Keeps every problem a plug-in reports, in order.
class RecordingProblemReporter final : public ProblemReporter {
public:
    void report(const QString &message) override;
    QStringList messages() const;

private:
    mutable std::mutex m_mutex;
    QStringList m_messages;
};

struct TestServices {
    TestServices();

    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<ApplicationObject> application;
    std::shared_ptr<RecordingWorkspace> workspace;
    std::shared_ptr<ScriptedFolderChooser> folderChooser;
    std::shared_ptr<RecordingProblemReporter> problems;
    // Extra services a test wants to hand over (sounds, devices, ...).
    PluginServices extra;

    PluginServices services() const;
};

} // namespace varnhold::testkit
