#pragma once
// The desktop-notification service as the plug-ins post to it: one operation with seven
// inputs. The real poster sends each post to the freedesktop notification service over the
// session bus; headless replays record posts in the transcript instead.
//
// Ownership: the host creates one poster per plug-in and shares it for the plug-in's life.
// Threads: notifyWithTitle may be called from any thread and never waits for the service.

#include <QByteArray>
#include <QString>

#include <any>
#include <memory>
#include <optional>

namespace varnhold {

// One post's inputs as posters keep them (a click context is never kept).
struct NotificationPost {
    QString title;
    QString description;
    QString name;
    std::optional<QByteArray> iconData;
    int priority = 0;
    bool sticky = false;
};

class NotificationPoster {
public:
    virtual ~NotificationPoster() = default;

    // `iconData` is an encoded image (TIFF, or any format QImage reads); `priority` below 0
    // is low, 0 normal, above 0 urgent; a sticky notification stays until dismissed.
    // `clickContext` is accepted and unused: nothing here acts on clicks.
    virtual void notifyWithTitle(const QString &title, const QString &description, const QString &notificationName,
                                 const std::optional<QByteArray> &iconData, int priority, bool isSticky,
                                 const std::any &clickContext)
        = 0;
};

// Posts to org.freedesktop.Notifications on the session bus named by
// DBUS_SESSION_BUS_ADDRESS (read when the poster is made), as the application "Varnhold".
// Calls are sent asynchronously with a bounded timeout; when no service answers the post
// is dropped and one warning goes to standard error (again only after a post got through).
// A post named "Comment content" replaces the previous one of that name; while one such
// post waits for its answer, only the latest of those that follow is kept for sending.
std::shared_ptr<NotificationPoster> makeDBusNotificationPoster();

} // namespace varnhold
