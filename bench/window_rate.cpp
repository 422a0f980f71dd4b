// The main window under a busy broadcast: `varnhold replay FILE --window --speed S --owner
// --audio null --screenshot …` offscreen, of a generated recording (archive XML) of 200
// comments a second, every built plug-in loaded; the list keeps at most 100,000 rows.
//   BM_WindowRate/minutes:1    a quick look (12,000 comments, the list not yet full)
//   BM_WindowRate/minutes:10   the real thing, ten minutes of wall-clock time (120,000
//                              comments: the list fills after 500 s and drops from then on)
// Counters: "cpu_%" (the viewer's user and system time over the wall-clock time; 100 is
// one core), "peak_MB" (its high-water mark), "rss_half_MB" and "rss_end_MB" (resident
// memory half-way and at the end: flat when they are close once the list is full),
// "late_s" (how much longer than the recording the replay took).
// Run one with --benchmark_filter=BM_WindowRate/minutes:1 from the build folder.

#include "ProcessPeak.h"

#include "BuiltPlugins.h"
#include "TemporaryProfile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>

namespace {

using namespace varnhold;

constexpr qint64 kStart = 1766401200;
constexpr int kPerSecond = 200;
constexpr int kUsers = 5000;

QString benchFolder()
{
    return QStringLiteral(VARNHOLD_BENCH_BUILD_DIR);
}

// `seconds` of a broadcast at kPerSecond comments a second, users coming back, every
// seventh anonymous, every fourth premium, now and then a long one.
QString recordingOf(int seconds)
{
    const QString path = benchFolder() + QStringLiteral("/window-rate-%1s.xml").arg(seconds);
    if (QFile::exists(path))
        return path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<packet>\n<thread thread=\"1\"/>\n");
    const int comments = seconds * kPerSecond;
    for (int no = 1; no <= comments; ++no) {
        const int user = (no * 7919) % kUsers;
        const qint64 usec = qint64(no) * 1'000'000 / kPerSecond;
        QString text = no % 50 == 0 ? QStringLiteral("長いコメント %1 ").arg(no).repeated(8)
                                    : QStringLiteral("わこつ 8888 &lt;草&gt; %1").arg(no);
        file.write("<chat thread=\"1\" no=\"" + QByteArray::number(no) + "\" vpos=\""
                   + QByteArray::number(usec / 10'000) + "\" date=\"" + QByteArray::number(kStart + usec / 1'000'000)
                   + "\" date_usec=\"" + QByteArray::number(usec % 1'000'000) + "\" mail=\""
                   + (user % 7 == 0 ? "184" : "") + "\" user_id=\"" + QByteArray::number(100000 + user)
                   + "\" premium=\"" + (user % 4 == 0 ? "1" : "0") + "\">" + text.toUtf8() + "</chat>\n");
    }
    file.write("</packet>\n");
    return path;
}

void BM_WindowRate(benchmark::State &state)
{
    const int seconds = int(state.range(0)) * 60;
    const QString recording = recordingOf(seconds);
    if (recording.isEmpty()) {
        state.SkipWithError("cannot write the recording");
        return;
    }
    const testkit::TemporaryProfile profile; // the plug-ins' settings and files, the viewer store
    const QString plugins = testkit::builtPluginsFolder();
    const QString picture = benchFolder() + QStringLiteral("/window-rate-%1s.png").arg(seconds);
    for (auto _ : state) {
        QProcess replay;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        replay.setProcessEnvironment(environment);
        replay.setStandardOutputFile(QProcess::nullDevice());
        rusage before {};
        getrusage(RUSAGE_CHILDREN, &before);
        QElapsedTimer timer;
        timer.start();
        replay.start(testkit::varnholdProgram(),
                     { QStringLiteral("replay"), recording, QStringLiteral("--window"), QStringLiteral("--speed"),
                       QStringLiteral("1"), QStringLiteral("--owner"), QStringLiteral("--audio"),
                       QStringLiteral("null"), QStringLiteral("--plugins"), plugins, QStringLiteral("--screenshot"),
                       picture });
        if (!replay.waitForStarted()) {
            state.SkipWithError("cannot start varnhold");
            return;
        }
        const qint64 pid = replay.processId();
        long peak = 0;
        long half = 0;
        long end = 0;
        while (!replay.waitForFinished(200)) {
            peak = std::max(peak, peakKilobytes(pid));
            const long resident = statusKilobytes(pid, "VmRSS:");
            if (resident > 0)
                end = resident;
            if (!half && timer.elapsed() >= qint64(seconds) * 500)
                half = resident;
        }
        const double wall = double(timer.nsecsElapsed()) / 1e9;
        rusage usage {};
        getrusage(RUSAGE_CHILDREN, &usage);
        auto cpuSeconds = [](const rusage &u) {
            return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
                + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
        };
        const double cpu = cpuSeconds(usage) - cpuSeconds(before);
        if (replay.exitStatus() != QProcess::NormalExit || replay.exitCode() != 0) {
            state.SkipWithError(replay.readAllStandardError().constData());
            return;
        }
        state.counters["cpu_%"] = 100.0 * cpu / wall;
        state.counters["peak_MB"] = double(peak) / 1024.0;
        state.counters["rss_half_MB"] = double(half) / 1024.0;
        state.counters["rss_end_MB"] = double(end) / 1024.0;
        state.counters["late_s"] = wall - seconds;
    }
}
BENCHMARK(BM_WindowRate)
    ->ArgNames({ "minutes" })
    ->Arg(1)
    ->Arg(10)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
