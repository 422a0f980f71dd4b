// Keep-alive and reset posting on the manual clock.

#include "SieveletSettings.h"

#include "Builders.h"
#include "BuiltPlugins.h"
#include "RecordingVector.h"
#include "TestServices.h"

#include <varnhold/foundation/ThreadRole.h>

#include <gtest/gtest.h>

#include <cmath>

namespace varnhold {
namespace {

using testkit::Post;
using testkit::RecordingVector;

// A post as the tests compare it: seconds after the first connection start.
struct Seen {
    Post::Kind kind;
    QString text;
    double at;
    // Times are compared exactly, with no tolerance, so a post that is late by a fraction of a
    // second fails a test.
    bool operator==(const Seen &) const = default;
};

// GoogleTest picks this operator up to print the expected and actual posts when a comparison
// fails.
std::ostream &operator<<(std::ostream &out, const Seen &seen)
{
    return out << (seen.kind == Post::Owner ? "owner " : "vip ") << '"' << seen.text.toStdString() << "\" at "
               << seen.at;
}

// GoogleTest builds a new fixture for each test, so settings, clock and armed timers do not carry
// over between tests. Inside one test they do, which matters where several connections or cases
// follow one another.
class SieveletTiming : public ::testing::Test {
protected:
    void SetUp() override
    {
        markCurrentThread(ThreadRole::Comment); // the test delivers the comments
        m_plugin = testkit::loadBuiltPlugin(QStringLiteral("Sievelets"), m_services.services());
        ASSERT_TRUE(m_plugin.instance);
        // Zero point for the times in Seen. A test that runs several cases moves it before each
        // one.
        m_start = m_services.clock->nowSeconds();
        set(PrefKeyResetNotifyMessage, QStringLiteral("まもなくリセット"));
        set(PrefKeyResetVIPName, QStringLiteral("予告"));
        set(PrefKeyResetVIPColor, QStringLiteral("Yellow"));
    }

    // Writes to the same defaults the plugin was loaded with, so a change in the middle of a test
    // reaches the running timers. An invalid QVariant stands for a removed setting.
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
    // Calls that fall due on the way run at their own times, not at the end: one advance over 1769
    // s still records posts at 570 and 600 s.
    void advance(double seconds) { m_services.clock->advance(seconds); }
    double elapsed() const { return m_services.clock->nowSeconds() - m_start; }

    // Leaves out the name, color and commands of a post; tests that care about those read posts()
    // directly.
    std::vector<Seen> seen(const RecordingVector &vector) const
    {
        std::vector<Seen> result;
        for (const Post &post : vector.posts())
            result.push_back({ post.kind, post.text, post.seconds - m_start });
        return result;
    }

    // Declared before m_plugin so that it is destroyed after it: the plugin uses these services
    // until it is gone.
    testkit::TestServices m_services;
    LoadedPlugin m_plugin;
    double m_start = 0;
};

// Must stay equal to the text that SetUp stores under PrefKeyResetNotifyMessage, or the
// comparisons of notices fail.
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
    // Stops one second short of the third notice: the third reset is due at 1800 s, its notice at
    // 1800 - 30 = 1770 s.
    advance(1769);

    const std::vector<Seen> expected { { Post::OwnerVIP, kNotice, 570 },
                                       { Post::Owner, kReset, 600 },
                                       { Post::OwnerVIP, kNotice, 1170 },
                                       { Post::Owner, kReset, 1200 } };
    EXPECT_EQ(seen(*vector), expected);
    const std::vector<Post> posts = vector->posts();
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts[0].name, QStringLiteral("予告"));
    // SetUp stores "Yellow"; the post carries it in lower case, while the name goes out unchanged.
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
    // Three hours are 18 intervals of ten minutes, yet a single notice and a single "/reset"
    // follow. Missed cycles are not made up one by one.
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
    // Comments at 60, 120, up to 300 s each restart the three-minute wait, so the silence never
    // lasts longer than 60 s.
    for (int minute = 1; minute <= 5; ++minute) {
        advance(60);
        comment(vector);
    }
    EXPECT_TRUE(vector->posts().empty());

    advance(2 * 3600);
    // The wait counts from the last comment, at 300 s. The keep-alive post does not arm a new one,
    // so two hours of silence bring just this one.
    const std::vector<Seen> expected { { Post::Owner, kKeepalive, 300 + 180 } };
    EXPECT_EQ(seen(*vector), expected);
    EXPECT_EQ(vector->posts()[0].name, std::nullopt);

    // The next comment arms it again.
    comment(vector);
    // Exactly 180 s is enough; the end of the wait is inclusive.
    advance(180);
    EXPECT_EQ(vector->posts().size(), 2u);
}

