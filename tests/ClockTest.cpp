#include <varnhold/time/DispatchQueue.h>
#include <varnhold/time/ManualClock.h>
#include <varnhold/time/RealClock.h>
#include <varnhold/time/RunLoop.h>
#include <varnhold/time/Timer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

using namespace varnhold;

namespace {

constexpr std::int64_t kS = kNanosPerSecond;

struct Virtual {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    RunLoop runloop { clock, clock->makeSerialExecutor(QStringLiteral("runloop")) };
    std::int64_t t0 = clock->nowNanos();
    double elapsed() const { return double(clock->nowNanos() - t0) / double(kS); }
};

} // namespace

TEST(ManualClock, FiresTimersAndTicksInTimeOrderOnTheCallingThread)
{
    Virtual v;
    std::vector<QString> log;
    const auto caller = std::this_thread::get_id();
    auto note = [&](const QString &what) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        log.push_back(QStringLiteral("%1@%2").arg(what).arg(v.elapsed()));
    };
    v.runloop.addTimer(Timer::create(Clock::fromNanos(v.t0 + 5 * kS), 0, false, {}, [&](Timer &) { note("a"); }));
    v.runloop.addTimer(Timer::create(Clock::fromNanos(v.t0 + 2 * kS), 0, false, {}, [&](Timer &) { note("b"); }));
    // Same time as "a": runs after it, in the order scheduled.
    v.runloop.addTimer(Timer::create(Clock::fromNanos(v.t0 + 5 * kS), 0, false, {}, [&](Timer &) { note("c"); }));
    auto queue = DispatchQueue::createConcurrent(v.clock, QStringLiteral("Test"));
    auto source = DispatchSource::createTimer(queue);
    source->setEventHandler([&] { note("tick"); });
    source->setTimer(v.t0 + 3 * kS, 3 * kS, kS / 10);
    source->resume();

    v.clock->advance(7);
    EXPECT_EQ(log, (std::vector<QString> { "b@2", "tick@3", "a@5", "c@5", "tick@6" }));
    EXPECT_DOUBLE_EQ(v.elapsed(), 7);
    source->cancel();
}

TEST(ManualClock, SleepMovesTheClockAndFiresWhatIsDue)
{
    Virtual v;
    int fired = 0;
    v.runloop.addTimer(Timer::create(Clock::fromNanos(v.t0 + kS / 2), 0, false, {}, [&](Timer &) { ++fired; }));
    v.clock->sleep(0.1);
    EXPECT_EQ(fired, 0);
    v.clock->sleep(0.5);
    EXPECT_EQ(fired, 1);
    EXPECT_NEAR(v.elapsed(), 0.6, 1e-9);
}

TEST(Timer, RepeatingTimerKeepsTheCadenceOfItsFirstFireDate)
{
    Virtual v;
    std::vector<double> fires;
    auto timer
        = Timer::create(Clock::fromNanos(v.t0 + 10 * kS), 5, true, {}, [&](Timer &) { fires.push_back(v.elapsed()); });
    EXPECT_DOUBLE_EQ(timer->timeInterval(), 5);
    v.runloop.addTimer(timer);
    v.clock->advance(26);
    EXPECT_EQ(fires, (std::vector<double> { 10, 15, 20, 25 }));
    EXPECT_EQ(timer->fireDate(), Clock::fromNanos(v.t0 + 30 * kS));
    timer->invalidate();
    v.clock->advance(100);
    EXPECT_EQ(fires.size(), 4u);
}

TEST(Timer, OneShotTimerFiresOnceWithItsUserInfoAndIsThenInvalid)
{
    Virtual v;
    int fired = 0;
    auto timer = Timer::create(Clock::fromNanos(v.t0 + kS), 0, false, std::any(QStringLiteral("info")), [&](Timer &t) {
        EXPECT_EQ(std::any_cast<QString>(t.userInfo()), QStringLiteral("info"));
        EXPECT_TRUE(t.isValid());
        ++fired;
    });
    EXPECT_DOUBLE_EQ(timer->timeInterval(), 0);
    v.runloop.addTimer(timer);
    timer.reset(); // the run loop keeps it
    v.clock->advance(5);
    EXPECT_EQ(fired, 1);
}

