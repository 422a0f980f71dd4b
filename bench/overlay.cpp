// The viewer's cost per comment with the overlay serving a page, against the same viewer
// without it, measured side by side in one run:
//   BM_OverlayCost  owner comments delivered through the host to Rejoinly, Sievelets and
//                   Scrollcast, and to the same with the Overlay pushing each to a page on the
//                   loopback; counters: the viewer's CPU ns per comment without and with
//                   (all its threads, the page's reader left out; medians of rounds taken in
//                   turn) and the median of the rounds' ratios. What the overlay adds in
//                   nanoseconds, against a viewer doing little else: the ratio to a whole
//                   replay's cost (target at most 1.1) is BM_OverlayReplay's, in
//                   replay_scale.cpp.
// Run with the build's plug-ins in place: overlay_bench (from the build folder).

#include "Median.h"
#include "OverlaySettings.h"
#include "PluginHost.h"
#include "Transcript.h"

#include "Application.h"
#include "Builders.h"
#include "BuiltPlugins.h"
#include "TemporaryProfile.h"
#include "TestServices.h"

#include <varnhold/ApplicationObject.h>
#include <varnhold/foundation/UserDefaults.h>

#include <QTest>
#include <QThread>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

namespace {

using namespace varnhold;

constexpr int kCommentsPerRound = 500;

struct Viewer {
    Viewer(const testkit::TemporaryProfile &profile, bool overlay)
    {
        QStringList bundles { QStringLiteral("Rejoinly"), QStringLiteral("Sievelets"), QStringLiteral("Scrollcast") };
        if (overlay)
            bundles.append(QStringLiteral("Overlay"));
        host = std::make_unique<PluginHost>([this](const QString &) { return services.services(); },
                                            std::make_shared<Transcript>(services.clock, nullptr));
        host->load({ testkit::pluginFolderWith(
            profile.path(overlay ? QStringLiteral("with") : QStringLiteral("without")), bundles) });
        if (overlay) {
            services.defaults->setInteger(0, PrefKeyOverlayPort);
            services.defaults->setBool(true, PrefKeyOverlayEnabled);
            (void)QTest::qWaitFor([&] { return !servingUrl().isEmpty(); }, 10'000);
            const QUrl url(servingUrl());
            // The page is the browser's, not the viewer's: it reads on a thread of its own.
            pageThread.start();
            page = std::make_unique<QWebSocket>(QStringLiteral("http://127.0.0.1:%1").arg(url.port()));
            page->moveToThread(&pageThread);
            QWebSocket *socket = page.get();
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this](const QString &) { ++received; });
            QObject::connect(socket, &QWebSocket::connected, socket, [socket] {
                socket->sendTextMessage(QStringLiteral(R"({"type":"hello","program":null,"after":0})"));
            });
            const QUrl socketUrl(
                QStringLiteral("ws://127.0.0.1:%1/overlay/socket?%2").arg(url.port()).arg(url.query()));
            QMetaObject::invokeMethod(socket, [socket, socketUrl] { socket->open(socketUrl); });
            (void)QTest::qWaitFor([&] { return received > 0; }, 10'000); // the look
        }
        host->startConnection(true, testkit::makeStatus());
    }
    ~Viewer()
    {
        if (page) {
            QMetaObject::invokeMethod(
                page.get(), [this] { page.reset(); }, Qt::BlockingQueuedConnection);
            pageThread.quit();
            pageThread.wait();
        }
    }
    QString servingUrl() const
    {
        return services.application->restoreValueForKey(QStringLiteral("OverlayServingURL")).toString();
    }

    // The viewer's CPU time for a round of comments, in nanoseconds: every thread of the
    // process but the page's (wall time on a shared machine says more about the others).
    double round()
    {
        const double start = processCpuNs() - pageCpuNs();
        for (int i = 0; i < kCommentsPerRound; ++i) {
            NicoLiveComment::Data comment;
            comment.comment = QStringLiteral("コメント %1 です www").arg(no);
            comment.no = ++no;
            NicoLiveUser::Data user;
            user.firstComment = qint64(no);
            user.handlename = QStringLiteral("user");
            user.acquaintance = 1;
            host->deliverComment(comment, user);
        }
        // What the overlay's thread does for the round is the viewer's too.
        if (page)
            (void)QTest::qWaitFor([&] { return received >= qint64(no) + 2; }, 10'000);
        // The process's clock counts a thread's time up to its last switch only while it still
        // runs elsewhere (the comment thread looks for more work a moment before it sleeps):
        // read it once every thread of the viewer is at rest.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return processCpuNs() - pageCpuNs() - start;
    }

    static double processCpuNs()
    {
        timespec now {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
    }
    double pageCpuNs()
    {
        if (!page)
            return 0;
        double ns = 0;
        QMetaObject::invokeMethod(
            page.get(),
            [&ns] {
                timespec now {};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
                ns = double(now.tv_sec) * 1e9 + double(now.tv_nsec);
            },
            Qt::BlockingQueuedConnection);
        return ns;
    }

    testkit::TestServices services;
    std::unique_ptr<PluginHost> host;
    QThread pageThread;
    std::unique_ptr<QWebSocket> page;
    quint64 no = 0;
    std::atomic<qint64> received = 0;
};

void BM_OverlayCost(benchmark::State &state)
{
    testkit::ensureApplication();
    testkit::TemporaryProfile profile;
    Viewer without(profile, false);
    Viewer with(profile, true);
    if (with.received == 0) {
        state.SkipWithError("the overlay did not serve a page");
        return;
    }
    // Each pair of rounds side by side; the medians say what a busy shared machine's spikes
    // in either would hide in sums.
    std::vector<double> withoutNs;
    std::vector<double> withNs;
    std::vector<double> ratios;
    for (auto _ : state) {
        withoutNs.push_back(without.round());
        withNs.push_back(with.round());
        ratios.push_back(withNs.back() / withoutNs.back());
    }
    // Every comment reached the page.
    const qint64 delivered = qint64(with.no) + 2; // and the look and the program
    (void)QTest::qWaitFor([&] { return with.received >= delivered; }, 10'000);
    if (with.received < delivered)
        state.SkipWithError("the page did not get every comment");
    state.counters["ns_per_comment_without"] = median(withoutNs) / kCommentsPerRound;
    state.counters["ns_per_comment_with"] = median(withNs) / kCommentsPerRound;
    state.counters["ratio"] = median(ratios);
    without.host->disconnect();
    with.host->disconnect();
}
BENCHMARK(BM_OverlayCost)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
