// On the real clock the user-defined time ticks on a pool thread of the plug-in's queue and
// the remaining-time marks fire on the application's run-loop thread, while connections
// start on the calling thread. About a second in all; meant to run under ThreadSanitizer
// as well.

#include "NotificationSettings.h"

#include "BuiltPlugins.h"
#include "RecordingNotificationPoster.h"

#include <varnhold/ApplicationObject.h>
#include <varnhold/foundation/Bundle.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/time/RealClock.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

namespace varnhold {
namespace {

using namespace std::chrono_literals;

TEST(NotificationThreads, MarksRunOnTheQueueAndTheRunLoopNotOnTheCallersThread)
{
    auto clock = std::make_shared<RealClock>();
    PluginServices services;
    services.clock = clock;
    services.application = std::make_shared<ApplicationObject>(clock);
    services.defaults = std::make_shared<UserDefaults>();
    auto poster = std::make_shared<testkit::RecordingNotificationPoster>();
    services.notifications = poster;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<QString, std::thread::id> threads;
    poster->onPost = [&](const NotificationPost &post) {
        std::lock_guard lock(mutex);
        threads[post.description] = std::this_thread::get_id();
        changed.notify_all();
    };
    LoadedPlugin plugin = testkit::loadBuiltPlugin(QStringLiteral("Notification"), services);
    ASSERT_TRUE(plugin.instance);
    services.defaults->setBool(true, PrefKeyNotifyBannerUserDefinedAtOwner);
    services.defaults->setBool(true, PrefKeyNotifyBannerRemain1minAtOwner);
    services.defaults->setDouble(1.0, PrefKeyNotifyUserDefinedTimeValue);

    // The user-defined time and the 1-minute mark are both due about three seconds from now,
    // time enough for the connections below to start even on a slow, loaded machine (under
    // ThreadSanitizer); connections replaced meanwhile stop their timers.
    const QDateTime now = clock->now();
    for (int i = 0; i < 50; ++i) {
        auto status = std::make_shared<NicoLivePlayerstatus>(
            NicoLivePlayerstatus::Data { now.addMSecs(-57'000 + i), now.addMSecs(63'000), QStringLiteral("雑談"), {} });
        plugin.instance->startConnection(nullptr, status, true);
    }
    const QString table = QStringLiteral("NotificationPreference");
    const QString userDefined = plugin.bundle->localizedString(QStringLiteral("UserDefineTime"), {}, table);
    const QString oneMinute = plugin.bundle->localizedString(QStringLiteral("Remain1Minute"), {}, table);
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return threads.size() == 2; }));
    }
    plugin.instance->disconnect();
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(poster->posts().size(), 2u);
    std::lock_guard lock(mutex);
    ASSERT_TRUE(threads.count(userDefined) && threads.count(oneMinute));
    EXPECT_NE(threads[userDefined], std::this_thread::get_id());
    EXPECT_NE(threads[oneMinute], std::this_thread::get_id());
    EXPECT_NE(threads[userDefined], threads[oneMinute]);
}

} // namespace
} // namespace varnhold
