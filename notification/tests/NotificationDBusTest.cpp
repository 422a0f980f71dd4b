// Desktop notifications on a private session bus, as our capture service receives them.

#include "Application.h"
#include "BuiltPlugins.h"
#include "DBusSession.h"
#include "NotificationCapture.h"
#include "ScopedEnvironment.h"
#include "TemporaryProfile.h"

#include <varnhold/notify/NotificationPoster.h>

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace varnhold {
namespace {

using namespace varnhold::testkit;
using namespace std::chrono_literals;

// Encodes in memory. The buffer writes straight into bytes, which is declared first and so
// outlives it. A failed save fails the test but still returns whatever was written.
QByteArray tiff(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "TIFF"));
    return bytes;
}

// googletest builds a new fixture for each test, so each gets its own bus and no notification ids
// carry over. The bus is a member and therefore outlives the captures and posters that are locals
// of the test bodies.
class NotificationBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        QString error;
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs without
        // its bus.
        ASSERT_TRUE(bus.start(&error)) << error.toStdString();
    }
    DBusSession bus;
};

TEST_F(NotificationBus, SevenInputsArriveAsTheProtocolDefinesThem)
{
    NotificationCapture capture;
    QString error;
    ASSERT_TRUE(capture.start(bus.address(), &error)) << error.toStdString();
    auto poster = makeDBusNotificationPoster();

    // Width and height differ, and the two marked pixels sit in opposite corners, so swapped
    // dimensions, a wrong row offset or exchanged red and blue all show up in the checks below.
    QImage icon(3, 2, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    icon.setPixelColor(0, 0, QColor(255, 0, 0));
    icon.setPixelColor(2, 1, QColor(0, 0, 255, 128));
    struct Case {
        const char *name;
        int priority;
        bool sticky;
        bool withIcon;
        uchar urgency;
        int expire;
    };
    // Priorities below zero become urgency 0 (low), zero becomes 1 (normal) and above zero 2
    // (critical), so 5 is held at 2. Sticky gives an expiry of 0, which means never; otherwise -1
    // leaves it to the service.
    const Case cases[] = {
        { "New commer message", 0, false, true, 1, -1 },
        { "Comment content", -2, false, false, 0, -1 },
        { "Time left", 1, true, false, 2, 0 },
        { "Comment content", 5, false, false, 2, -1 },
    };
    for (const Case &c : cases)
        poster->notifyWithTitle(QStringLiteral("雑談"), QStringLiteral("初見です"), QString::fromLatin1(c.name),
                                c.withIcon ? std::optional<QByteArray>(tiff(icon)) : std::nullopt, c.priority, c.sticky,
                                {});
    const auto calls = capture.waitForCalls(std::size(cases));
    // Must be fatal, since the checks below index calls by position.
    ASSERT_EQ(calls.size(), std::size(cases));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        const NotifyCall &call = calls[i];
        EXPECT_EQ(call.appName, QStringLiteral("Varnhold"));
        EXPECT_EQ(call.summary, QStringLiteral("雑談"));
        EXPECT_EQ(call.body, QStringLiteral("初見です"));
        EXPECT_EQ(call.name, QString::fromLatin1(cases[i].name));
        EXPECT_EQ(call.urgency, cases[i].urgency);
        EXPECT_EQ(call.expireTimeout, cases[i].expire);
        EXPECT_EQ(call.image.has_value(), cases[i].withIcon);
        EXPECT_TRUE(call.actions.isEmpty());
    }
    // The second "Comment content" replaces the first; other names never replace.
    EXPECT_EQ(calls[0].replacesId, 0u);
    EXPECT_EQ(calls[1].replacesId, 0u);
    EXPECT_EQ(calls[2].replacesId, 0u);
    // This id is the service's answer to the second post, so the poster has to have it before it
    // can send the fourth.
    EXPECT_EQ(calls[3].replacesId, calls[1].id);

    ASSERT_TRUE(calls[0].image);
    const NotificationImage &image = *calls[0].image;
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_TRUE(image.hasAlpha);
    EXPECT_EQ(image.bitsPerSample, 8);
    EXPECT_EQ(image.channels, 4);
    // Guards the raw reads below: two full rows, each rowstride bytes long.
    ASSERT_EQ(image.data.size(), image.rowstride * 2);
    auto pixel = [&](int x, int y) {
        // Steps by rowstride because rows may be padded: with 12 bytes a row, pixel (2, 1) starts
        // at 12 + 8 = 20. The cast to uchar keeps 255 from reading as -1 where char is signed.
        const auto *p = reinterpret_cast<const uchar *>(image.data.constData()) + y * image.rowstride + x * 4;
        return std::array<int, 4> { p[0], p[1], p[2], p[3] };
    };
    EXPECT_EQ(pixel(0, 0), (std::array<int, 4> { 255, 0, 0, 255 }));
    // Only alpha is checked, as a fully transparent pixel has no visible colour.
    EXPECT_EQ(pixel(1, 0)[3], 0);
    // Blue stays 255 beside an alpha of 128: the colours are sent unmultiplied. Premultiplied data
    // would give about 128 here.
    EXPECT_EQ(pixel(2, 1)[2], 255);
    EXPECT_EQ(pixel(2, 1)[3], 128);
}

