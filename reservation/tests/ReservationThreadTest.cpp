// The threads a start uses, on the real clock with a real main-thread queue: the start
// button's sequence runs on the controller's own thread while the window goes on answering,
// the reservation timer fires on the host run loop's thread and hands its sequence on, and
// the hand-over lands on the main thread. The live service is played in process.

#include "LocalLiveService.h"
#include "ReservationSettings.h"
#include "ReservationWindowController.h"

#include "Application.h"
#include "BuiltPlugins.h"
#include "RecordingNotificationPoster.h"
#include "ScopedEnvironment.h"
#include "TemporaryProfile.h"
#include "TestServices.h"

#include <varnhold/foundation/Bundle.h>
#include <varnhold/foundation/QueuedCall.h>
#include <varnhold/time/RealClock.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace varnhold {
namespace {

using namespace varnhold::testkit;

// Queues posted work on the application object, so it runs only when the main thread's event loop
// gets to it. A test has to keep that loop going while it waits, or no status and no hand-over
// arrives.
class QueuedMainThread final : public MainThread {
public:
    void post(std::function<void()> fn) override { invokeQueued(QCoreApplication::instance(), std::move(fn)); }
    void runBlocking(std::function<void()> fn) override
    {
        // On another thread the assertion fails and returns from here, so fn is not run there.
        ASSERT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        fn();
    }
};

// Replaces the manual clock and the direct main thread of TestServices with real ones. Several
// threads then reach the fixture's records, so connected, connectedOnMain and serviceThreads are
// written and read under the mutex.
class Threads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        services = test.services();
        // The application object is built on the same real clock. All of this has to be set before
        // a controller or plugin is made from services.
        services.clock = clock;
        services.application = application;
        services.mainThread = std::make_shared<QueuedMainThread>();
        services.notifications = notifications;
        application->setProgramConnector([this](const QString &program) {
            std::lock_guard lock(mutex);
            connected.append(program);
            connectedOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        test.defaults->setString(QStringLiteral("varnhold.test"), PrefKeyServiceDomain);
        // The hook runs on the thread that called the operation, so the set gathers the threads
        // that the sequences use.
        service->setHook([this](const LocalLiveService::Call &) {
            std::lock_guard lock(mutex);
            serviceThreads.insert(std::this_thread::get_id());
        });
    }
    QStringList connectedPrograms()
    {
        std::lock_guard lock(mutex);
        return connected;
    }

    ScopedEnvironment language { "LC_ALL", QByteArray("en_US.UTF-8") };
    TemporaryProfile profile;
    TestServices test;
    std::shared_ptr<RealClock> clock = std::make_shared<RealClock>();
    std::shared_ptr<ApplicationObject> application = std::make_shared<ApplicationObject>(clock);
    std::shared_ptr<RecordingNotificationPoster> notifications = std::make_shared<RecordingNotificationPoster>();
    std::shared_ptr<LocalLiveService> service = std::make_shared<LocalLiveService>(clock, "varnhold.test");
    PluginServices services;
    std::mutex mutex;
    QStringList connected;
    bool connectedOnMain = false;
    std::set<std::thread::id> serviceThreads;
};

// Holds a start in its wait for the watch page, looks at the window from the main thread
// meanwhile, then cancels.
TEST_F(Threads, TheStartButtonRunsOffTheMainThreadAndCanBeCancelled)
{
    ReservationWindowController controller(QStringLiteral("ReservationWindow"),
                                           Bundle::open(builtPluginsFolder() + "/Reservation.plugin"), services);
    controller.setAgent(service);
    // So many pages without a broadcast id keep the sequence waiting until the test cancels it; it
    // must not finish by itself first.
    service->setFailures({ .watchPagesWithoutBroadcastId = 1000 });
    // Loaded, not shown: painting would bring Qt's own worker threads in, which the race
    // detector cannot see into.
    controller.parseEditStream();
    QWidget *window = controller.window();
    auto *status = window->findChild<QLabel *>(QStringLiteral("labelStartStatus"));
    auto *start = window->findChild<QAbstractButton *>(QStringLiteral("buttonStartStreaming"));
    auto *cancel = window->findChild<QAbstractButton *>(QStringLiteral("buttonCancelStart"));
    auto *name = window->findChild<QLineEdit *>(QStringLiteral("txtfldNewConfigurationName"));
    ASSERT_TRUE(status && start && cancel && name);
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(cancel->isEnabled());
    controller.setStreamingMethod(true);
    controller.setStreamingTitle(QStringLiteral("夜 #no#"));
    controller.setStreamingFactorNumber(5);
    {
        std::lock_guard lock(mutex);
        serviceThreads.clear(); // the page is read, as a showing does, on the main thread
    }

    start->click();
    // qWaitFor processes events while it waits, which is what delivers the queued status changes.
    // Sleeping here instead would block them until the time ran out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->text() == QLatin1String("Waiting for the watch page"); }, 10000))
        << status->text().toStdString();
    EXPECT_TRUE(controller.isSequenceRunning());
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(cancel->isEnabled());
    // The window still takes input, and a second start starts nothing.
    QTest::keyClicks(name, "set");
    EXPECT_EQ(name->text(), QStringLiteral("set"));
    // Must do nothing while a sequence runs. The one title 夜 5 checked below shows that no second
    // form was posted.
    controller.startStreamingPressed();

    cancel->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->text() == QLatin1String("Start cancelled"); }, 10000))
        << status->text().toStdString();
    EXPECT_FALSE(controller.isSequenceRunning());
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_EQ(service->titles(), QStringList { QStringLiteral("夜 5") });
    EXPECT_TRUE(notifications->posts().empty());
    EXPECT_TRUE(connectedPrograms().isEmpty());
    std::lock_guard lock(mutex);
    // The set was cleared after the page had been read, so it holds only threads of the start
    // itself, and the main thread must not be among them.
    EXPECT_EQ(serviceThreads.count(std::this_thread::get_id()), 0u);
}

