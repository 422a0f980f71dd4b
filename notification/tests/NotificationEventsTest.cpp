// The events on the manual clock: what is posted and played, in which order, at which second.

#include "NotificationSettings.h"

#include "Builders.h"
#include "BuiltPlugins.h"
#include "RecordingNotificationPoster.h"
#include "TestServices.h"

#include <varnhold/audio/SoundPlayerFactory.h>
#include <varnhold/foundation/Bundle.h>
#include <varnhold/ui/MenuItem.h>

#include <QBuffer>
#include <QImageReader>

#include <varnhold/PluginSkeleton.h>

#include <gtest/gtest.h>

namespace varnhold {
namespace {

using namespace varnhold::testkit;

// The only folder the sound factory gets. The log shows sounds by bare name, such as "bell",
// without folder or extension.
const QString kSystemSounds = QStringLiteral("/usr/share/sounds/freedesktop/stereo");

// Every channel key of one event row, owner and listener.
QStringList channelKeys(const QString &row, const QString &who)
{
    // FirstComment and Owner give NotifyBannerFirstCommentAtOwner and
    // NotifySoundFirstCommentAtOwner. The result must match the texts in NotificationSettings.cpp,
    // or a test would switch a key the plug-in does not read.
    return { QStringLiteral("NotifyBanner%1At%2").arg(row, who), QStringLiteral("NotifySound%1At%2").arg(row, who) };
}

// The event part of the switch keys. SetUp turns off just the rows named here, so an event added
// to the plug-in has to be added here too, or its default could put extra lines into the logs.
const QStringList kRows {
    QStringLiteral("FirstComment"), QStringLiteral("EveryComment"), QStringLiteral("NGComment"),
    QStringLiteral("UserDefined"),  QStringLiteral("Remain3min"),   QStringLiteral("Remain1min")
};

// Loads the built plug-in against a manual clock and recording services. Posts and sounds both end
// up in one log, each stamped with its second, so a test can compare order and time in a single
// check. A test drives it by setting switches, calling start(), then sending comments or advancing
// the clock.
class NotificationEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        sounds->setSoundFolders({ kSystemSounds });
        // The hooks write to this fixture's log, so the order of banners and sounds is the order
        // in which the plug-in asked for them. A sound without a name is logged as "?".
        sounds->onStart = [this](const std::optional<QString> &, double, double, const std::optional<QString> &name) {
            note(QStringLiteral("sound ") + name.value_or(QStringLiteral("?")));
        };
        poster->onPost = [this](const NotificationPost &post) {
            note(QStringLiteral("notification %1 | %2 | p%3").arg(post.name, post.title).arg(post.priority));
        };
        // The recorders have to be in place before test.services() is handed to the plug-in on the
        // next lines.
        test.extra.sounds = sounds;
        test.extra.notifications = poster;
        plugin = loadBuiltPlugin(QStringLiteral("Notification"), test.services());
        ASSERT_TRUE(plugin.instance);
        // Every switch off, so each test turns on what it looks at.
        for (const QString &row : kRows) {
            for (const QString &who : { QStringLiteral("Owner"), QStringLiteral("Listener") }) {
                // Only the switches are written. The sound names keep their defaults, which is
                // where names such as "message" and "bell" in the expected logs come from.
                for (const QString &key : channelKeys(row, who))
                    test.defaults->setBool(false, key);
            }
        }
    }

