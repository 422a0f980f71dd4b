/*
 * Each post is copied into a value first, stored under the mutex, and then passed to the test's
 * hook if one is set.
 */
#include "RecordingNotificationPoster.h"

namespace varnhold::testkit {

void RecordingNotificationPoster::notifyWithTitle(const QString &title, const QString &description,
                                                  const QString &notificationName,
                                                  const std::optional<QByteArray> &iconData, int priority,
                                                  bool isSticky, const std::any &)
{
    const NotificationPost post { title, description, notificationName, iconData, priority, isSticky };
    {
        std::lock_guard lock(m_mutex);
        m_posts.push_back(post);
    }
    // The lock is already released here, so a hook may call posts() or post again without
    // deadlocking on the mutex.
    if (onPost)
        onPost(post);
}

std::vector<NotificationPost> RecordingNotificationPoster::posts() const
{
    std::lock_guard lock(m_mutex);
    return m_posts;
}

} // namespace varnhold::testkit
