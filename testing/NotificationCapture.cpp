/*
 * Stands in for the desktop's notification service on a given bus and keeps each Notify call for
 * the test to inspect. The virtual object lives on the capture's thread, where it unpacks a
 * message, replies if answering is on, and passes the call to record. That stores it under the
 * mutex and wakes waitForCalls on the test's thread.
 */
#include "NotificationCapture.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>

namespace varnhold::testkit {

class NotificationCapture::Object final : public QDBusVirtualObject {
public:
    explicit Object(NotificationCapture &capture)
        : m_capture(capture)
    {
    }
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Returning false leaves the message unhandled, so Qt answers the caller with an error and
        // nothing is recorded.
        if (message.member() != QLatin1String("Notify") || message.arguments().size() != 8)
            return false;
        const QVariantList a = message.arguments();
        NotifyCall call;
        call.appName = a[0].toString();
        call.replacesId = a[1].toUInt();
        call.appIcon = a[2].toString();
        call.summary = a[3].toString();
        call.body = a[4].toString();
        // Containers inside a message arrive still packed as QDBusArgument, so they need a cast
        // that unpacks them.
        call.actions = qdbus_cast<QStringList>(a[5]);
        const QVariantMap hints = qdbus_cast<QVariantMap>(a[6]);
        call.hintNames = hints.keys();
        // The optional stays empty when the hint is missing, which keeps "not sent" apart from an
        // urgency of 0.
        if (hints.contains(QStringLiteral("urgency")))
            call.urgency = uchar(hints.value(QStringLiteral("urgency")).toUInt());
        if (hints.contains(QStringLiteral("x-varnhold-name")))
            call.name = hints.value(QStringLiteral("x-varnhold-name")).toString();
        if (hints.contains(QStringLiteral("image-data")))
            call.image = qdbus_cast<NotificationImage>(hints.value(QStringLiteral("image-data")));
        call.expireTimeout = a[7].toInt();
        // Ids start at 1, since 0 in a Notify call means that nothing is replaced. A call that
        // replaces another still gets a new id.
        call.id = ++m_lastId;
        // The reply goes out before the call is recorded, so a test woken by the record knows that
        // the reply has been sent.
        if (m_capture.m_answering)
            connection.send(message.createReply(QVariantList { QVariant::fromValue(call.id) }));
        m_capture.record(std::move(call));
        return true;
    }

private:
    NotificationCapture &m_capture;
    uint m_lastId = 0;
};

NotificationCapture::NotificationCapture()
    : m_connectionName(QStringLiteral("varnhold-capture-%1").arg(quintptr(this), 0, 16))
    , m_object(std::make_unique<Object>(*this))
{
    NotificationImage::registerType();
    m_object->moveToThread(&m_thread);
    m_thread.start();
}

NotificationCapture::~NotificationCapture()
{
    // Leaving the bus first stops new messages before the thread that handles them ends.
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_thread.quit();
    m_thread.wait();
}

bool NotificationCapture::start(const QString &address, QString *error)
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_connectionName);
    const char *step = nullptr;
    if (!bus.isConnected())
        step = "connect";
    else if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), m_object.get()))
        step = "register the object";
    else if (!bus.registerService(QStringLiteral("org.freedesktop.Notifications")))
        step = "own the name";
    if (step && error)
        *error = QStringLiteral("cannot %1: %2").arg(QString::fromLatin1(step), bus.lastError().message());
    return !step;
}

void NotificationCapture::record(NotifyCall call)
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
    m_changed.notify_all();
}

std::vector<NotifyCall> NotificationCapture::waitForCalls(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // On a timeout the calls so far are still returned, so the caller must check how many there
    // are.
    m_changed.wait_for(lock, timeout, [&] { return m_calls.size() >= count; });
    return m_calls;
}

} // namespace varnhold::testkit
