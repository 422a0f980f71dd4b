#pragma once
// The host's real services on Qt: the main thread, the user's browser, the folder dialog.

#include <varnhold/PluginServices.h>
#include <varnhold/notify/NotificationPoster.h>

#include <functional>
#include <memory>

namespace varnhold {

class Transcript;

class QtMainThread final : public MainThread {
public:
    void post(std::function<void()> fn) override;
    void runBlocking(std::function<void()> fn) override;
};

class DesktopWorkspace final : public Workspace {
public:
    bool openURL(const QString &url) override;
};

// Records the page in the transcript instead of opening it (headless replays).
class TranscriptWorkspace final : public Workspace {
public:
    TranscriptWorkspace(std::shared_ptr<Transcript> transcript, QString plugin);
    bool openURL(const QString &url) override;

private:
    std::shared_ptr<Transcript> m_transcript;
    QString m_plugin;
};

// Records each notification in the transcript (headless replays) and hands it on to
// `forward` when there is one.
class TranscriptNotificationPoster final : public NotificationPoster {
public:
    TranscriptNotificationPoster(std::shared_ptr<Transcript> transcript, QString plugin,
                                 std::shared_ptr<NotificationPoster> forward);
    void notifyWithTitle(const QString &title, const QString &description, const QString &notificationName,
                         const std::optional<QByteArray> &iconData, int priority, bool isSticky,
                         const std::any &clickContext) override;

private:
    std::shared_ptr<Transcript> m_transcript;
    QString m_plugin;
    std::shared_ptr<NotificationPoster> m_forward;
};

// Says a plug-in's problem on standard error and, in a replay, as a "warning" event of the
// transcript.
class HostProblemReporter final : public ProblemReporter {
public:
    HostProblemReporter(std::shared_ptr<Transcript> transcript, QString plugin);
    void report(const QString &message) override;

private:
    std::shared_ptr<Transcript> m_transcript;
    QString m_plugin;
};

class DialogFolderChooser final : public FolderChooser {
public:
    std::optional<QString> chooseFolder(const QString &title) override;
};

// Headless replays have nobody to ask: the chooser is cancelled at once.
class CancelledFolderChooser final : public FolderChooser {
public:
    std::optional<QString> chooseFolder(const QString &) override { return std::nullopt; }
};

} // namespace varnhold