TEST_F(NotificationBus, AServiceThatNeverAnswersHoldsUpNoCaller)
{
    NotificationCapture capture;
    capture.setAnswering(false);
    QString error;
    ASSERT_TRUE(capture.start(bus.address(), &error)) << error.toStdString();
    auto poster = makeDBusNotificationPoster();
    const auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i)
        poster->notifyWithTitle(QStringLiteral("t"), QStringLiteral("d"), QStringLiteral("Time left"), std::nullopt, 1,
                                false, {});
    // One limit for all twenty posts, so a post that waited for its answer would break it.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
    EXPECT_EQ(capture.waitForCalls(20).size(), 20u);
    // Closing waits for the answers no longer than the call timeout.
    poster.reset();
    // Still measured from before the first post, so the limit covers posting, waiting for the
    // calls and closing.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 8s);
}

// `varnhold play` records each notification and, with a session bus, posts it there too;
// without a service it says so once and carries on.
TEST_F(NotificationBus, PlayPostsForRealAndWarnsOnceWithoutAService)
{
    TemporaryProfile profile;
    // The switch is set before the program starts, and both comments raise the same event, which
    // is what lets the second banner replace the first.
    const QString script
        = writeScript(profile.root(), QStringLiteral("s.jsonl"),
                      { QStringLiteral(R"({"defaults": {"NotifyBannerEveryCommentAtOwner": true}})"),
                        QStringLiteral(R"({"start": {"owner": true, "program": {"title": "雑談"}}})"),
                        QStringLiteral(R"({"comment": {"no": 1, "text": "一", "user": {"handlename": "たろう"}}})"),
                        QStringLiteral(R"({"comment": {"no": 2, "text": "二", "user": {"handlename": "はなこ"}}})") });
    const QString plugins = pluginFolderWith(profile.root(), { QStringLiteral("Notification") });

    // Nothing takes notifications on the bus yet, so this run has to come before the capture
    // starts. Both posts are recorded, but the warning appears once.
    const ProgramRun silent = playScript(script, plugins, { QStringLiteral("--audio"), QStringLiteral("null") });
    ASSERT_EQ(silent.exitCode, 0) << silent.err.toStdString();
    EXPECT_EQ(silent.out.count("\"event\":\"notification\""), 2);
    EXPECT_EQ(silent.err.count("desktop notification dropped"), 1) << silent.err.toStdString();

    NotificationCapture capture;
    QString error;
    ASSERT_TRUE(capture.start(bus.address(), &error)) << error.toStdString();
    const ProgramRun posted = playScript(script, plugins, { QStringLiteral("--audio"), QStringLiteral("null") });
    ASSERT_EQ(posted.exitCode, 0) << posted.err.toStdString();
    EXPECT_EQ(posted.err.count("desktop notification dropped"), 0) << posted.err.toStdString();
    const auto calls = capture.waitForCalls(2);
    // Exactly two: nothing from the silent run is delivered late.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].summary, QStringLiteral("たろう"));
    EXPECT_EQ(calls[1].body, QStringLiteral("二"));
    EXPECT_EQ(calls[1].replacesId, calls[0].id);
}

// Uses no fixture, because the fixture would start a bus. The variable is unset before the poster
// is made and restored only after it is gone. A hundred posts and the closing share two seconds,
// 20 ms a post, which leaves no room for a connection wait on each.
TEST(NotificationPoster, WithoutABusAPostIsDroppedAtOnce)
{
    ensureApplication();
    ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    auto poster = makeDBusNotificationPoster();
    const auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i)
        poster->notifyWithTitle(QStringLiteral("t"), QStringLiteral("d"), QStringLiteral("n"), std::nullopt, 0, false,
                                {});
    poster.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
}

} // namespace
} // namespace varnhold
