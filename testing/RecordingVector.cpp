/*
 * Both kinds of comment call become a Post that goes through record(), which stamps and appends
 * it; the readers hand out copies made under the same mutex.
 */
#include "RecordingVector.h"

#include <varnhold/time/Clock.h>

namespace varnhold::testkit {

void RecordingVector::postOwnerComment(const QString &text, const std::optional<QString> &name,
                                       const std::optional<QString> &commands)
{
    record({ Post::Owner, text, name, commands, {}, 0, {} });
}

void RecordingVector::posOwnertVIPComment(const QString &text, const QString &name, const QString &color)
{
    record({ Post::OwnerVIP, text, name, std::nullopt, color, 0, {} });
}

void RecordingVector::record(Post post)
{
    // Without a clock the time is 0. Both stamps are taken before the lock, so when several
    // threads post at once, list order can differ from time order.
    post.seconds = m_clock ? m_clock->nowSeconds() : 0;
    post.thread = std::this_thread::get_id();
    std::lock_guard lock(m_mutex);
    m_posts.push_back(std::move(post));
}

std::vector<Post> RecordingVector::posts() const
{
    std::lock_guard lock(m_mutex);
    return m_posts;
}

std::vector<QString> RecordingVector::texts() const
{
    std::lock_guard lock(m_mutex);
    std::vector<QString> result;
    for (const Post &post : m_posts)
        result.push_back(post.text);
    return result;
}

void RecordingVector::clear()
{
    std::lock_guard lock(m_mutex);
    m_posts.clear();
}

} // namespace varnhold::testkit
