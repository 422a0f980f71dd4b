// The reference host at scale:
//   BM_CommentThreadHandOff  one delivery's hand-off to the comment thread and back
//   BM_CheckScript           the checking pass over a script of comments (lines/s)
//   BM_Replay                `varnhold play` of 100,000 listener comments with every built
//                            plug-in and --audio null: comments/s and the peak memory
// Run with the build's plug-ins in place: host_replay_bench (from the build folder).

#include "CommentThread.h"
#include "ProcessPeak.h"
#include "Script.h"

#include "Application.h"
#include "BuiltPlugins.h"
#include "TemporaryProfile.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace varnhold;

// A listener's broadcast: one comment a quarter of a second apart, users coming back.
QByteArray commentScript(int comments)
{
    QByteArray script = "{\"clock\": 1766401200}\n{\"start\": {\"owner\": false, \"program\": {\"title\": \"bench\", "
                        "\"startTime\": 1766401200, \"endTime\": 1766444400}}}\n";
    for (int no = 1; no <= comments; ++no) {
        const int user = no % 5000;
        script += QStringLiteral("{\"comment\": {\"no\": %1, \"text\": \"コメント %1 です\", \"date\": %2.%3, "
                                 "\"firstComment\": %4, \"user\": {\"handlename\": \"user%5\", \"acquaintance\": 5, "
                                 "\"firstComment\": %6}}}\n")
                      .arg(no)
                      .arg(1766401200 + no / 4)
                      .arg((no % 4) * 25, 2, 10, QLatin1Char('0'))
                      .arg(no <= 5000 ? QStringLiteral("true") : QStringLiteral("false"))
                      .arg(user)
                      .arg(user == 0 ? 5000 : user)
                      .toUtf8();
    }
    script += "{\"disconnect\": {}}\n";
    return script;
}

void BM_CommentThreadHandOff(benchmark::State &state)
{
    testkit::ensureCoreApplication();
    CommentThread thread;
    long delivered = 0;
    for (auto _ : state)
        thread.run([&delivered] { ++delivered; });
    benchmark::DoNotOptimize(delivered);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommentThreadHandOff)->Unit(benchmark::kMicrosecond);

void BM_CheckScript(benchmark::State &state)
{
    QByteArray script = commentScript(10'000);
    for (auto _ : state) {
        QBuffer buffer(&script);
        buffer.open(QIODevice::ReadOnly);
        if (script::check(buffer))
            state.SkipWithError("the script has an error");
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_CheckScript)->Unit(benchmark::kMillisecond);

void BM_Replay(benchmark::State &state)
{
    constexpr int kComments = 100'000;
    testkit::TemporaryProfile profile;
    const QString path = profile.path(QStringLiteral("replay.jsonl"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(commentScript(kComments)) < 0) {
            state.SkipWithError("cannot write the script");
            return;
        }
    }
    long peak = 0;
    for (auto _ : state) {
        // The child's own high-water mark, read while it runs (a fork's rusage would count
        // this process's pages as well).
        QProcess play;
        play.setStandardOutputFile(QProcess::nullDevice());
        play.start(testkit::varnholdProgram(),
                   { QStringLiteral("play"), path, QStringLiteral("--plugins"), testkit::builtPluginsFolder(),
                     QStringLiteral("--audio"), QStringLiteral("null") });
        if (!play.waitForStarted()) {
            state.SkipWithError("cannot start varnhold");
            return;
        }
        while (!play.waitForFinished(20))
            peak = std::max(peak, peakKilobytes(play.processId()));
        if (play.exitStatus() != QProcess::NormalExit || play.exitCode() != 0) {
            state.SkipWithError(play.readAllStandardError().constData());
            return;
        }
    }
    state.counters["comments/s"] = benchmark::Counter(double(kComments), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MB"] = double(peak) / 1024.0;
}
BENCHMARK(BM_Replay)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
