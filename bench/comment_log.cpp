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
//
//   BM_AgainstPlainWrites  with "ScrollcastMaxComments" 500, on tmpfs (/dev/shm, or
//                          COMMENT_LOG_BENCH_TMPFS): the log's whole work per comment
//                          (append, atomic replace without sync) against the least any
//                          writer of the same documents does: open, one writev of bytes
//                          laid out in advance, close, rename. In turns, several rounds;
//                          "ratio" is the median of log / plain (target at most 1.2).

#include "CommentLogDocument.h"
#include "Median.h"

#include "Builders.h"

#include <varnhold/foundation/AtomicFile.h>

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>

#include <fcntl.h>
#include <sys/uio.h>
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

QString tmpfsFolder()
{
    const QString configured = qEnvironmentVariable("COMMENT_LOG_BENCH_TMPFS");
    return configured.isEmpty() ? QStringLiteral("/dev/shm") : configured;
}

void BM_AgainstPlainWrites(benchmark::State &state)
{
    constexpr int kMax = 500;
    const int comments = broadcastComments();
    QTemporaryDir dir(tmpfsFolder() + QStringLiteral("/comment-log-bench-XXXXXX"));
    if (!dir.isValid()) {
        state.SkipWithError("cannot create the bench folder on tmpfs");
        return;
    }
    const QString path = dir.filePath(QStringLiteral("comment.xml"));
    const QByteArray plainPath = QFile::encodeName(path);
    const QByteArray plainTemporary = QFile::encodeName(dir.filePath(QStringLiteral(".comment.xml.tmp")));
    std::vector<std::shared_ptr<varnhold::NicoLiveComment>> prepared;
    for (int no = 1; no <= comments; ++no)
        prepared.push_back(sampleComment(no));

    // The documents laid out in advance: every element once, one after another, so that
    // document i is the head, the elements i-499..i and the tail.
    QByteArray head;
    QByteArray tail;
    QByteArray elements;
    std::vector<qsizetype> starts; // of element i in `elements`, and its end
    {
        varnhold::CommentLogDocument empty;
        const QByteArray whole = empty.xmlData();
        tail = QByteArrayLiteral("</log>\n");
        head = whole.left(whole.size() - tail.size());
        for (const auto &comment : prepared) {
            varnhold::CommentLogDocument one;
            one.appendComment(*comment, 1);
            const QByteArray document = one.xmlData();
            starts.push_back(elements.size());
            elements.append(document.mid(head.size(), document.size() - head.size() - tail.size()));
        }
        starts.push_back(elements.size());
    }
    // The same bytes as the log's own documents (checked on the last).
    {
        varnhold::CommentLogDocument log;
        for (const auto &comment : prepared)
            log.appendComment(*comment, kMax);
        const size_t first = prepared.size() > size_t(kMax) ? prepared.size() - kMax : 0;
        if (log.xmlData() != head + elements.mid(starts[first], starts.back() - starts[first]) + tail) {
            state.SkipWithError("the documents laid out in advance differ from the log's");
            return;
        }
    }

    varnhold::AtomicWriteOptions options;
    options.sync = false;
    options.refuseSharedFolder = true;
    const auto logRound = [&] {
        const auto begin = std::chrono::steady_clock::now();
        varnhold::CommentLogDocument log;
        for (const auto &comment : prepared) {
            log.appendComment(*comment, kMax);
            if (!log.writeTo(path, 3, options))
                return -1.0;
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    };
    const auto plainRound = [&] {
        const auto begin = std::chrono::steady_clock::now();
        for (size_t i = 0; i < prepared.size(); ++i) {
            const size_t first = i + 1 > size_t(kMax) ? i + 1 - kMax : 0;
            iovec parts[3] = {
                { const_cast<char *>(head.constData()), size_t(head.size()) },
                { const_cast<char *>(elements.constData()) + starts[first], size_t(starts[i + 1] - starts[first]) },
                { const_cast<char *>(tail.constData()), size_t(tail.size()) },
            };
            const int fd = ::open(plainTemporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                return -1.0;
            const size_t size = parts[0].iov_len + parts[1].iov_len + parts[2].iov_len;
            const bool written = ::writev(fd, parts, 3) == ssize_t(size);
            ::close(fd);
            if (!written || ::rename(plainTemporary.constData(), plainPath.constData()) != 0)
                return -1.0;
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    };
    std::vector<double> ratios;
    double logSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state) {
        const double a = logRound();
        const double b = plainRound();
        if (a < 0 || b < 0) {
            state.SkipWithError("write failed");
            return;
        }
        logSeconds += a;
        plainSeconds += b;
        ratios.push_back(a / b);
    }
    const double rounds = double(state.iterations());
    state.counters["log_s"] = logSeconds / rounds;
    state.counters["plain_s"] = plainSeconds / rounds;
    state.counters["ratio"] = median(ratios);
}
BENCHMARK(BM_AgainstPlainWrites)->Iterations(5)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
