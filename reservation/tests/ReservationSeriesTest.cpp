// Continuous streaming as the viewer drives the loaded bundle: owner connections arm the
// reservation timer in the host's value store, its firings start the next program of the
// series or end the series, on the manual clock against a live service played in process.

#include "LocalLiveService.h"
#include "Reservation.h"
#include "ReservationSettings.h"

#include "Application.h"
#include "BuiltPlugins.h"
#include "RecordingVector.h"
#include "ScopedEnvironment.h"
#include "TemporaryProfile.h"
#include "TestServices.h"

#include <varnhold/time/Timer.h>
#include <varnhold/ui/MenuItem.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace varnhold {
namespace {

using namespace varnhold::testkit;

// Seconds between two firings of the reservation timer, used to compute the later ones: with the
// first at end, the second comes at end + 1800 and the third at end + 3600.
constexpr double kHalfHour = 1800;

// Loads the bundle on the manual clock. connect() may arm the timer, advancing the clock runs its
// firings inside the call, and the results are read from the service's calls, the vector's posts,
// the programs connected to and the defaults. No waiting is needed, since a start is finished when
// the call that caused it returns.
class Series : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        // The plugin moves the viewer through this connector. The list is shared with connected(),
        // so both take the lock.
        test.application->setProgramConnector([this](const QString &program) {
            std::lock_guard lock(m_mutex);
            m_connected.append(program);
        });
        plugin = loadBuiltPlugin(QStringLiteral("Reservation"), test.services());
        ASSERT_TRUE(plugin.instance);
        // The same domain is given to the service below. It shows up in the watch addresses, as in
        // live.varnhold.test for this value.
        test.defaults->setString(QStringLiteral("varnhold.test"), PrefKeyServiceDomain);
        service->setVector(vector);
        plugin.instance->setAgent(service);
    }

    // The end time is read from the fixture's field at the moment of the call, so a test that
    // changes it first hands the plugin a different end on its next connection.
    void connect(bool owner)
    {
        plugin.instance->startConnection(vector,
                                         std::make_shared<NicoLivePlayerstatus>(NicoLivePlayerstatus::Data {
                                             test.clock->now(), end, QStringLiteral("夜 5"), {} }),
                                         owner);
    }
    // Stores a configuration directly in the defaults, without the window. The number 5 is the
    // base and the running count lies under a key of its own: at count 1 the title 夜 #no# becomes
    // 夜 6. newStart picks which of the two start sequences a firing uses.
    void saveSeries(bool newStart = false)
    {
        test.defaults->setObject(QVariantMap { { KeyStreamingMethod, newStart },
                                               { KeyStreamingTitle, QStringLiteral("夜 #no#") },
                                               { KeyStreamingFactorNumber, 5 } },
                                 PrefKeyCurrentConfiguration);
    }
    void setSwitch(bool on) { test.defaults->setBool(on, PrefKeyContinuasStreaming); }
    // Gives null when nothing is stored, because an invalid QVariant converts to an empty pointer.
    // A stored timer may still have been invalidated, so the tests ask isValid() separately.
    std::shared_ptr<Timer> timer() const
    {
        return test.application->restoreValueForKey(KeyReservationTimer).value<std::shared_ptr<Timer>>();
    }
    // A series has ended only when both its configuration and its running count are gone. A count
    // left behind would number the next series wrongly.
    bool seriesKeysGone() const
    {
        return !test.defaults->objectForKey(PrefKeyCurrentConfiguration).isValid()
            && !test.defaults->objectForKey(PrefKeyStreamingFactorNumber).isValid();
    }
    QStringList connected() const
    {
        std::lock_guard lock(m_mutex);
        return m_connected;
    }

    // Members are built in this order and destroyed in reverse: language and profile are set
    // before the services exist, end, vector and service take their clock from test, and the
    // plugin is released before the services it was loaded with.
    ScopedEnvironment language { "LC_ALL", QByteArray("ja_JP.UTF-8") };
    TemporaryProfile profile;
    TestServices test;
    QDateTime end = test.clock->now().addSecs(30 * 60);
    std::shared_ptr<RecordingVector> vector = std::make_shared<RecordingVector>(test.clock);
    std::shared_ptr<LocalLiveService> service = std::make_shared<LocalLiveService>(test.clock, "varnhold.test");
    LoadedPlugin plugin;