TEST(Timer, InvalidatedBeforeItsFireDateItNeverFires)
{
    Virtual v;
    int fired = 0;
    auto timer = Timer::create(Clock::fromNanos(v.t0 + kS), 0, false, {}, [&](Timer &) { ++fired; });
    v.runloop.addTimer(timer);
    std::thread([&] { timer->invalidate(); }).join();
    EXPECT_FALSE(timer->isValid());
    v.clock->advance(5);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(v.clock->pendingCalls(), 0u);
}

TEST(Timer, InvalidatedTimersLeaveTheClockAtOnce)
{
    // A keep-alive re-armed for every comment of a long broadcast: only the last one waits.
    Virtual v;
    int fired = 0;
    std::shared_ptr<Timer> armed;
    for (int i = 0; i < 10'000; ++i) {
        if (armed)
            armed->invalidate();
        armed = Timer::create(Clock::fromNanos(v.t0 + 3600 * kS), 0, false, {}, [&](Timer &) { ++fired; });
        v.runloop.addTimer(armed);
    }
    EXPECT_EQ(v.clock->pendingCalls(), 1u);
    v.clock->advance(3600);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(v.clock->pendingCalls(), 0u);
}

TEST(Timer, InvalidationFromAnotherThreadRacesSafelyWithFiring)
{
    // Real threads: timers fire on the run loop's thread while another thread invalidates
    // them. Every timer fires at most once, and none fires after invalidate() returned
    // before its fire date.
    auto clock = std::make_shared<RealClock>();
    RunLoop runloop(clock, clock->makeSerialExecutor(QStringLiteral("runloop")));
    constexpr int kTimers = 300;
    std::vector<std::atomic<int>> fired(kTimers);
    std::vector<std::shared_ptr<Timer>> timers;
    const std::int64_t start = clock->nowNanos();
    for (int i = 0; i < kTimers; ++i) {
        auto t = Timer::create(Clock::fromNanos(start + (i % 20) * 1'000'000), 0, false, {},
                               [&fired, i](Timer &) { ++fired[i]; });
        timers.push_back(t);
        runloop.addTimer(t);
    }
    std::thread invalidator([&] {
        for (auto &t : timers)
            t->invalidate();
    });
    invalidator.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    for (int i = 0; i < kTimers; ++i)
        EXPECT_LE(fired[i].load(), 1);
}

TEST(DispatchSource, FirstTickAtOnceThenEveryIntervalUntilCancelled)
{
    Virtual v;
    auto queue = DispatchQueue::createConcurrent(v.clock, QStringLiteral("Sievelet"));
    EXPECT_EQ(queue->label(), QStringLiteral("Sievelet"));
    auto source = DispatchSource::createTimer(queue);
    std::vector<double> ticks;
    int cancelled = 0;
    source->setEventHandler([&] { ticks.push_back(v.elapsed()); });
    source->setCancelHandler([&] { ++cancelled; });
    source->setTimer(DispatchSource::kNow, kS, kS / 10);
    source->resume();
    v.clock->runDue();
    v.clock->advance(3);
    EXPECT_EQ(ticks, (std::vector<double> { 0, 1, 2, 3 }));
    source->cancel();
    source->cancel();
    v.clock->advance(10);
    EXPECT_EQ(ticks.size(), 4u);
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(source->isCancelled());
}

namespace {

// A source with a one-second cadence from t0 + 0.5 s whose handler idles as told.
struct IdlingSource {
    explicit IdlingSource(Virtual &v)
        : v(v)
    {
        source->setEventHandler([this] {
            ticks.push_back(this->v.elapsed());
            if (onTick)
                onTick();
            if (idleFor)
                source->idleUntil(*idleFor == DispatchSource::kForever ? *idleFor
                                                                       : this->v.clock->nowNanos() + *idleFor);
        });
        source->setTimer(v.t0 + kS / 2, kS, 0);
        source->resume();
    }
    ~IdlingSource() { source->cancel(); }

    Virtual &v;
    std::shared_ptr<DispatchSource> source
        = DispatchSource::createTimer(DispatchQueue::createConcurrent(v.clock, QStringLiteral("Test")));
    std::optional<std::int64_t> idleFor;
    std::function<void()> onTick;
    std::vector<double> ticks;
};

} // namespace