// The start of the connection begins the wait by itself. No setting is changed here, so the test
// also pins the bundle's defaults: keep-alive on after 3 minutes and reset off, since a 30-minute
// reset would add a notice at 1770 s.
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
    // Checked before the clock moves: a listener connection must schedule nothing at all, which is
    // stricter than timers that fire and then decide not to post.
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
    // Arms a keep-alive as well, so the disconnect has two waits to end: this one, due at 225 s,
    // and the reset due at 60 s.
    comment(vector);
    ASSERT_EQ(vector->posts().size(), 1u);
    plugin().disconnect();
    advance(3600);
    EXPECT_EQ(vector->posts().size(), 1u);
    EXPECT_EQ(m_services.clock->pendingCalls(), 0u) << "something is still scheduled";
}

// The second start comes without a disconnect. All later times count from it: keep-alive at 60 +
// 180 = 240 s, notice at 60 + 570 = 630 s, reset at 660 s. The first connection, whose keep-alive
// would have been due at 180 s, gets nothing.
TEST_F(SieveletTiming, SecondOwnerStartReplacesTheFirstConnectionsTimers)
{
    set(PrefKeyEnablePostReset, true);
    set(PrefKeyResetInterval, 10.0);
    auto first = newVector();
    auto second = newVector();
    start(first);
    advance(60);
    start(second);
    // Brings the clock to 1300 s, after the second reset at 1260 s and well before the third
    // notice at 1830 s.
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
    // Ends at 700 s, the very second of the reset. Had the old cycle gone on, notice and reset
    // would have come at 570 and 600 s instead of 670 and 700 s.
    advance(600);
    EXPECT_TRUE(first->posts().empty());
    const std::vector<Seen> expected { { Post::OwnerVIP, kNotice, 670 }, { Post::Owner, kReset, 700 } };
    EXPECT_EQ(seen(*second), expected);
}

TEST_F(SieveletTiming, KeepaliveOffArmsNothingAndSwitchingOnArmsTheRunningWait)
{
    set(PrefKeyEnablePostKeepAlive, false);
    set(PrefKeyKeepAliveInterval, 3.0);
    auto vector = newVector();
    start(vector);
    // With the switch off a comment only renews the silence; it must not leave a call on the
    // clock, however many arrive.
    for (int i = 0; i < 1000; ++i)
        comment(vector);
    m_services.clock->runDue(); // the reset tick's first look
    EXPECT_EQ(m_services.clock->pendingCalls(), 0u) << "reset is off as well: nothing needs the clock";

    // Switched on a minute into the silence: "/keepalive" when the silence reaches 3 minutes.
    advance(60);
    set(PrefKeyEnablePostKeepAlive, true);
    // Read straight after the change, with no advance between: the switch itself arms the wait,
    // not some later tick.
    EXPECT_EQ(m_services.clock->pendingCalls(), 1u);
    advance(3600);
    // The minute spent with the switch off counts towards the silence. A wait begun at the switch
    // would have posted at 60 + 180 = 240 s.
    const std::vector<Seen> expected { { Post::Owner, kKeepalive, 180 } };
    EXPECT_EQ(seen(*vector), expected);

    // Off and on again after the wait has ended: nothing until the next comment.
    set(PrefKeyEnablePostKeepAlive, false);
    comment(vector);
    // 200 s is longer than the three-minute wait, so the silence has already run out when the
    // switch goes back on.
    advance(200);
    set(PrefKeyEnablePostKeepAlive, true);
    advance(3600);
    EXPECT_EQ(vector->posts().size(), 1u);

    // Switched off while armed: the timer runs out and posts nothing.
    comment(vector);
    set(PrefKeyEnablePostKeepAlive, false);
    advance(3600);
    EXPECT_EQ(vector->posts().size(), 1u);

    // A wait of a connection that has ended is not armed by switching on.
    comment(vector);
    // Ends the connection while its silence is still running, so the switch below finds an
    // unfinished wait that no longer has a connection.
    plugin().disconnect();
    set(PrefKeyEnablePostKeepAlive, true);
    EXPECT_EQ(m_services.clock->pendingCalls(), 0u);
}

TEST_F(SieveletTiming, OnlyTheLastKeepaliveOfABusyBroadcastWaits)
{
    set(PrefKeyEnablePostKeepAlive, true);
    set(PrefKeyEnablePostReset, true);
    auto vector = newVector();
    start(vector);
    for (int i = 0; i < 1000; ++i)
        comment(vector);
    // A comment replaces the pending keep-alive call instead of adding one. Without that a busy
    // broadcast would pile up a thousand calls.
    EXPECT_EQ(m_services.clock->pendingCalls(), 2u) << "one keep-alive and the reset tick";
}

