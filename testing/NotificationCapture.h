#pragma once
// A desktop-notification service of our own for tests: it owns org.freedesktop.Notifications
// on a bus and records every Notify call as it arrived, answering each with a new id
// (1, 2, ...). Calls are answered on a thread of its own, so a test may wait without
// running an event loop.

#include "platform/notify/NotificationImage.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace varnhold::testkit {

struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QStringList hintNames;
    std::optional<uchar> urgency;
    std::optional<QString> name; // the "x-varnhold-name" hint
    std::optional<NotificationImage> image;
    int expireTimeout = 0;
    uint id = 0; // the id it was answered with
};

class NotificationCapture {
public:
    NotificationCapture();
    ~NotificationCapture();
    NotificationCapture(const NotificationCapture &) = delete;
    NotificationCapture &operator=(const NotificationCapture &) = delete;

    // Connects to the bus at `address` and takes the service name; false with a reason.
    bool start(const QString &address, QString *error = nullptr);
    // A service that records calls but never answers them (a hung one).
    void setAnswering(bool answering) { m_answering = answering; }
    // The calls so far once there are at least `count` (or when `timeout` has passed).
    std::vector<NotifyCall> waitForCalls(std::size_t count,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    class Object;

private:
    friend class Object;
    void record(NotifyCall call);

    QString m_connectionName;
    std::atomic<bool> m_answering { true };
    QThread m_thread;
    std::unique_ptr<Object> m_object;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<NotifyCall> m_calls;
};

} // namespace varnhold::testkit
