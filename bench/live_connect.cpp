// A live broadcast's comments through `varnhold connect` against the fake service's streams
// (real HTTP and WebSocket on the loopback, chunked protobuf cut into awkward pieces), with
// Rejoinly, Sievelets, Scrollcast (a bound folder) and Notification on the null backend,
// against the same comments replayed with `varnhold replay --instant`:
//   BM_Connect/comments:10000|100000   comments/s and the viewer's peak memory
//   BM_Replay/comments:10000|100000    the same comments from a recording
// Counters: "comments/s", "peak_MB" (the viewer's high-water mark); BM_Connect also
// "vs_replay" (target at least 0.8) and "peak_vs_10k" (flat memory: near 1).
// Run after the replays: the figures of BM_Replay are the reference.

#include "ProcessPeak.h"

#include "Application.h"
#include "BuiltPlugins.h"
#include "FakeLiveProgram.h"
#include "FakeLiveService.h"
#include "TemporaryProfile.h"

#include <varnhold/foundation/Paths.h>
#include <varnhold/foundation/UserDefaults.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

namespace {

using namespace varnhold;
using namespace varnhold::testkit;

// Comment number `no` belongs to user `no % kUsers`, so the first 3,000 comments come from
// different users and later ones from returning users.
constexpr int kUsers = 3000;
constexpr int kPerSegment = 1000;

QString benchFolder()
{
    return QStringLiteral(VARNHOLD_BENCH_BUILD_DIR);
}

// The text depends on the number alone, so the live and the recorded comment with the same number
// match. Every fifth user adds a name to its first comment: number 5 ends in "@なまえ5", 3000 (user
// 0) in "@なまえ0", and 3005 has none, being past the first round.
QString textOf(int no)
{
    QString text = QStringLiteral("わこつです！ 今日も楽しみにしてました 8888");
    if (no <= kUsers && (no % kUsers) % 5 == 0)
        text += QStringLiteral("@なまえ%1").arg(no % kUsers);
    return text;
}

// The broadcast: `comments` listeners' comments, 0.6 s apart in their dates, users coming back.
LiveScenario broadcast(int comments, qint64 begin)
{
    LiveScenario scenario;
    scenario.begin = begin;
    // A day is long enough for the largest run: 100,000 comments at 0.6 s reach 60,000 s after the
    // beginning.
    scenario.end = begin + 86400;
    scenario.pauseMs = 0;
    scenario.addSegments(comments, kPerSegment, [begin](qint64 no) {
        LiveItem item = LiveItem::chat(no, 10000 + no % kUsers, textOf(int(no)));
        // The user ids, this premium rule and the dates are repeated in recordingFor; a change to
        // one side only would have the two benchmarks compare different comments.
        item.premium = (no % kUsers) % 4 == 0;
        // Multiplying before dividing keeps the 0.6 s pace in whole seconds, rounded down: numbers
        // 1, 2 and 5 fall 0, 1 and 3 seconds after the beginning.
        item.at = begin + no * 6 / 10;
        return item;
    });
    return scenario;
}

// The same comments as a recording's archive XML.
QString recordingFor(int comments, qint64 begin)
{
    const QString path = benchFolder() + QStringLiteral("/live-bench-%1.xml").arg(comments);
    // Written anew at each call, since the dates count from a `begin` that moves with the clock.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<packet>\n<thread thread=\"1\"/>\n");
    for (int no = 1; no <= comments; ++no) {
        const qint64 at = begin + qint64(no) * 6 / 10;
        // vpos is in hundredths of a second from the beginning, taken from the rounded date:
        // number 5 has date begin + 3 and vpos 300.
        file.write("<chat thread=\"1\" no=\"" + QByteArray::number(no) + "\" vpos=\""
                   + QByteArray::number((at - begin) * 100) + "\" date=\"" + QByteArray::number(at) + "\" user_id=\""
                   + QByteArray::number(10000 + no % kUsers) + "\" premium=\"" + ((no % kUsers) % 4 == 0 ? "1" : "0")
                   + "\">" + textOf(no).toHtmlEscaped().toUtf8() + "</chat>\n");
    }
    file.write("</packet>\n");
    return path;
}

struct Figures {
    double seconds = 0;
    double peakMB = 0;
};
// Keyed by kind (0 replay, 1 connect) and number of comments. It outlives a single benchmark,
// which is how BM_Connect finds the earlier figures.
std::map<std::pair<int, int>, Figures> &figures()
{
    static std::map<std::pair<int, int>, Figures> all;
    return all;
}

// Runs the viewer with `arguments` and the bench's plug-ins; false with the reason said.
bool runViewer(benchmark::State &state, QStringList arguments, Figures &out)
{
    TemporaryProfile profile;
    // Removed with all its contents when this function returns, so comment.xml has to be looked
    // for before that.
    QTemporaryDir logFolder(benchFolder() + QStringLiteral("/live-bench-log-XXXXXX"));
    {
        // The viewer is a separate process that takes the folder from the settings file, so this
        // block closes the settings before the viewer starts.
        UserDefaults settings(paths::userDefaultsFile(), std::chrono::milliseconds(0));
        settings.setString(logFolder.path(), QStringLiteral("ScrollcastScrollcastPath"));
    }
    const QString plugins = pluginFolderWith(profile.root(),
                                             { QStringLiteral("Rejoinly"), QStringLiteral("Sievelets"),
                                               QStringLiteral("Scrollcast"), QStringLiteral("Notification") });
    arguments << QStringLiteral("--plugins") << plugins << QStringLiteral("--audio") << QStringLiteral("null");
    QProcess viewer;
    // Output nobody reads would otherwise pile up in this process; standard error stays captured
    // for the failure message.
    viewer.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    viewer.start(varnholdProgram(), arguments);
    if (!viewer.waitForStarted()) {
        state.SkipWithError("cannot start varnhold");
        return false;
    }
    // Taken while the viewer runs, because QProcess forgets the id once the process has ended.
    const qint64 pid = viewer.processId();
    long peak = 0;
    while (!viewer.waitForFinished(20)) {
        peak = std::max(peak, peakKilobytes(pid));
        // waitForFinished blocks without running this thread's event loop, so whatever here
        // depends on events gets its turn between the 20 ms waits.
        QCoreApplication::processEvents();
    }
    out.seconds = double(timer.nsecsElapsed()) / 1e9;
    out.peakMB = double(peak) / 1024.0;
    if (viewer.exitStatus() != QProcess::NormalExit || viewer.exitCode() != 0) {
        state.SkipWithError(viewer.readAllStandardError().right(2000).constData());
        return false;
    }
    // A clean exit does not show that Scrollcast was at work; without its writing the run would
    // look faster than it should.
    if (!QFile::exists(logFolder.filePath(QStringLiteral("comment.xml")))) {
        state.SkipWithError("Scrollcast wrote no comment.xml");
        return false;
    }
    return true;
}

void BM_Replay(benchmark::State &state)
{
    ensureCoreApplication();
    const int comments = int(state.range(0));
    const QString recording = recordingFor(comments, QDateTime::currentSecsSinceEpoch() - 600);
    Figures result;
    for (auto _ : state) {
        // A failed run returns before its figures are stored, so it never becomes a reference.
        if (!runViewer(state,
                       { QStringLiteral("replay"), recording, QStringLiteral("--instant"), QStringLiteral("--owner") },
                       result))
            return;
    }
    figures()[{ 0, comments }] = result;
    state.counters["comments/s"] = double(comments) / result.seconds;
    state.counters["peak_MB"] = result.peakMB;
}

void BM_Connect(benchmark::State &state)
{
    ensureCoreApplication();
    const int comments = int(state.range(0));
    Figures result;
    for (auto _ : state) {
        // The pause affects the time the library reports; the counters use runViewer's own timer,
        // which starts with the viewer.
        state.PauseTiming();
        FakeLiveService service;
        const QString cookies = service.writeCookiesFile(benchFolder());
        const FakeLiveProgram &program
            = service.startLiveProgram(broadcast(comments, QDateTime::currentSecsSinceEpoch() - 600));
        state.ResumeTiming();
        if (!runViewer(state,
                       { QStringLiteral("connect"), program.scenario().lv, QStringLiteral("--history"),
                         QStringLiteral("0"), QStringLiteral("--cookies"), cookies, QStringLiteral("--service"),
                         service.url(), QStringLiteral("--service-domain"), service.domain() },
                       result))
            return;
    }
    figures()[{ 1, comments }] = result;
    state.counters["comments/s"] = double(comments) / result.seconds;
    state.counters["peak_MB"] = result.peakMB;
    // Both runs have the same number of comments, so the inverse ratio of times is the ratio of
    // speeds: 4 s replayed against 5 s connected gives 0.8.
    if (const auto replay = figures().find({ 0, comments }); replay != figures().end())
        state.counters["vs_replay"] = replay->second.seconds / result.seconds;
    // Left out for the 10,000 run, which is the reference itself, and when that run was filtered
    // out or failed.
    if (const auto small = figures().find({ 1, 10'000 }); small != figures().end() && comments != 10'000)
        state.counters["peak_vs_10k"] = result.peakMB / small->second.peakMB;
}

// Benchmarks run in the order they are registered, so the replays stay above BM_Connect and 10,000
// before 100,000; otherwise the comparing counters silently disappear. Real time is used because
// the work happens in a child process, whose CPU time is not counted here.
BENCHMARK(BM_Replay)
    ->ArgName("comments")
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_Connect)
    ->ArgName("comments")
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

// This main creates no Qt application, hence the ensureCoreApplication call at the top of both
// benchmarks.
BENCHMARK_MAIN();
