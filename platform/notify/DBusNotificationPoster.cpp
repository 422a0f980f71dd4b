#include "NotificationImage.h"
#include <varnhold/notify/NotificationPoster.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDeadlineTimer>
#include <QThread>
#include <QVariantMap>

#include <cstdio>
#include <mutex>

namespace varnhold {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kApplicationName = QStringLiteral("Varnhold");
// Posts of this name stand for one another: each replaces the banner of the one before.
const QString kReplacingName = QStringLiteral("Comment content");
// A service that takes longer than this is treated as absent.
constexpr int kCallTimeoutMs = 3000;

uchar urgencyOf(int priority)
{
    return priority < 0 ? 0 : priority == 0 ? 1 : 2;
}

// Every bus operation runs on a thread of the poster's own, whose event loop receives the
// replies, so no caller ever waits for the bus.
class DBusNotificationPoster final : public NotificationPoster {
public:
    DBusNotificationPoster()
        : m_address(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"))
        , m_connectionName(QStringLiteral("varnhold-notify-%1").arg(quintptr(this), 0, 16))
    {
        NotificationImage::registerType();
        m_thread.setObjectName(QStringLiteral("varnhold-notify"));
    }

    ~DBusNotificationPoster() override
    {
        if (!m_context)
            return; // nothing was ever posted: no thread to stop
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                // Posts still on their way (at the end of a replay, say) get their answer
                // first, within the call timeout.
                const QDeadlineTimer deadline(kCallTimeoutMs);
                while (m_inFlight > 0 && !deadline.hasExpired()) {
                    for (auto *call : m_context->findChildren<QDBusPendingCallWatcher *>())
                        call->waitForFinished();
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                }
                if (m_connected)
                    QDBusConnection::disconnectFromBus(m_connectionName);
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
        delete m_context; // with the watchers of unanswered calls
    }

    void notifyWithTitle(const QString &title, const QString &description, const QString &notificationName,
                         const std::optional<QByteArray> &iconData, int priority, bool isSticky,
                         const std::any &) override
    {
        NotificationPost post { title, description, notificationName, iconData, priority, isSticky };
        // The thread starts with the first post, so that a viewer that never posts (a listing,
        // a replay without notifications) runs no bus thread.
        std::call_once(m_start, [this] {
            m_context = new QObject;
            m_context->moveToThread(&m_thread);
            m_thread.start();
        });
        QMetaObject::invokeMethod(
            m_context, [this, post = std::move(post)] { send(post); }, Qt::QueuedConnection);
    }

private:
    void send(const NotificationPost &post)
    {
        if (!connect())
            return;
        QVariantMap hints;
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(urgencyOf(post.priority)));
        hints.insert(QStringLiteral("x-varnhold-name"), post.name);
        if (post.iconData) {
            if (auto image = NotificationImage::fromEncoded(*post.iconData))
                hints.insert(QStringLiteral("image-data"), QVariant::fromValue(*image));
        }
        const bool replacing = post.name == kReplacingName;
        if (replacing && m_replacingInFlight) {
            // Its id is not known yet: the latest post waits for it, earlier waiting ones
            // would only flash up and are dropped.
            m_waitingReplacement = post;
            return;
        }
        if (replacing)
            m_replacingInFlight = true;
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
        message << kApplicationName << uint(replacing ? m_replacingId : 0) << QString() << post.title
                << post.description << QStringList() << hints << int(post.sticky ? 0 : -1);

        QDBusConnection bus(m_connectionName);
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kCallTimeoutMs), m_context);
        ++m_inFlight;
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_context,
                         [this, replacing](QDBusPendingCallWatcher *call) {
                             call->deleteLater();
                             const QDBusPendingReply<uint> reply = *call;
                             if (reply.isError()) {
                                 dropped(reply.error().message());
                             } else {
                                 m_warned = false;
                                 if (replacing)
                                     m_replacingId = reply.value();
                             }
                             if (replacing) {
                                 m_replacingInFlight = false;
                                 if (auto waiting = std::exchange(m_waitingReplacement, std::nullopt))
                                     send(*waiting);
                             }
                             --m_inFlight;
                         });
    }

    bool connect()
    {
        if (!m_connected) {
            if (m_address.isEmpty()) {
                dropped(QStringLiteral("no session bus (DBUS_SESSION_BUS_ADDRESS is not set)"));
                return false;
            }
            m_connected = true;
            QDBusConnection::connectToBus(m_address, m_connectionName);
        }
        QDBusConnection bus(m_connectionName);
        if (!bus.isConnected()) {
            dropped(QStringLiteral("cannot reach the session bus: %1").arg(bus.lastError().message()));
            return false;
        }
        return true;
    }

    void dropped(const QString &reason)
    {
        if (std::exchange(m_warned, true))
            return;
        std::fprintf(stderr, "varnhold: desktop notification dropped: %s\n", qPrintable(reason));
    }

    const QString m_address;
    const QString m_connectionName;
    QThread m_thread;
    std::once_flag m_start;
    QObject *m_context = nullptr; // made, with the thread started, by the first post
    // Touched on m_thread only.
    bool m_connected = false;
    bool m_warned = false;
    uint m_replacingId = 0;
    bool m_replacingInFlight = false;
    std::optional<NotificationPost> m_waitingReplacement;
    int m_inFlight = 0;
};

} // namespace

std::shared_ptr<NotificationPoster> makeDBusNotificationPoster()
{
    return std::make_shared<DBusNotificationPoster>();
}

} // namespace varnhold