// Goes from a firing on the real clock to the viewer's move. The test only pumps the main event
// loop and never calls the sequence itself.
TEST_F(Threads, TheTimerHandsItsSequenceOnAndTheViewerMovesOnTheMainThread)
{
    LoadedPlugin plugin = loadBuiltPlugin(QStringLiteral("Reservation"), services);
    ASSERT_TRUE(plugin.instance);
    plugin.instance->setAgent(service);
    test.defaults->setBool(true, PrefKeyContinuasStreaming);
    test.defaults->setObject(
        QVariantMap { { KeyStreamingTitle, QStringLiteral("夜 #no#") }, { KeyStreamingFactorNumber, 5 } },
        PrefKeyCurrentConfiguration);
    // A near end makes the timer fire soon after it is armed, so the test need not wait half an
    // hour of real time.
    const QDateTime end = clock->now().addMSecs(100);
    // No comment vector is given here, so the start has to get through without one to announce in.
    plugin.instance->startConnection(
        nullptr, std::make_shared<NicoLivePlayerstatus>(NicoLivePlayerstatus::Data { clock->now(), end, {}, {} }),
        true);

    EXPECT_TRUE(QTest::qWaitFor([&] { return !connectedPrograms().isEmpty(); }, 10000));
    EXPECT_EQ(connectedPrograms(), QStringList { QStringLiteral("lv1000") });
    EXPECT_TRUE(connectedOnMain);
    EXPECT_EQ(test.workspace->openedURLs(), QStringList { QStringLiteral("http://live.varnhold.test/watch/lv1000") });
    EXPECT_EQ(service->titles(), QStringList { QStringLiteral("夜 6") });
    EXPECT_EQ(test.defaults->integerForKey(PrefKeyStreamingFactorNumber), 1);
    std::lock_guard lock(mutex);
    // All operations of the sequence ran on one thread, and the next check says that it was not
    // the main one.
    EXPECT_EQ(serviceThreads.size(), 1u);
    EXPECT_EQ(serviceThreads.count(std::this_thread::get_id()), 0u);
}

} // namespace
} // namespace varnhold