    void note(const QString &what)
    {
        // Whole seconds since the clock's start; the division drops fractions, so an event at 1.9
        // s is logged as 1.
        const qint64 seconds = (test.clock->nowNanos() - ManualClock::kDefaultStartNanos) / kNanosPerSecond;
        log.append(QStringLiteral("%1 %2").arg(seconds).arg(what));
    }
    void on(const QString &row, const QString &who = QStringLiteral("Owner"))
    {
        // Turns on banner and sound together. Tests that want one channel set its key directly.
        for (const QString &key : channelKeys(row, who))
            test.defaults->setBool(true, key);
    }
    // A program that started at the clock's start and ends `length` seconds later.
    std::shared_ptr<NicoLivePlayerstatus> program(double length = 1800, const QImage &thumbnail = {})
    {
        // Taken from the clock's fixed start, not from its present time. After an advance of 100
        // s, a new program is therefore one that has already run for 100 s, which is how tests
        // connect late.
        const QDateTime start = Clock::fromNanos(ManualClock::kDefaultStartNanos);
        return std::make_shared<NicoLivePlayerstatus>(NicoLivePlayerstatus::Data {
            start, start.addMSecs(qint64(length * 1000)), QStringLiteral("雑談"), thumbnail });
    }
    void start(const std::shared_ptr<NicoLivePlayerstatus> &status, bool owner = true)
    {
        // Kept so that comment() can attach the same program; start() therefore has to come before
        // the first comment.
        currentStatus = status;
        plugin.instance->startConnection(nullptr, status, owner);
    }
    void comment(CommentBuilder builder, bool owner = true)
    {
        // The owner flag is passed with each comment and is not remembered from start(), so a test
        // of a listener connection has to give it in both calls.
        plugin.instance->processCommentWithClass(nullptr, builder.status(currentStatus).build(), owner);
    }
    void toggleMenu() { plugin.instance->pluginMenuItem()->perform(); }

    // Holds the manual clock and the defaults; assigning a new one resets both. The plugin member
    // is declared after the services it uses, so it is destroyed before them.
    TestServices test;
    std::shared_ptr<SoundPlayerFactory> sounds = makeNullSoundPlayerFactory();
    std::shared_ptr<RecordingNotificationPoster> poster = std::make_shared<RecordingNotificationPoster>();
    LoadedPlugin plugin;
    std::shared_ptr<NicoLivePlayerstatus> currentStatus;
    QStringList log;
};

// An ordinary comment, neither first nor NG; tests add those flags to the returned builder. The
// handle name is what the comment banner shows as its title.
CommentBuilder listenerComment(quint64 no)
{
    return CommentBuilder().no(no).text(QStringLiteral("こんばんは")).handlename(QStringLiteral("たろう"));
}

TEST_F(NotificationEvents, FirstCommentWithEveryChannelOnInOrderWithItsContents)
{
    // The time rows are on too but stay silent, because the clock never moves in this test.
    for (const QString &row : kRows)
        on(row);
    QImage thumbnail(4, 3, QImage::Format_RGB32);
    thumbnail.fill(Qt::red);
    start(program(1800, thumbnail));
    comment(listenerComment(1).firstComment().nickname(QStringLiteral("たろう")));

    // Each event posts its banner before its sound, and the first-comment event comes before the
    // every-comment event. The first banner is titled with the program and describes the user; the
    // second is titled with the user and holds the text.
    EXPECT_EQ(log.join(QLatin1Char('\n')).toStdString(),
              "0 notification New commer message | 雑談 | p0\n"
              "0 sound message-new-instant\n"
              "0 notification Comment content | たろう | p0\n"
              "0 sound message");
    const auto posts = poster->posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].description, QStringLiteral("たろう"));
    EXPECT_EQ(posts[1].description, QStringLiteral("こんばんは"));
    EXPECT_FALSE(posts[0].sticky);
    // The program's thumbnail goes as TIFF; the user has none, so no icon.
    ASSERT_TRUE(posts[0].iconData);
    // A copy, because QBuffer needs a byte array it may modify. The reader gets no format hint, so
    // the format it reports comes from the bytes themselves.
    QByteArray tiff = *posts[0].iconData;
    QBuffer buffer(&tiff);
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), QByteArray("tiff"));
    EXPECT_EQ(reader.read().size(), QSize(4, 3));
    EXPECT_FALSE(posts[1].iconData);
}

