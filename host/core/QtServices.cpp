/*
 * Puts plug-in services on Qt or, for replays, into the transcript. Work for the main thread goes
 * through the application's event queue; a caller that must wait sleeps on a BlockingCall until
 * the Finisher held by the queued closure is destroyed. The transcript variants record an event
 * first, then report success or pass the call on.
 */
#include "QtServices.h"

#include "Transcript.h"

#include <varnhold/foundation/QueuedCall.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QThread>
#include <QUrl>

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace varnhold {
namespace {

// Hands `fn` to the main thread's event queue.
void postToMain(QCoreApplication *app, std::function<void()> fn)
{
    invokeQueued(app, std::move(fn));
}

// Tells the waiting thread when the posted call is gone from the main thread's queue, run
// or dropped: the last copy of the call's closure holds the last reference.
struct BlockingCall {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

class Finisher {
public:
    explicit Finisher(std::shared_ptr<BlockingCall> call)
        : m_call(std::move(call))
    {
    }
    // Signals from the destructor, so a closure dropped without running wakes the waiter too.
    // m_call is released after the body, which keeps the mutex alive until the lock_guard has let
    // go of it.
    ~Finisher()
    {
        std::lock_guard lock(m_call->mutex);
        m_call->done = true;
        m_call->finished.notify_one();
    }

private:
    std::shared_ptr<BlockingCall> m_call;
};

} // namespace

void QtMainThread::post(std::function<void()> fn)
{
    postToMain(QCoreApplication::instance(), std::move(fn));
}

void QtMainThread::runBlocking(std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Waiting on the main thread would block the very queue that has to run fn, so fn runs
    // directly there. Without an application object there is no queue, and fn runs on the calling
    // thread.
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    // Not a BlockingQueuedConnection: there this thread frees the call after a wake-up
    // through Qt's own semaphore, which race detectors cannot see. Here the main thread runs
    // and frees the closure, then wakes this thread through std primitives.
    auto call = std::make_shared<BlockingCall>();
    {
        // The block ends this thread's own reference before the wait. If finisher lived on, its
        // destructor could not run until the wait was over, and the wait would never end.
        auto finisher = std::make_shared<Finisher>(call);
        postToMain(app, [fn = std::move(fn), finisher] { fn(); });
    }
    std::unique_lock lock(call->mutex);
    // The predicate covers a call that finished before this thread got here, and spurious
    // wake-ups. A return means the closure is gone, not that fn ran.
    call->finished.wait(lock, [&call] { return call->done; });
}

bool DesktopWorkspace::openURL(const QString &url)
{
    return QDesktopServices::openUrl(QUrl(url));
}

TranscriptWorkspace::TranscriptWorkspace(std::shared_ptr<Transcript> transcript, QString plugin)
    : m_transcript(std::move(transcript))
    , m_plugin(std::move(plugin))
{
}

bool TranscriptWorkspace::openURL(const QString &url)
{
    m_transcript->event(m_plugin, QStringLiteral("openURL"), { { QStringLiteral("url"), url } });
    // Reported as opened, so the plug-in carries on as if a browser had taken the page.
    return true;
}

TranscriptNotificationPoster::TranscriptNotificationPoster(std::shared_ptr<Transcript> transcript, QString plugin,
                                                           std::shared_ptr<NotificationPoster> forward)
    : m_transcript(std::move(transcript))
    , m_plugin(std::move(plugin))
    , m_forward(std::move(forward))
{
}

void TranscriptNotificationPoster::notifyWithTitle(const QString &title, const QString &description,
                                                   const QString &notificationName,
                                                   const std::optional<QByteArray> &iconData, int priority,
                                                   bool isSticky, const std::any &clickContext)
{
    // The icon is recorded only as present or absent, and clickContext not at all; m_forward gets
    // both in full.
    m_transcript->event(m_plugin, QStringLiteral("notification"),
                        { { QStringLiteral("title"), title },
                          { QStringLiteral("description"), description },
                          { QStringLiteral("name"), notificationName },
                          { QStringLiteral("priority"), priority },
                          { QStringLiteral("sticky"), isSticky },
                          { QStringLiteral("icon"), iconData.has_value() } });
    if (m_forward)
        m_forward->notifyWithTitle(title, description, notificationName, iconData, priority, isSticky, clickContext);
}

HostProblemReporter::HostProblemReporter(std::shared_ptr<Transcript> transcript, QString plugin)
    : m_transcript(std::move(transcript))
    , m_plugin(std::move(plugin))
{
}

void HostProblemReporter::report(const QString &message)
{
    std::fprintf(stderr, "varnhold: %s: %s\n", qPrintable(m_plugin), qPrintable(message));
    // The transcript may be null here: the message then goes to standard error alone.
    if (m_transcript)
        m_transcript->event(m_plugin, QStringLiteral("warning"), { { QStringLiteral("text"), message } });
}

std::optional<QString> DialogFolderChooser::chooseFolder(const QString &title)
{
    const QString folder = QFileDialog::getExistingDirectory(nullptr, title, QString(), QFileDialog::ShowDirsOnly);
    // A cancelled dialog gives an empty string, which becomes nullopt for the caller.
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

} // namespace varnhold
