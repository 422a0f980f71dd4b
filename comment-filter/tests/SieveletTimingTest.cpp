// Keep-alive and reset posting on the manual clock.

#include "SieveletSettings.h"

#include "Builders.h"
#include "BuiltPlugins.h"
#include "RecordingVector.h"
#include "TestServices.h"

#include <gtest/gtest.h>

namespace varnhold {
namespace {

using testkit::Post;
using testkit::RecordingVector;

// A post as the tests compare it: seconds after the first connection start.
struct Seen {
    Post::Kind kind;
    QString text;
    double at;
    bool operator==(const Seen &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Seen &seen)
{
    return out << (seen.kind == Post::Owner ? "owner " : "vip ") << '"' << seen.text.toStdString() << "\" at "
               << seen.at;
}

class SieveletTiming : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_plugin = testkit::loadBuiltPlugin(QStringLiteral("Sievelets"), m_services.services());
        ASSERT_TRUE(m_plugin.instance);
        m_start = m_services.clock->nowSeconds();
        set(PrefKeyResetNotifyMessage, QStringLiteral("まもなくリセット"));
        set(PrefkeyResetVIPName, QStringLiteral("予告"));
        set(PrefKeyResetVIPColor, QStringLiteral("Yellow"));
    }

    void set(const QString &key, const QVariant &value) { m_services.defaults->setObject(value, key); }
    std::shared_ptr<RecordingVector> newVector() { return std::make_shared<RecordingVector>(m_services.clock); }
    VarnholdPluginProtocol &plugin() { return *m_plugin.instance; }
    void start(const std::shared_ptr<RecordingVector> &vector, bool owner = true)
    {
        plugin().startConnection(vector, testkit::makeStatus(), owner);
    }
    void comment(const std::shared_ptr<RecordingVector> &vector, bool owner = true)
    {
        plugin().processComment(vector, QStringLiteral("hi"), owner);
    }
    void advance(double seconds) { m_services.clock->advance(seconds); }
    double elapsed() const { return m_services.clock->nowSeconds() - m_start; }

    std::vector<Seen> seen(const RecordingVector &vector) const
    {
        std::vector<Seen> result;
        for (const Post &post : vector.posts())
            result.push_back({ post.kind, post.text, post.seconds - m_start });
        return result;
    }

    testkit::TestServices m_services;
    LoadedPlugin m_plugin;
    double m_start = 0;
};

const QString kNotice = QStringLiteral("まもなくリセット");
const QString kReset = QStringLiteral("/reset");
const QString kKeepalive = QStringLiteral("/keepalive");

TEST_F(SieveletTiming, ResetCycleAnnouncesThirtySecondsBefore)
{
    set(PrefKeyEnablePostKeepAlive, false);
    set(PrefKeyEnablePostReset, true);
    set(PrefKeyResetInterval, 10.0);
    auto vector = newVector();
    start(vector);
    advance(1769);

    const std::vector<Seen> expected { { Post::OwnerVIP, kNotice, 570 },
                                       { Post::Owner, kReset, 600 },
                                       { Post::OwnerVIP, kNotice, 1170 },
                                       { Post::Owner, kReset, 1200 } };
    EXPECT_EQ(seen(*vector), expected);
    const std::vector<Post> posts = vector->posts();
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts[0].name, QStringLiteral("予告"));
    EXPECT_EQ(posts[0].color, QStringLiteral("yellow"));
    EXPECT_EQ(posts[1].name, std::nullopt);
    EXPECT_EQ(posts[1].commands, std::nullopt);

    advance(1);
    EXPECT_EQ(vector->posts().size(), 5u) << "third notice at 1770 s";
}

TEST_F(SieveletTiming, ResetOffPostsNothingAndKeepsTheInterval)
{
    set(PrefKeyEnablePostKeepAlive, false);
    set(PrefKeyEnablePostReset, false);
    set(PrefKeyResetInterval, 10.0);
    auto vector = newVector();
    start(vector);
    advance(3 * 3600);
    EXPECT_TRUE(vector->posts().empty());

    // The interval kept running while off: notice and reset go out in the next tick.
    set(PrefKeyEnablePostReset, true);
    advance(1);
    const double at = elapsed();
    const std::vector<Seen> expected { { Post::OwnerVIP, kNotice, at }, { Post::Owner, kReset, at } };
    EXPECT_EQ(seen(*vector), expected);
}

