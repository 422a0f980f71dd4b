// Jumps forward on the manual clock, as a replay makes them: how long a virtual day and a
// virtual year take with the comment filter's timers on and off, and a broadcast day with a
// comment every 20 seconds. The baseline, measured in the same run, is a bare one-second
// dispatch source that is called for every tick over the same span: the cost a timer pays
// when it cannot skip the ticks that do nothing.

#include "Builders.h"
#include "BuiltPlugins.h"
#include "RecordingVector.h"
#include "TestServices.h"

#include <varnhold/PluginLoader.h>
#include <varnhold/foundation/ThreadRole.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/time/DispatchQueue.h>

#include <benchmark/benchmark.h>

using namespace varnhold;

namespace {

constexpr double kDay = 86400;
constexpr double kYear = 365 * kDay;

void BM_OneSecondSourceEveryTick(benchmark::State &state)
{
    const double span = double(state.range(0));
    for (auto _ : state) {
        auto clock = std::make_shared<ManualClock>();
        auto source = DispatchSource::createTimer(DispatchQueue::createConcurrent(clock, QStringLiteral("Baseline")));
        std::int64_t ticks = 0;
        source->setEventHandler([&ticks] { ++ticks; });
        source->setTimer(DispatchSource::kNow, kNanosPerSecond, kNanosPerSecond / 10);
        source->resume();
        clock->advance(span);
        source->cancel();
        benchmark::DoNotOptimize(ticks);
    }
}

// Arguments: the span in seconds, timers on (keep-alive and reset) or off, seconds between
// comments (0: none).
void BM_SieveletsJump(benchmark::State &state)
{
    markCurrentThread(ThreadRole::Comment);
    const double span = double(state.range(0));
    const bool on = state.range(1) != 0;
    const double commentEvery = double(state.range(2));
    std::size_t posts = 0;
    for (auto _ : state) {
        testkit::TestServices services;
        QString refused;
        auto plugin = loadPluginBundle(testkit::builtPluginsFolder() + QStringLiteral("/Sievelets.plugin"),
                                       services.services(), &refused);
        if (!plugin) {
            state.SkipWithError(qPrintable(QStringLiteral("the Sievelets bundle is refused: ") + refused));
            return;
        }
        if (auto defaults = plugin->instance->defaultsDictionary(plugin->bundle))
            services.defaults->registerDefaults(*defaults);
        services.defaults->setObject(on, QStringLiteral("SieveletEnablePostKeepAlive"));
        services.defaults->setObject(on, QStringLiteral("SieveletEnablePostReset"));
        services.defaults->setObject(10.0, QStringLiteral("SieveletPostResetInterval"));
        auto vector = std::make_shared<testkit::RecordingVector>();
        plugin->instance->startConnection(vector, testkit::makeStatus(), true);
        if (commentEvery > 0) {
            for (double at = 0; at < span; at += commentEvery) {
                plugin->instance->processComment(vector, QStringLiteral("hi"), true);
                services.clock->advance(commentEvery);
            }
        } else {
            services.clock->advance(span);
        }
        plugin->instance->disconnect();
        posts = vector->posts().size();
    }
    state.counters["posts"] = double(posts);
}

} // namespace

BENCHMARK(BM_OneSecondSourceEveryTick)->Arg(kDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SieveletsJump)
    ->ArgNames({ "seconds", "on", "commentEvery" })
    ->Args({ std::int64_t(kDay), 0, 0 })
    ->Args({ std::int64_t(kDay), 1, 0 })
    ->Args({ std::int64_t(kDay), 1, 20 })
    ->Args({ std::int64_t(kYear), 0, 0 })
    ->Args({ std::int64_t(kYear), 1, 0 })
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