TEST_F(NotificationEvents, OwnerFlagReadsOnlyItsOwnKeys)
{
    struct Case {
        const char *keysOf;
        bool ownerConnection;
        bool announced;
    };
    // Both key sets against both connection kinds: only a match announces, so neither kind falls
    // back on the other's keys.
    const Case cases[] = {
        { "Owner", true, true },
        { "Owner", false, false },
        { "Listener", false, true },
        { "Listener", true, false },
    };
    quint64 no = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.keysOf) + (c.ownerConnection ? " keys, owner connection" : " keys, listener"));
        // Each case starts over with a new clock, new defaults and a newly loaded plug-in. Sounds
        // and poster are kept, and the log has to be cleared by hand.
        test = TestServices();
        SetUp();
        log.clear();
        for (const QString &row : kRows)
            on(row, QString::fromLatin1(c.keysOf));
        test.defaults->setDouble(1.0, PrefKeyNotifyUserDefinedTimeValue);
        start(program(), c.ownerConnection);
        comment(listenerComment(no++).firstComment().ng(), c.ownerConnection);
        // Runs the whole program: the user-defined mark falls at 60, the others at 1620 and 1740.
        // Their repeats come a frame later and stay out of the count.
        test.clock->advance(1800);
        // First, NG, every comment, user-defined, 3 and 1 minute: a notification and a sound each.
        EXPECT_EQ(log.size(), c.announced ? 12 : 0) << log.join(QLatin1Char('\n')).toStdString();
        plugin.instance->disconnect();
    }
}

TEST_F(NotificationEvents, MenuSwitchGovernsCommentEventsOnly)
{
    for (const QString &row : kRows)
        on(row);
    test.defaults->setDouble(1.0, PrefKeyNotifyUserDefinedTimeValue);
    toggleMenu();
    EXPECT_EQ(plugin.instance->pluginMenuItem()->state(), MenuItem::Off);
    start(program(300));
    comment(listenerComment(1).firstComment().ng());
    test.clock->advance(300);
    // The first comment is also NG, yet leaves no line while the switch is off. In a program of
    // 300 s the marks fall at 60 for the user's minute, 300 - 180 = 120 and 300 - 60 = 240.
    EXPECT_EQ(log.join(QLatin1Char('\n')).toStdString(),
              "60 notification Time left | 雑談 | p1\n60 sound dialog-information\n"
              "120 notification Time left | 雑談 | p1\n120 sound bell\n"
              "240 notification Time left | 雑談 | p1\n240 sound alarm-clock-elapsed");

    log.clear();
    toggleMenu();
    EXPECT_EQ(plugin.instance->pluginMenuItem()->state(), MenuItem::On);
    // The switch acts on the running connection without a new start. This comment is neither first
    // nor NG, so only one event answers although all rows are on.
    comment(listenerComment(2));
    EXPECT_EQ(log.join(QLatin1Char('\n')).toStdString(),
              "300 notification Comment content | たろう | p0\n300 sound message");
}

TEST_F(NotificationEvents, UserDefinedTimeFiresAtItsSecondOnceOrNever)
{
    struct Case {
        float minutes;
        double connectAfter; // seconds after the program's start
        QString expected;
    };
    // The time counts from the program's start, not from the connection: 2 minutes with a
    // connection at 100 fires at 120, just 20 s later. Zero turns the mark off, and connecting at
    // exactly the mark's second, 90, already counts as too late. The fractions used are exact in
    // single precision.
    const Case cases[] = {
        { 1.5f, 0, QStringLiteral("90 notification Time left | 雑談 | p1") },
        { 0.25f, 0, QStringLiteral("15 notification Time left | 雑談 | p1") },
        { 0.0f, 0, QString() },
        // Connecting after the time has passed announces nothing late.
        { 1.5f, 90, QString() },
        { 1.5f, 120, QString() },
        { 2.0f, 100, QStringLiteral("120 notification Time left | 雑談 | p1") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.minutes << " min, connected at +" << c.connectAfter << " s");
        test = TestServices();
        SetUp();
        log.clear();
        test.defaults->setBool(true, PrefKeyNotifyBannerUserDefinedAtOwner);
        test.defaults->setDouble(c.minutes, PrefKeyNotifyUserDefinedTimeValue);
        // Has to come before start(), so that the plug-in finds the program already running when
        // it connects.
        test.clock->advance(c.connectAfter);
        start(program(7200));
        // Runs far past each mark, so a timer that repeated would add lines.
        test.clock->advance(3600);
        EXPECT_EQ(log.join(QLatin1Char('\n')), c.expected);
    }
}

