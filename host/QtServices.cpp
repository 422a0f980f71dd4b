/*
 * Ties the plug-ins' services to Qt and to the play transcript. Work for the main thread goes
 * through the application object, either queued or waited for. The desktop classes act for real,
 * opening a URL or asking for a folder, while the transcript classes write down what one plug-in
 * asked for, under the name they were built with.
 */
#include "QtServices.h"

#include "Transcript.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QThread>
#include <QUrl>

#include <cstdio>

namespace varnhold {

void QtMainThread::post(std::function<void()> fn)
{
    // Queued even when the caller is already on the application's thread, so `fn` runs on a later
    // turn of the event loop and not before post() returns.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

void QtMainThread::runBlocking(std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    // A blocking queued call to the caller's own thread would wait for itself forever, so there
    // `fn` is called directly. Without an application there is no loop to run it, and it also runs
    // on the caller's thread.
    if (!app || QThread::currentThread() == app->thread())
        fn();
    else
        QMetaObject::invokeMethod(app, std::move(fn), Qt::BlockingQueuedConnection);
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
    // Reports success although nothing was opened: here the transcript entry is the whole effect.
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
    m_transcript->event(m_plugin, QStringLiteral("notification"),
                        { { QStringLiteral("title"), title },
                          { QStringLiteral("description"), description },
                          { QStringLiteral("name"), notificationName },
                          { QStringLiteral("priority"), priority },
                          { QStringLiteral("sticky"), isSticky },
                          { QStringLiteral("icon"), iconData.has_value() } });
    // Without a `forward` the notification is only recorded. The record says whether there was an
    // icon, not its bytes, and leaves out the click context.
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
    if (m_transcript)
        m_transcript->event(m_plugin, QStringLiteral("warning"), { { QStringLiteral("text"), message } });
}

std::optional<QString> DialogFolderChooser::chooseFolder(const QString &title)
{
    const QString folder = QFileDialog::getExistingDirectory(nullptr, title, QString(), QFileDialog::ShowDirsOnly);
    // A cancelled dialog gives an empty path, which becomes nullopt so that callers need not test
    // for it.
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

} // namespace varnhold
