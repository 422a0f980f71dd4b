// What a five-hour broadcast of 30,000 logged comments costs the comment thread and the
// disk: every comment appends its element and replaces comment.xml, as Scrollcast does.
// Four ways, one broadcast each, in the same run:
//   sync       max 0    the former way: a sync per write, the whole program in the file
//   no sync    max 0    the default now: replaced without waiting, synced at disconnect
//   sync       max 500  \  with "ScrollcastMaxComments" 500 the file, and the cost per
//   no sync    max 500  /  comment, stop growing
// Counters: "bytes" handed to the file system over the broadcast, "disk_bytes" of them
// that went on to the disk (the kernel's write_bytes less cancelled_write_bytes: a file
// replaced before it was written back never reaches it), and "bytes_ratio",
// "disk_bytes_ratio" and "time_ratio" against the former way. The broadcast writes into a folder below the
// build folder (a real disk: a sync on tmpfs costs nothing); set COMMENT_LOG_BENCH_DIR
// to measure another disk. The former way writes tens of gigabytes and takes minutes;
// COMMENT_LOG_BENCH_COMMENTS=3000 shortens every broadcast for a quick look.

#include "CommentLogDocument.h"

#include "Builders.h"

#include <varnhold/foundation/AtomicFile.h>

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

#include <unistd.h>

namespace {

int broadcastComments()
{
    const int configured = qEnvironmentVariableIntValue("COMMENT_LOG_BENCH_COMMENTS");
    return configured > 0 ? configured : 30000;
}

QString benchFolder()
{
    const QString configured = qEnvironmentVariable("COMMENT_LOG_BENCH_DIR");
    return configured.isEmpty() ? QStringLiteral(VARNHOLD_BENCH_BUILD_DIR) : configured;
}

std::shared_ptr<varnhold::NicoLiveComment> sampleComment(int no)
{
    return varnhold::testkit::CommentBuilder()
        .no(no)
        .dateSeconds(1767225600.0 + no * 0.6)
        .text(QStringLiteral("わこつです！ 今日も <楽しみ> にしてました & 8888"))
        .userFirstComment(no)
        .build();
}

// What this process has sent to the disk so far, by /proc/self/io; 0 when unknown.
double diskBytes()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    double written = 0;
    double cancelled = 0;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("write_bytes:"))
            written = line.mid(12).trimmed().toDouble();
        else if (line.startsWith("cancelled_write_bytes:"))
            cancelled = line.mid(22).trimmed().toDouble();
    }
    return written - cancelled;
}

struct Figures {
    double seconds = 0;
    double bytes = 0;
    double diskBytes = 0;
};
// The former way's figures, for the ratios (it runs first).
std::map<int, Figures> &baseline()
{
    static std::map<int, Figures> figures;
    return figures;
}

void BM_Broadcast(benchmark::State &state)
{
    const bool sync = state.range(0) != 0;
    const int maxComments = int(state.range(1));
    const int comments = broadcastComments();
    QTemporaryDir dir(benchFolder() + QStringLiteral("/comment-log-bench-XXXXXX"));
    if (!dir.isValid()) {
        state.SkipWithError("cannot create the bench folder");
        return;
    }
    const QString path = dir.filePath(QStringLiteral("comment.xml"));
    varnhold::AtomicWriteOptions options;
    options.sync = sync;
    options.refuseSharedFolder = true;

    std::vector<std::shared_ptr<varnhold::NicoLiveComment>> prepared;
    prepared.reserve(size_t(comments));
    for (int no = 1; no <= comments; ++no)
        prepared.push_back(sampleComment(no));

    Figures figures;
    for (auto _ : state) {
        varnhold::CommentLogDocument log;
        const double diskBefore = diskBytes();
        const auto begin = std::chrono::steady_clock::now();
        for (const auto &comment : prepared) {
            log.appendComment(*comment, maxComments);
            if (!log.writeTo(path, 3, options)) {
                state.SkipWithError("write failed");
                return;
            }
        }
        if (!sync && !varnhold::syncFile(path)) // at disconnect
            state.SkipWithError("sync failed");
        figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        figures.bytes = double(log.bytesWritten());
        // Let the disk catch up, so that what the broadcast left unwritten is counted too.
        ::sync();
        figures.diskBytes = diskBytes() - diskBefore;
    }
    state.counters["bytes"] = figures.bytes;
    state.counters["disk_bytes"] = figures.diskBytes;
    state.counters["comments"] = comments;
    if (sync && maxComments == 0)
        baseline()[comments] = figures;
    if (const auto it = baseline().find(comments); it != baseline().end() && it->second.seconds > 0) {
        state.counters["time_ratio"] = figures.seconds / it->second.seconds;
        state.counters["bytes_ratio"] = figures.bytes / it->second.bytes;
        if (it->second.diskBytes > 0)
            state.counters["disk_bytes_ratio"] = figures.diskBytes / it->second.diskBytes;
    }
}
BENCHMARK(BM_Broadcast)
    ->ArgNames({ "sync", "max" })
    ->Args({ 1, 0 })
    ->Args({ 0, 0 })
    ->Args({ 1, 500 })
    ->Args({ 0, 500 })
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