TEST_F(NotificationEvents, RemainingTimeMarksByProgramLengthAndAgainEachFrame)
{
    struct Case {
        double length;
        QStringList expected;
    };
    // A mark needs time left before it: at 60 s the one-minute mark would fall on second 0 and is
    // dropped, at 61 s it falls on 1. At 180 s the same happens to the three-minute mark. A mark
    // that does fire comes again 1800 s later, so 1 is followed by 1801; a dropped one has no
    // repeat either.
    const Case cases[] = {
        { 59, {} },
        { 60, {} },
        { 61, { QStringLiteral("1 sound alarm-clock-elapsed"), QStringLiteral("1801 sound alarm-clock-elapsed") } },
        { 180, { QStringLiteral("120 sound alarm-clock-elapsed"), QStringLiteral("1920 sound alarm-clock-elapsed") } },
        { 1800,
          { QStringLiteral("1620 sound bell"), QStringLiteral("1740 sound alarm-clock-elapsed"),
            QStringLiteral("3420 sound bell"), QStringLiteral("3540 sound alarm-clock-elapsed") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "program of " << c.length << " s");
        test = TestServices();
        SetUp();
        log.clear();
        test.defaults->setBool(true, PrefKeyNotifySoundRemain3minAtOwner);
        test.defaults->setBool(true, PrefKeyNotifySoundRemain1minAtOwner);
        start(program(c.length));
        test.clock->advance(3600);
        EXPECT_EQ(log, c.expected);
    }
}

// A 30-minute program extended frame by frame to five hours: every mark at its second.
TEST_F(NotificationEvents, FiveHoursOfFramesGiveEachMarkAtItsSecond)
{
    test.defaults->setBool(true, PrefKeyNotifySoundRemain3minAtOwner);
    test.defaults->setBool(true, PrefKeyNotifySoundRemain1minAtOwner);
    start(program(1800));
    // The end is never moved here: the marks repeat from the one start. Ten frames of 1800 s make
    // the five hours, and the last mark, 9 * 1800 + 1740 = 17940, still lies inside them.
    test.clock->advance(5 * 3600);
    QStringList expected;
    for (int frame = 0; frame < 10; ++frame) {
        expected.append(QStringLiteral("%1 sound bell").arg(frame * 1800 + 1620));
        expected.append(QStringLiteral("%1 sound alarm-clock-elapsed").arg(frame * 1800 + 1740));
    }
    EXPECT_EQ(log, expected);
}

// The service moves the end while the program runs: the marks count down to the new end,
// none to the old one.
TEST_F(NotificationEvents, MarksFollowTheEndTheServiceMoves)
{
    struct Case {
        double movedAt;
        double newLength;
        QStringList expected;
    };
    // Moved at 1000, both marks go to the new end: 2400 - 180 = 2220 and 2400 - 60 = 2340. Moved
    // at 1700, the old three-minute mark has sounded at 1620 and sounds again for the new end,
    // while the old 1740 stays silent. Moved at 1100 to 1200, the three-minute mark would lie at
    // 1020, already past, and is skipped.
    const Case cases[] = {
        { 1000, 2400, { QStringLiteral("2220 sound bell"), QStringLiteral("2340 sound alarm-clock-elapsed") } },
        { 1700,
          2400,
          { QStringLiteral("1620 sound bell"), QStringLiteral("2220 sound bell"),
            QStringLiteral("2340 sound alarm-clock-elapsed") } },
        { 1100, 1200, { QStringLiteral("1140 sound alarm-clock-elapsed") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "moved at " << c.movedAt << " s to " << c.newLength << " s");
        test = TestServices();
        SetUp();
        log.clear();
        test.defaults->setBool(true, PrefKeyNotifySoundRemain3minAtOwner);
        test.defaults->setBool(true, PrefKeyNotifySoundRemain1minAtOwner);
        const auto status = program(1800);
        start(status);
        test.clock->advance(c.movedAt);
        // Changes the very object the plug-in was started with, then reports the change. The order
        // matters: the plug-in must find the new end when it is told.
        status->setTimes(status->startTime(), status->startTime().addMSecs(qint64(c.newLength * 1000)));
        plugin.instance->programStatusChanged(status, true);
        // Brings the clock to 2400 in each case. The earliest repeat, 1140 + 1800 = 2940, is still
        // ahead.
        test.clock->advance(2400 - c.movedAt); // before the frames' repeats
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(NotificationEvents, MarksCarryTheirTextsAndUrgentPriority)
{
    on(QStringLiteral("Remain3min"));
    on(QStringLiteral("Remain1min"));
    start(program(600));
    test.clock->advance(600);
    const auto posts = poster->posts();
    ASSERT_EQ(posts.size(), 2u);
    const QString table = QStringLiteral("NotificationPreference");
    // The expected texts come from the plug-in's own bundle, so the test holds in any language.
    EXPECT_EQ(posts[0].description, plugin.bundle->localizedString(QStringLiteral("Remain3Minute"), {}, table));
    EXPECT_EQ(posts[1].description, plugin.bundle->localizedString(QStringLiteral("Remain1Minute"), {}, table));
    // Catches a lookup that returns the key itself, which would satisfy both comparisons above.
    EXPECT_NE(posts[0].description, QStringLiteral("Remain3Minute"));
    EXPECT_EQ(posts[1].priority, 1);
}

TEST_F(NotificationEvents, AfterDisconnectOnlyThePendingUserDefinedMarkFires)
{
    on(QStringLiteral("UserDefined"));
    on(QStringLiteral("Remain3min"));
    on(QStringLiteral("Remain1min"));
    test.defaults->setDouble(10.0, PrefKeyNotifyUserDefinedTimeValue);
    start(program(900));
    test.clock->advance(60);
    plugin.instance->disconnect();
    // Passes 720 and 840, where the remaining-time marks would have come, and their repeats at
    // 2520 and 2640. Disconnecting silences those, but not the user-defined mark at 600.
    test.clock->advance(3600);
    EXPECT_EQ(log.join(QLatin1Char('\n')).toStdString(),
              "600 notification Time left | 雑談 | p1\n600 sound dialog-information");
}

TEST_F(NotificationEvents, NGCommentBetweenFirstAndEveryCommentUnderItsOwnKeys)
{
    struct Case {
        bool ngKeysOn;
        bool firstComment;
        QStringList expected;
    };
    const Case cases[] = {
        { true,
          true,
          { QStringLiteral("0 notification New commer message | 雑談 | p0"),
            QStringLiteral("0 sound message-new-instant"), QStringLiteral("0 notification NG comment | 雑談 | p0"),
            QStringLiteral("0 sound dialog-warning"), QStringLiteral("0 notification Comment content | たろう | p0"),
            QStringLiteral("0 sound message") } },
        { true,
          false,
          { QStringLiteral("0 notification NG comment | 雑談 | p0"), QStringLiteral("0 sound dialog-warning"),
            QStringLiteral("0 notification Comment content | たろう | p0"), QStringLiteral("0 sound message") } },
        { false,
          false,
          { QStringLiteral("0 notification Comment content | たろう | p0"), QStringLiteral("0 sound message") } },
    };
    quint64 no = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "NG keys " << c.ngKeysOn << ", first comment " << c.firstComment);
        log.clear();
        on(QStringLiteral("FirstComment"));
        on(QStringLiteral("EveryComment"));
        // The plug-in is not reloaded between cases, so the NG switches are written each time, off
        // as well as on; otherwise the third case would inherit them from the second.
        for (const QString &key : channelKeys(QStringLiteral("NGComment"), QStringLiteral("Owner")))
            test.defaults->setBool(c.ngKeysOn, key);
        start(program());
        comment(listenerComment(no++).firstComment(c.firstComment).ng());
        EXPECT_EQ(log, c.expected);
    }
    // The NG post shows the comment's text.
    EXPECT_EQ(poster->posts().at(1).description, QStringLiteral("こんばんは"));
}

// The next connection's timer is stored while the fired timer of the one before is being
// stopped: the stopped timer must not clear it, or the next start could not replace it and
// both would announce.
TEST_F(NotificationEvents, StoppedUserTimerNeverClearsTheNextConnectionsTimer)
{
    test.defaults->setBool(true, PrefKeyNotifyBannerUserDefinedAtOwner);
    test.defaults->setDouble(1.0, PrefKeyNotifyUserDefinedTimeValue);
    bool restarted = false;
    // Replaces the fixture's hook. Only the banner switch is on, so each log line stands for one
    // fired timer.
    poster->onPost = [&](const NotificationPost &) {
        note(QStringLiteral("user-defined"));
        // Lets only the first announcement restart; later ones are just logged.
        if (std::exchange(restarted, true))
            return;
        // Inside the first connection's tick, before it stops its timer.
        test.defaults->setDouble(3.0, PrefKeyNotifyUserDefinedTimeValue);
        // Started at second 60 from within the tick, this connection has its mark at 180, so its
        // timer is stored before the first one has been stopped.
        start(program());
    };
    start(program());
    // Stops between the first mark at 60 and the second at 180, so the second timer is still
    // pending when the third connection replaces it.
    test.clock->advance(90);
    // A third connection replaces the second's timer, which so never fires.
    test.defaults->setDouble(4.0, PrefKeyNotifyUserDefinedTimeValue);
    start(program());
    test.clock->advance(600);
    // The third mark falls at 240. A line at 180 would mean the second timer had outlived its
    // replacement.
    EXPECT_EQ(log, QStringList({ QStringLiteral("60 user-defined"), QStringLiteral("240 user-defined") }));
}

} // namespace
} // namespace varnhold