private:
    mutable std::mutex m_mutex;
    QStringList m_connected;
};

// Arming needs an owner connection and a saved configuration, both at once. The switch is varied
// to show that it makes no difference at this point; it is asked when the timer fires.
TEST_F(Series, OnlyAnOwnerConnectionWithASavedConfigurationArmsTheTimer)
{
    const struct {
        bool owner;
        bool saved;
        bool switchOn;
        bool armed;
    } cases[] = {
        { false, true, true, false }, // a listener connection
        { true, false, true, false }, // nothing saved, whatever the switch says
        { true, false, false, false }, { true, true, false, true }, // the switch is not asked here
        { true, true, true, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "owner " << c.owner << " saved " << c.saved << " switch " << c.switchOn);
        // The cases share one plugin and one store. Without this clearing, a timer or
        // configuration from an earlier case would decide the result of the next.
        test.application->removeValueForKey(KeyReservationTimer);
        test.defaults->removeObjectForKey(PrefKeyCurrentConfiguration);
        if (c.saved)
            saveSeries();
        setSwitch(c.switchOn);
        connect(c.owner);
        const std::shared_ptr<Timer> armed = timer();
        EXPECT_EQ(armed != nullptr, c.armed);
        if (armed) {
            EXPECT_TRUE(armed->isValid());
            EXPECT_EQ(armed->fireDate(), end);
            EXPECT_EQ(armed->timeInterval(), kHalfHour);
            // Dropping the key at the start of the next case only removes the stored reference, so
            // the timer is stopped here explicitly.
            armed->invalidate();
        }
    }
    // Arming is a local matter: in none of the cases has the service been asked for anything.
    EXPECT_TRUE(service->calls().empty());
}

// A reconnection to a running program must not add a second timer or move the first, or the next
// program would be started twice or late.
TEST_F(Series, TwoOwnerStartsLeaveOneTimerWithTheFirstFireDate)
{
    saveSeries();
    setSwitch(true);
    connect(true);
    const std::shared_ptr<Timer> first = timer();
    ASSERT_TRUE(first);
    const QDateTime firstEnd = end;
    // The second connection reports an end ten minutes later. Advancing to it passes the first end
    // but not the first timer's second firing at first end + 1800, so exactly one start is
    // expected, with number 5 + 1 = 6.
    end = end.addSecs(600);
    connect(true);
    EXPECT_EQ(timer(), first);
    EXPECT_EQ(timer()->fireDate(), firstEnd);

    test.clock->advanceTo(end);
    EXPECT_EQ(service->titles(), QStringList { QStringLiteral("夜 6") });
}

TEST_F(Series, AFiringWithTheSwitchOffEndsTheSeries)
{
    saveSeries();
    // A count is stored beforehand so that its removal can be seen; without it that half of
    // seriesKeysGone() would have nothing to prove.
    test.defaults->setInteger(2, PrefKeyStreamingFactorNumber);
    connect(true);
    const std::shared_ptr<Timer> armed = timer();
    ASSERT_TRUE(armed);
    // The switch counts at the firing, not at the arming: the timer was armed all the same, and
    // its firing now cleans up instead of starting a program.
    setSwitch(false);
    test.clock->advanceTo(end);
    EXPECT_FALSE(armed->isValid());
    EXPECT_FALSE(test.application->restoreValueForKey(KeyReservationTimer).isValid());
    EXPECT_TRUE(seriesKeysGone());
    EXPECT_TRUE(service->calls().empty());

    // The configuration went with the series, so even an owner connection has nothing to arm a
    // timer for.
    connect(true);
    EXPECT_FALSE(timer());
}

// The configuration went (a start from the window without the anchor) while the timer
// stayed: nothing to submit, and the series ends as with the switch off.
TEST_F(Series, AFiringWithNothingSavedEndsTheSeries)
{
    saveSeries();
    setSwitch(true);
    connect(true);
    const std::shared_ptr<Timer> armed = timer();
    // Taken away after the arming, so the firing meets a switch that is on and a configuration
    // that is missing.
    test.defaults->removeObjectForKey(PrefKeyCurrentConfiguration);
    test.clock->advanceTo(end);
    EXPECT_FALSE(armed->isValid());
    EXPECT_FALSE(timer());
    EXPECT_TRUE(seriesKeysGone());
    EXPECT_TRUE(service->calls().empty());
}

