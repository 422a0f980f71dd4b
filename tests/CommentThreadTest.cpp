// The host's comment thread under load: every hand-off returns after its closure ran and
// never touches the caller's stack afterwards (the stress catches that under ASan and
// TSan), and a closure that waits for the main thread does not deadlock the waiter.

#include "CommentThread.h"
#include "QtServices.h"

#include "Application.h"

#include <varnhold/foundation/ThreadRole.h>

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace varnhold;

TEST(CommentThread, EveryRunReturnsAfterItsClosureRanOnTheCommentThread)
{
    testkit::ensureCoreApplication();
    CommentThread thread;
    // Plain memory: the hand-off itself must order the writes of each run before its return.
    long counter = 0;
    bool onCommentThread = true;
    constexpr int kRuns = 200'000;
    for (int i = 0; i < kRuns; ++i) {
        // A fresh closure (and stack frame) per run, as a comment delivery has.
        const long before = counter;
        thread.run([&counter, &onCommentThread, before] {
            onCommentThread = onCommentThread && isCurrentThread(ThreadRole::Comment);
            counter = before + 1;
        });
        ASSERT_EQ(counter, before + 1) << "run " << i;
    }
    EXPECT_TRUE(onCommentThread);
}

TEST(CommentThread, AClosureMayWaitForTheMainThreadWhileTheMainThreadWaitsForIt)
{
    testkit::ensureCoreApplication();
    CommentThread thread;
    QtMainThread mainThread;
    const QThread *appThread = QCoreApplication::instance()->thread();
    int onMain = 0;
    int posted = 0;
    constexpr int kRuns = 20'000;
    for (int i = 0; i < kRuns; ++i) {
        thread.run([&] {
            if (i % 3 == 0)
                mainThread.runBlocking([&] { onMain += QThread::currentThread() == appThread; });
            if (i % 7 == 0)
                mainThread.post([&] { posted += QThread::currentThread() == appThread; });
        });
    }
    EXPECT_EQ(onMain, (kRuns + 2) / 3);
    // What was posted runs in a later wait or when the main thread next takes its events.
    QCoreApplication::processEvents();
    EXPECT_EQ(posted, (kRuns + 6) / 7);
}

TEST(CommentThread, WaitersOffTheMainThreadAndShortLivedThreadsAreServedToo)
{
    testkit::ensureCoreApplication();
    // Several threads hand work to one comment thread at once; closures run one at a time.
    CommentThread thread;
    std::atomic<int> inside { 0 };
    std::atomic<bool> overlapped { false };
    long total = 0;
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c) {
        callers.emplace_back([&] {
            for (int i = 0; i < 20'000; ++i) {
                thread.run([&] {
                    overlapped = overlapped || inside.fetch_add(1) != 0;
                    ++total;
                    inside.fetch_sub(1);
                });
            }
        });
    }
    for (std::thread &caller : callers)
        caller.join();
    EXPECT_EQ(total, 80'000);
    EXPECT_FALSE(overlapped);

    // A comment thread per host: made and dropped right after its last run.
    for (int i = 0; i < 200; ++i) {
        CommentThread shortLived;
        int ran = 0;
        shortLived.run([&ran] { ++ran; });
        EXPECT_EQ(ran, 1);
    }
}