TEST(DispatchSource, IdleTicksAreSkippedAndTheCadenceKept)
{
    Virtual v;
    IdlingSource s(v);
    s.idleFor = 10 * kS + kS / 4; // the next tick due is the first at or after that
    v.clock->advance(40);
    EXPECT_EQ(s.ticks, (std::vector<double> { 0.5, 11.5, 22.5, 33.5 }));

    // Idle for good: a year costs nothing, and nothing is left waiting on the clock.
    s.idleFor = DispatchSource::kForever;
    v.clock->advance(5); // the tick at 44.5 s
    EXPECT_EQ(v.clock->pendingCalls(), 0u);
    v.clock->advance(365.0 * 86400);
    EXPECT_EQ(s.ticks.size(), 5u);

    // Woken, it ticks at the next second of its cadence after now, and every second on.
    v.clock->advance(0.2);
    s.idleFor.reset();
    s.source->wake();
    const double woken = v.elapsed();
    v.clock->advance(2);
    ASSERT_EQ(s.ticks.size(), 7u);
    EXPECT_DOUBLE_EQ(s.ticks[5], std::ceil(woken - 0.5) + 0.5);
    EXPECT_DOUBLE_EQ(s.ticks[6], s.ticks[5] + 1);

    // Waking a source that is not idle changes nothing.
    s.source->wake();
    v.clock->advance(1);
    EXPECT_EQ(s.ticks.size(), 8u);
}

TEST(DispatchSource, AWakeWhileTheHandlerRunsOverridesItsIdleRequest)
{
    // The handler decided to idle on what it read; a change made meanwhile must be looked at
    // in the next tick.
    Virtual v;
    IdlingSource s(v);
    s.idleFor = DispatchSource::kForever;
    s.onTick = [&] {
        if (s.ticks.size() == 2)
            s.source->wake();
    };
    v.clock->advance(1); // ticks at 0.5, then idle
    EXPECT_EQ(s.ticks, (std::vector<double> { 0.5 }));
    s.source->wake();
    v.clock->advance(10);
    EXPECT_EQ(s.ticks, (std::vector<double> { 0.5, 1.5, 2.5 }));
}

TEST(DispatchSource, CancelledWhileIdleItRunsItsCancelHandler)
{
    Virtual v;
    int cancelled = 0;
    {
        IdlingSource s(v);
        s.idleFor = DispatchSource::kForever;
        s.source->setCancelHandler([&] { ++cancelled; });
        v.clock->advance(5);
        s.source->wake();
    }
    v.clock->advance(5);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(v.clock->pendingCalls(), 0u);
}

TEST(DispatchSource, TicksNeverOverlapOnARealPool)
{
    auto clock = std::make_shared<RealClock>();
    auto queue = DispatchQueue::createConcurrent(clock, QStringLiteral("Test"));
    auto source = DispatchSource::createTimer(queue);
    std::atomic<int> running { 0 }, maxRunning { 0 }, ticks { 0 };
    source->setEventHandler([&] {
        const int now = ++running;
        maxRunning = std::max(maxRunning.load(), now);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --running;
        ++ticks;
    });
    std::atomic<bool> cancelled { false };
    source->setCancelHandler([&] { cancelled = true; });
    // Ticks every millisecond, each taking five: later ticks merge into running ones.
    source->setTimer(DispatchSource::kNow, 1'000'000, 0);
    source->resume();
    // Some ticks, however slow the machine: each takes five milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ticks.load() <= 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    source->cancel();
    for (int i = 0; i < 200 && !cancelled; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(maxRunning.load(), 1);
    EXPECT_GT(ticks.load(), 3);
}

TEST(Executors, AThreadedExecutorMayBeDroppedFromItsOwnClosure)
{
    auto clock = std::make_shared<RealClock>();
    for (int i = 0; i < 50; ++i) {
        // Shared with the closure: a closure stuck in the executor's destructor outlives a failed run.
        const auto done = std::make_shared<std::atomic<bool>>(false);
        auto executor = clock->makeConcurrentExecutor(QStringLiteral("Dropped"));
        auto *raw = executor.get();
        // The last reference goes inside a closure running on the executor's own thread: the
        // executor must neither wait for that thread (itself) nor crash.
        raw->post([keep = std::move(executor), done]() mutable {
            keep.reset();
            *done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!*done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_TRUE(*done) << "run " << i << ": the closure that dropped its executor did not finish";
    }
}