// Follows one timer over three firings. Each raises the count by one, so base 5 gives the titles
// 6, 7 and 8, and each start ends by moving the viewer and opening the watch page.
TEST_F(Series, EachFiringStartsTheNextNumberAnnouncesItAndMovesTheViewer)
{
    saveSeries();
    setSwitch(true);
    connect(true);
    // The hook runs inside configureStream, before it answers. The number of posts seen there
    // tells whether the announcement had gone out: 1, 2, 3 means each was posted before its
    // program was configured, and 0, 1, 2 would mean it came after.
    std::vector<size_t> postsAtConfigure;
    service->setHook([&](const LocalLiveService::Call &call) {
        if (call.operation == QLatin1String("configureStream"))
            postsAtConfigure.push_back(vector->posts().size());
    });
    for (int firing = 1; firing <= 3; ++firing) {
        // The clock goes forward one firing at a time, at end, end + 1800 and end + 3600, so that
        // the count can be checked between them.
        test.clock->advanceTo(end.addSecs(qint64((firing - 1) * kHalfHour)));
        EXPECT_EQ(test.defaults->integerForKey(PrefKeyStreamingFactorNumber), firing);
    }
    EXPECT_EQ(service->titles(), QStringList({ "夜 6", "夜 7", "夜 8" }));
    EXPECT_EQ(connected(), QStringList({ "lv1000", "lv1001", "lv1002" }));
    EXPECT_EQ(test.workspace->openedURLs(),
              QStringList({ "http://live.varnhold.test/watch/lv1000", "http://live.varnhold.test/watch/lv1001",
                            "http://live.varnhold.test/watch/lv1002" }));
    // Announced in the ending program before the new one is configured.
    ASSERT_EQ(vector->posts().size(), 3u);
    EXPECT_EQ(postsAtConfigure, std::vector<size_t>({ 1, 2, 3 }));
    EXPECT_EQ(vector->texts()[0], QStringLiteral("次枠は lv1000 です"));
    EXPECT_EQ(vector->posts()[0].name, QStringLiteral("Varnhold"));
    EXPECT_EQ(vector->posts()[0].commands, std::nullopt);
    // The timer repeats: after three firings it is still the armed one, and no new owner
    // connection was needed in between.
    EXPECT_TRUE(timer()->isValid());
}

// With the method set to true the sequence makes no configureStream or startStream call; it reads
// the watch page and starts with startStremForNew. The numbering and the viewer's move are the
// same as in the other sequence.
TEST_F(Series, TheNewStartIsPickedByTheConfigurationAndAnnouncesNothing)
{
    saveSeries(true);
    setSwitch(true);
    connect(true);
    test.clock->advanceTo(end);
    EXPECT_EQ(service->operations(),
              QStringList({ "post editstream", "requestStream", "getLivePage", "startStremForNew" }));
    EXPECT_EQ(service->titles(), QStringList { QStringLiteral("夜 6") });
    EXPECT_TRUE(vector->posts().empty());
    EXPECT_EQ(connected(), QStringList { QStringLiteral("lv1000") });
}

// Looks among the top-level widgets, because the plugin gives the test no pointer to its window.
// The first match is taken, so the result is clear only while one such window exists; null means
// none has been made.
QWidget *reservationWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("ReservationWindow"))
            return widget;
    }
    return nullptr;
}

