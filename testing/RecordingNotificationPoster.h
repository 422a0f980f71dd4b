#pragma once
// A notification poster for tests on the manual clock: keeps every post in order, and can
// run a test's hook inside a post (to land another call exactly there).

#include <varnhold/notify/NotificationPoster.h>

#include <functional>
#include <mutex>
#include <vector>

namespace varnhold::testkit {

class RecordingNotificationPoster final : public NotificationPoster {
public:
    void notifyWithTitle(const QString &title, const QString &description, const QString &notificationName,
                         const std::optional<QByteArray> &iconData, int priority, bool isSticky,
                         const std::any &clickContext) override;
    std::vector<NotificationPost> posts() const;
    // Called after each post is recorded, outside the poster's lock.
    std::function<void(const NotificationPost &)> onPost;

private:
    mutable std::mutex m_mutex;
    std::vector<NotificationPost> m_posts;
};

} // namespace varnhold::testkit
