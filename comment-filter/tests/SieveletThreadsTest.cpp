// The keep-alive timer is re-armed on the comment thread while it fires on the run-loop
// thread, reset ticks run (and skip idle seconds) on a pool thread, and settings change on
// yet another thread. Real threads on a clock that runs 120,000 times fast, so that
// the one-minute intervals come round every 0.5 ms; about a second in all; meant to run under
// ThreadSanitizer as well.

#include "SieveletSettings.h"

#include "Builders.h"
#include "BuiltPlugins.h"
#include "FastClock.h"
#include "RecordingVector.h"

#include <varnhold/ApplicationObject.h>
#include <varnhold/foundation/ThreadRole.h>
#include <varnhold/foundation/UserDefaults.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace varnhold {
namespace {

using namespace std::chrono_literals;
using testkit::RecordingVector;

struct RealServices {
    RealServices()
    {
        // The test's own thread delivers the comments.
        markCurrentThread(ThreadRole::Comment);
        services.clock = clock;
        services.application = std::make_shared<ApplicationObject>(clock);
        services.defaults = std::make_shared<UserDefaults>();
    }
    std::shared_ptr<testkit::FastClock> clock = std::make_shared<testkit::FastClock>(120'000);
    PluginServices services;
};

void useShortIntervals(UserDefaults &defaults)
{
    defaults.setObject(true, PrefKeyEnablePostKeepAlive);
    defaults.setObject(1.0, PrefKeyKeepAliveInterval); // 0.5 ms
    defaults.setObject(true, PrefKeyEnablePostReset);
    defaults.setObject(1.0, PrefKeyResetInterval); // notice after 0.25 ms, "/reset" after 0.5
}

std::size_t postCount(const std::vector<std::shared_ptr<RecordingVector>> &vectors, const QString &text = {})
{
    std::size_t count = 0;
    for (const auto &vector : vectors) {
        for (const auto &post : vector->posts())
            count += text.isEmpty() || post.text == text;
    }
    return count;
}

TEST(SieveletThreads, RearmingWhileTimersFireAndStopping)
{
    RealServices real;
    LoadedPlugin plugin = testkit::loadBuiltPlugin(QStringLiteral("Sievelets"), real.services);
    ASSERT_TRUE(plugin.instance);
    useShortIntervals(*real.services.defaults);

    // Switches flipped while the timers run: each change wakes or arms them.
    std::atomic<bool> stop { false };
    std::thread pane([&] {
        UserDefaults &defaults = *real.services.defaults;
        for (int i = 0; !stop; ++i) {
            defaults.setObject(i % 3 != 0, PrefKeyEnablePostKeepAlive);
            defaults.setObject(i % 4 != 0, PrefKeyEnablePostReset);
            defaults.setObject(1.0 + (i % 2), PrefKeyResetInterval);
            std::this_thread::sleep_for(std::chrono::microseconds(300 + i % 700));
        }
        useShortIntervals(defaults);
    });

    std::vector<std::shared_ptr<RecordingVector>> vectors;
    const auto until = std::chrono::steady_clock::now() + 700ms;
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        if (i % 200 == 0) {
            vectors.push_back(std::make_shared<RecordingVector>(real.clock));
            plugin.instance->startConnection(vectors.back(), testkit::makeStatus(), true);
        }
        plugin.instance->processComment(vectors.back(), QStringLiteral("x"), true);
        if (i % 3 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(i % 5000));
    }
    stop = true;
    pane.join();
    // A keep-alive and a reset posted before the disconnect, however slow the machine.
    const auto posted = std::chrono::steady_clock::now() + 10s;
    while ((postCount(vectors, QStringLiteral("/keepalive")) == 0 || postCount(vectors, QStringLiteral("/reset")) == 0)
           && std::chrono::steady_clock::now() < posted)
        std::this_thread::sleep_for(1ms);
    plugin.instance->disconnect();

    // Posts still in flight at the disconnect land within a few milliseconds.
    std::this_thread::sleep_for(50ms);
    const std::size_t settled = postCount(vectors);
    EXPECT_GT(postCount(vectors, QStringLiteral("/keepalive")), 0u);
    EXPECT_GT(postCount(vectors, QStringLiteral("/reset")), 0u);
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(postCount(vectors), settled);
}

TEST(SieveletThreads, DestroyedWhileTimersAreArmed)
{
    RealServices real;
    auto vector = std::make_shared<RecordingVector>(real.clock);
    {
        LoadedPlugin plugin = testkit::loadBuiltPlugin(QStringLiteral("Sievelets"), real.services);
        ASSERT_TRUE(plugin.instance);
        useShortIntervals(*real.services.defaults);
        plugin.instance->startConnection(vector, testkit::makeStatus(), true);
        const auto until = std::chrono::steady_clock::now() + 200ms;
        while (std::chrono::steady_clock::now() < until) {
            plugin.instance->processComment(vector, QStringLiteral("x"), true);
            std::this_thread::sleep_for(1ms);
        }
    }
    const std::size_t settled = vector->posts().size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(vector->posts().size(), settled);
}

} // namespace
} // namespace varnhold
