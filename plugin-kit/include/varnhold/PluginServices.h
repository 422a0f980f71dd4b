#pragma once
// The platform services a plug-in reaches, handed to it at construction. The host builds
// one from the real layers; tests build one from the doubles in testing/.
// A plug-in keeps a copy for its whole life and reaches no global for any of these.

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace varnhold {

class Application;
class Clock;
class UserDefaults;
class SoundPlayerFactory;
class AudioDeviceSource;
class ProcessLauncher;
class NotificationPoster;

// Opens pages and files in the user's programs.
class Workspace {
public:
    virtual ~Workspace() = default;
    virtual bool openURL(const QString &url) = 0;
};

// Runs a modal folder chooser; nullopt when the user cancels. Called on the main thread.
class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    virtual std::optional<QString> chooseFolder(const QString &title) = 0;
};

// Runs work on the Qt main thread (menus, panes, windows).
class MainThread {
public:
    virtual ~MainThread() = default;
    virtual void post(std::function<void()> fn) = 0;
    // Runs `fn` there and waits for it (runs it at once when called on the main thread).
    virtual void runBlocking(std::function<void()> fn) = 0;
};

// Tells the user about a problem the plug-in cannot solve itself (a file it cannot write).
// The host shows it in the viewer (in a replay: a "warning" event of the transcript) and on
// standard error. A plug-in says a lasting problem once, not on every occurrence. Safe
// from any thread.
class ProblemReporter {
public:
    virtual ~ProblemReporter() = default;
    virtual void report(const QString &message) = 0;
};

struct PluginServices {
    std::shared_ptr<Clock> clock;
    std::shared_ptr<Application> application;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<MainThread> mainThread;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<FolderChooser> folderChooser;
    std::shared_ptr<SoundPlayerFactory> sounds;
    std::shared_ptr<AudioDeviceSource> audioDevices;
    std::shared_ptr<ProcessLauncher> processes;
    std::shared_ptr<NotificationPoster> notifications;
    std::shared_ptr<ProblemReporter> problems;
    // Told each time a plug-in asks a voice engine to speak (method, voice, connection kind,
    // text), on the thread that asks. May be empty.
    std::function<void(const QString &method, const QString &voice, bool owner, const QString &text)> utterances;
    // False when the viewer only takes a look (a screenshot of a window or a pane): a plug-in
    // reads its files but creates or changes none of them.
    bool keepsFiles = true;
};

} // namespace varnhold