// Numbers below 1, zero and negative ones included, count as one minute. Values that are not
// numbers, among them a boolean, a list and NaN, fall back to the bundle's defaults.
TEST_F(SieveletTiming, IntervalsBelowAMinuteOrNotNumbersAreMadeHarmless)
{
    // The bundle's defaults: keep-alive 3 minutes, reset 30.
    struct Case {
        const char *what;
        QVariant keepalive;
        QVariant reset;
        std::vector<Seen> posts; // a comment at 0 s, then silence
    };
    // Each case runs an hour, to the end of a reset cycle.
    const auto minuteCycles = [](double keepaliveAt) {
        std::vector<Seen> posts;
        for (double at = 30; at < 3600; at += 60) {
            posts.push_back({ Post::OwnerVIP, kNotice, at });
            // The upper bound is inclusive because a keep-alive in the same second as a reset
            // comes first. For keepaliveAt = 60 the first round, at = 30, matches and puts it
            // before the reset at 60 s.
            if (keepaliveAt > at && keepaliveAt <= at + 30)
                posts.push_back({ Post::Owner, kKeepalive, keepaliveAt });
            posts.push_back({ Post::Owner, kReset, at + 30 });
        }
        return posts;
    };
    const std::vector<Seen> defaultCycle { { Post::Owner, kKeepalive, 180 },
                                           { Post::OwnerVIP, kNotice, 1770 },
                                           { Post::Owner, kReset, 1800 },
                                           { Post::OwnerVIP, kNotice, 3570 },
                                           { Post::Owner, kReset, 3600 } };
    const Case cases[] = {
        { "zero", 0, 0, minuteCycles(60) },
        { "negative", -5, -0.5, minuteCycles(60) },
        { "half a minute", 0.5, 0.5, minuteCycles(60) },
        { "below the smallest float", 1e-300, 1e-300, minuteCycles(60) },
        { "a word", QStringLiteral("ten"), QStringLiteral("ten"), defaultCycle },
        { "a switch", true, true, defaultCycle },
        { "a list", QVariantList { 1 }, QVariantList { 1 }, defaultCycle },
        { "not a number", std::nan(""), std::nan(""), defaultCycle },
        { "a number written as text", QStringLiteral(" 3 "), QStringLiteral("30"), defaultCycle },
        { "the shortest allowed", 1, 1, minuteCycles(60) },
        { "removed: the defaults", QVariant(), QVariant(), defaultCycle },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        set(PrefKeyEnablePostKeepAlive, true);
        set(PrefKeyKeepAliveInterval, c.keepalive);
        set(PrefKeyEnablePostReset, true);
        set(PrefKeyResetInterval, c.reset);
        // The clock runs on from case to case, so the zero point moves along and every case can
        // state its times from 0.
        m_start = m_services.clock->nowSeconds();
        auto vector = newVector();
        start(vector);
        comment(vector);
        advance(3600);
        // Ends this case's timers before the next case changes the settings; otherwise those
        // changes would act on a connection that is still live.
        plugin().disconnect();
        EXPECT_EQ(seen(*vector), c.posts);
    }
}

TEST_F(SieveletTiming, AChangedIntervalIsSeenAtTheNextTick)
{
    set(PrefKeyEnablePostKeepAlive, false);
    set(PrefKeyEnablePostReset, true);
    set(PrefKeyResetInterval, 30.0);
    auto vector = newVector();
    start(vector);
    advance(900);
    EXPECT_TRUE(vector->posts().empty());
    // 15 minutes in, the interval becomes 10: notice and "/reset" in the next tick.
    set(PrefKeyResetInterval, 10.0);
    // At 900 s the new ten-minute interval has already passed, so notice and reset both go out at
    // 901 s. The next cycle counts from that reset, not from the missed 600 s: notice at 901 + 570
    // = 1471 s, reset at 901 + 600 = 1501 s.
    advance(601);
    const std::vector<Seen> expected { { Post::OwnerVIP, kNotice, 901 },
                                       { Post::Owner, kReset, 901 },
                                       { Post::OwnerVIP, kNotice, 1471 },
                                       { Post::Owner, kReset, 1501 } };
    EXPECT_EQ(seen(*vector), expected);

    // Lengthened between the notice and "/reset": "/reset" waits for the new interval.
    advance(579); // the notice at 2071
    ASSERT_EQ(vector->posts().size(), 5u);
    set(PrefKeyResetInterval, 20.0);
    // Runs to 2780 s, past the reset at 2701 s. Only one post is added: the cycle has had its
    // notice at 2071 s, so none is repeated at 2671 s, 30 s before the new end.
    advance(700);
    ASSERT_EQ(vector->posts().size(), 6u);
    EXPECT_EQ(seen(*vector).back(), (Seen { Post::Owner, kReset, 1501 + 1200 }));
}

TEST_F(SieveletTiming, AYearOfResetCycles)
{
    set(PrefKeyEnablePostKeepAlive, false);
    set(PrefKeyEnablePostReset, true);
    set(PrefKeyResetInterval, 10.0);
    auto vector = newVector();
    start(vector);
    advance(365.0 * 86400);
    const std::vector<Post> posts = vector->posts();
    // Six cycles an hour make 52,560 a year, with two posts each: 105,120.
    ASSERT_EQ(posts.size(), 2u * 6 * 24 * 365);
    const double last = 365.0 * 86400;
    // The last reset falls on the exact final second, so ticks that come late by even a little and
    // add up over the cycles would show here.
    EXPECT_EQ(seen(*vector).back(), (Seen { Post::Owner, kReset, last }));
    EXPECT_EQ(seen(*vector)[posts.size() - 2], (Seen { Post::OwnerVIP, kNotice, last - 30 }));
}

} // namespace
} // namespace varnhold