TEST_F(SieveletTiming, KeepaliveAfterSilenceOnly)
{
    set(PrefKeyEnablePostKeepAlive, true);
    set(PrefKeyKeepAliveInterval, 3.0);
    auto vector = newVector();
    start(vector);
    for (int minute = 1; minute <= 5; ++minute) {
        advance(60);
        comment(vector);
    }
    EXPECT_TRUE(vector->posts().empty());

    advance(2 * 3600);
    const std::vector<Seen> expected { { Post::Owner, kKeepalive, 300 + 180 } };
    EXPECT_EQ(seen(*vector), expected);
    EXPECT_EQ(vector->posts()[0].name, std::nullopt);

    // The next comment arms it again.
    comment(vector);
    advance(180);
    EXPECT_EQ(vector->posts().size(), 2u);
}

TEST_F(SieveletTiming, KeepaliveWithoutAnyCommentFiresOnce)
{
    auto vector = newVector();
    start(vector);
    advance(3600);
    const std::vector<Seen> expected { { Post::Owner, kKeepalive, 180 } };
    EXPECT_EQ(seen(*vector), expected);
}

TEST_F(SieveletTiming, KeepaliveSettingOffPostsNothing)
{
    set(PrefKeyEnablePostKeepAlive, false);
    auto vector = newVector();
    start(vector);
    comment(vector);
    advance(3600);
    EXPECT_TRUE(vector->posts().empty());
}

TEST_F(SieveletTiming, ListenerConnectionArmsNothing)
{
    set(PrefKeyEnablePostReset, true);
    set(PrefKeyResetInterval, 1.0);
    auto vector = newVector();
    start(vector, false);
    comment(vector, false);
    EXPECT_EQ(m_services.clock->pendingCalls(), 0u);
    advance(2 * 3600);
    EXPECT_TRUE(vector->posts().empty());
}

TEST_F(SieveletTiming, NothingAfterDisconnect)
{
    set(PrefKeyEnablePostReset, true);
    set(PrefKeyResetInterval, 1.0);
    auto vector = newVector();
    start(vector);
    advance(45); // notice at 30 s, reset due at 60 s
    comment(vector);
    ASSERT_EQ(vector->posts().size(), 1u);
    plugin().disconnect();
    advance(3600);
    EXPECT_EQ(vector->posts().size(), 1u);
    EXPECT_EQ(m_services.clock->pendingCalls(), 0u) << "something is still scheduled";
}

TEST_F(SieveletTiming, SecondOwnerStartReplacesTheFirstConnectionsTimers)
{
    set(PrefKeyEnablePostReset, true);
    set(PrefKeyResetInterval, 10.0);
    auto first = newVector();
    auto second = newVector();
    start(first);
    advance(60);
    start(second);
    advance(1300 - 60);
    plugin().disconnect();
    advance(3600);

    EXPECT_TRUE(first->posts().empty());
    const std::vector<Seen> expected { { Post::Owner, kKeepalive, 240 },
                                       { Post::OwnerVIP, kNotice, 630 },
                                       { Post::Owner, kReset, 660 },
                                       { Post::OwnerVIP, kNotice, 1230 },
                                       { Post::Owner, kReset, 1260 } };
    EXPECT_EQ(seen(*second), expected);
    EXPECT_EQ(m_services.clock->pendingCalls(), 0u);
}

TEST_F(SieveletTiming, ReconnectAfterDisconnectStartsAFreshCycle)
{
    set(PrefKeyEnablePostKeepAlive, false);
    set(PrefKeyEnablePostReset, true);
    set(PrefKeyResetInterval, 10.0);
    auto first = newVector();
    start(first);
    advance(100);
    plugin().disconnect();
    auto second = newVector();
    start(second);
    advance(600);
    EXPECT_TRUE(first->posts().empty());
    const std::vector<Seen> expected { { Post::OwnerVIP, kNotice, 670 }, { Post::Owner, kReset, 700 } };
    EXPECT_EQ(seen(*second), expected);
}

} // namespace
} // namespace varnhold