namespace varnhold {
namespace {

TEST_F(NotificationEvents, CommentBannersAndSoundsPastTheCapBecomeOneWhenTheMinuteEnds)
{
    on(QStringLiteral("EveryComment"));
    // Written as a literal, so the test also pins the stored text of the key.
    test.defaults->setInteger(2, QStringLiteral("NotificationMaxPerMinute"));
    start(program());
    // Comments come at seconds 0 to 4. The cap of 2 lets the first two through; the other three
    // are held back and only counted.
    for (quint64 no = 1; no <= 5; ++no) {
        comment(listenerComment(no));
        test.clock->advance(1);
    }
    // The loop ended at second 5, so this reaches 60 exactly, a minute after the first banner.
    test.clock->advance(55);
    // The localized text has a place for the number; the three held comments fill it and it serves
    // as the banner's title. One sound stands for all three.
    const QString more = localizedText(*plugin.bundle, QStringLiteral("MoreComments"), "NotificationPreference");
    EXPECT_EQ(log.join(QLatin1Char('\n')).toStdString(),
              "0 notification Comment content | たろう | p0\n"
              "0 sound message\n"
              "1 notification Comment content | たろう | p0\n"
              "1 sound message\n"
              "60 notification Comment content | "
                  + more.arg(3).toStdString()
                  + " | p0\n"
                    "60 sound message");
    // No cap: every comment has its banner.
    log.clear();
    // Takes effect without a new start. The four comments that follow arrive in the same second
    // and give a banner and a sound each, eight lines.
    test.defaults->removeObjectForKey(QStringLiteral("NotificationMaxPerMinute"));
    for (quint64 no = 6; no <= 9; ++no)
        comment(listenerComment(no));
    EXPECT_EQ(log.size(), 8);
}

} // namespace
} // namespace varnhold
