/*
 * Builds comments with their user and program status for tests. The builder's setters fill two
 * plain data records and return the builder for chaining; build() copies those records into new
 * shared objects. The resulting TestComment stores a replacement text and counts the replacements,
 * with a mutex guarding both.
 */
#include "Builders.h"

#include <QTimeZone>

namespace varnhold::testkit {

void TestComment::modifyCommentTo(const QString &text)
{
    // Text and count change under one lock. The count rises on every call, even when the text is
    // the same as before.
    std::lock_guard lock(m_mutex);
    m_shown = text;
    ++m_count;
}

std::optional<QString> TestComment::shownText() const
{
    std::lock_guard lock(m_mutex);
    return m_shown;
}

int TestComment::modifyCount() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

std::shared_ptr<NicoLivePlayerstatus> makeStatus(const QString &title, const QDateTime &start, const QDateTime &end)
{
    return std::make_shared<NicoLivePlayerstatus>(NicoLivePlayerstatus::Data { start, end, title, {} });
}

CommentBuilder::CommentBuilder()
{
    // A fixed start, 2026-01-01T00:00:00Z, keeps tests independent of the clock unless they set a
    // date.
    m_comment.rawDate = QDateTime::fromSecsSinceEpoch(1767225600, QTimeZone::utc());
}

CommentBuilder &CommentBuilder::text(const QString &text)
{
    m_comment.comment = text;
    return *this;
}
CommentBuilder &CommentBuilder::no(quint64 no)
{
    m_comment.no = no;
    return *this;
}
CommentBuilder &CommentBuilder::date(const QDateTime &date)
{
    m_comment.rawDate = date;
    return *this;
}
CommentBuilder &CommentBuilder::dateSeconds(double s)
{
    // The cast drops any part below a millisecond: 1.2345 s becomes 1234 ms.
    m_comment.rawDate = QDateTime::fromMSecsSinceEpoch(qint64(s * 1000.0), QTimeZone::utc());
    return *this;
}
CommentBuilder &CommentBuilder::premium(qint64 premium)
{
    m_comment.premium = premium;
    return *this;
}
CommentBuilder &CommentBuilder::anonymous(bool on)
{
    m_comment.anonymous = on;
    return *this;
}
CommentBuilder &CommentBuilder::firstComment(bool on)
{
    m_comment.firstComment = on;
    return *this;
}
CommentBuilder &CommentBuilder::ng(bool on)
{
    m_comment.NG = on;
    return *this;
}
CommentBuilder &CommentBuilder::owner(bool on)
{
    m_comment.owner = on;
    return *this;
}
CommentBuilder &CommentBuilder::digest(const QString &digest)
{
    m_comment.digest = digest;
    return *this;
}
CommentBuilder &CommentBuilder::attributed(const QString &a)
{
    m_comment.attributedComment = a;
    return *this;
}
CommentBuilder &CommentBuilder::handlename(const QString &name)
{
    m_user.handlename = name;
    return *this;
}
CommentBuilder &CommentBuilder::nickname(const QString &name)
{
    m_user.nickname = name;
    return *this;
}
CommentBuilder &CommentBuilder::acquaintance(quint64 bits)
{
    m_user.acquaintance = bits;
    return *this;
}
CommentBuilder &CommentBuilder::userId(const QString &id)
{
    m_user.userId = id;
    return *this;
}
CommentBuilder &CommentBuilder::userFirstComment(qint64 no)
{
    m_userFirst = no;
    return *this;
}
CommentBuilder &CommentBuilder::status(std::shared_ptr<NicoLivePlayerstatus> s)
{
    m_status = std::move(s);
    return *this;
}

// Leaves the builder unchanged, so it can be adjusted and built again. Each call makes a new user,
// while a status set through status() is shared by all comments built with it.
std::shared_ptr<TestComment> CommentBuilder::build() const
{
    NicoLiveUser::Data user = m_user;
    // After no(12) the user's first comment is 12, whichever order the setters ran in; with
    // userFirstComment(3) as well it is 3.
    user.firstComment = m_userFirst.value_or(qint64(m_comment.no));
    return std::make_shared<TestComment>(m_comment, std::make_shared<NicoLiveUser>(user),
                                         m_status ? m_status : makeStatus());
}

} // namespace varnhold::testkit