// A start from the window begins the series anew at count 0. A firing that comes while it
// runs is skipped (said on standard error), not queued behind it; the next one continues
// from the window's program.
TEST_F(Series, TheWindowStartsASeriesAndAFiringMeanwhileIsSkipped)
{
    saveSeries();
    setSwitch(true);
    // A count that would show if it were kept: the window's start must give 朝 5, from 5 + 0, and
    // not 朝 9.
    test.defaults->setInteger(4, PrefKeyStreamingFactorNumber);
    connect(true);
    ASSERT_TRUE(
        plugin.instance->pluginMenuItem()->findItemWithAction(QStringLiteral("showReservationWindow"))->perform());
    QWidget *window = reservationWindow();
    ASSERT_TRUE(window);
    window->findChild<QLineEdit *>(QStringLiteral("txtfldProgramTitle"))->setText(QStringLiteral("朝 #no#"));
    window->findChild<QLineEdit *>(QStringLiteral("txtfldFactorNumber"))->setText(QStringLiteral("5"));
    // The hook runs on every call, but the clock may be advanced only once, from inside the
    // window's first form post. That makes the timer fire while a start is under way; the flag
    // keeps the later sequence from doing it again.
    bool fired = false;
    service->setHook([&](const LocalLiveService::Call &call) {
        if (call.operation == QLatin1String("post editstream") && !fired) {
            fired = true;
            test.clock->advanceTo(end);
        }
    });
    // The click returns with the whole sequence done under these services, the skipped firing
    // included, so the checks can follow at once.
    window->findChild<QAbstractButton *>(QStringLiteral("buttonStartStreaming"))->click();
    EXPECT_EQ(service->titles(), QStringList { QStringLiteral("朝 5") });
    EXPECT_EQ(test.defaults->integerForKey(PrefKeyStreamingFactorNumber), 0);
    // The title is saved with its anchor in place, not as the numbered 朝 5, since the next firing
    // has to put a new number into it.
    EXPECT_EQ(test.defaults->dictionaryForKey(PrefKeyCurrentConfiguration)->value(KeyStreamingTitle),
              QStringLiteral("朝 #no#"));
    ASSERT_EQ(test.problems->messages().size(), 1);
    EXPECT_TRUE(test.problems->messages()[0].contains(QLatin1String("skipped")));
    EXPECT_TRUE(vector->posts().empty());

    // The skipped firing has not used up a number: this one takes the count from 0 to 1 and gives
    // 5 + 1 = 6.
    test.clock->advanceTo(end.addSecs(qint64(kHalfHour)));
    EXPECT_EQ(service->titles(), QStringList({ "朝 5", "朝 6" }));
    EXPECT_EQ(connected(), QStringList({ "lv1000", "lv1001" }));
}

// What the window shows while its sequence runs, and a Cancel in the middle of it.
TEST_F(Series, TheWindowShowsTheAttemptAndCancelEndsTheStart)
{
    ASSERT_TRUE(
        plugin.instance->pluginMenuItem()->findItemWithAction(QStringLiteral("showReservationWindow"))->perform());
    QWidget *window = reservationWindow();
    ASSERT_TRUE(window);
    auto *status = window->findChild<QLabel *>(QStringLiteral("labelStartStatus"));
    auto *start = window->findChild<QAbstractButton *>(QStringLiteral("buttonStartStreaming"));
    auto *cancel = window->findChild<QAbstractButton *>(QStringLiteral("buttonCancelStart"));
    window->findChild<QLineEdit *>(QStringLiteral("txtfldProgramTitle"))->setText(QStringLiteral("夜 #no#"));
    struct Seen {
        QString status;
        bool startEnabled;
        bool cancelEnabled;
    };
    // What the window shows at each form post, taken from inside the post because the controls are
    // back to rest once the click returns.
    std::vector<Seen> seen;
    bool cancelAtSecond = false;
    service->setHook([&](const LocalLiveService::Call &call) {
        if (call.operation != QLatin1String("post editstream"))
            return;
        seen.push_back({ status->text(), start->isEnabled(), cancel->isEnabled() });
        // Pressed while the second post is still being answered, so the sequence learns of it
        // between two attempts.
        if (cancelAtSecond && seen.size() == 2)
            cancel->click();
    });

    // One answer without a program makes the sequence post the form again, so two posts are seen
    // and the second is shown as the second of five.
    service->setFailures({ .answersWithoutToken = 1 });
    start->click();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].status, QStringLiteral("フォームを送信しています（5回中2回目）"));
    EXPECT_FALSE(seen[1].startEnabled);
    EXPECT_TRUE(seen[1].cancelEnabled);
    EXPECT_EQ(status->text(), QStringLiteral("lv1000 を開始しました"));
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(cancel->isEnabled());

    seen.clear();
    cancelAtSecond = true;
    // More failures than the five attempts allow, so this start can't succeed. Seeing two posts
    // and not five shows that it was Cancel that ended it.
    service->setFailures({ .answersWithoutToken = 100 });
    start->click();
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(status->text(), QStringLiteral("開始を中止しました"));
    EXPECT_TRUE(start->isEnabled());
    // Still only the program of the first start: the cancelled one has moved the viewer nowhere,
    // and it is not reported as a problem either.
    EXPECT_EQ(connected(), QStringList { QStringLiteral("lv1000") });
    EXPECT_TRUE(test.problems->messages().isEmpty());
}

} // namespace
} // namespace varnhold
