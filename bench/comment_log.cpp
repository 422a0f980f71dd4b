// The cost of logging one comment into a long comment log (append the element, rewrite
// comment.xml atomically) against the atomic whole-file write of the same bytes alone.
// Both are dominated by the disk; compare them interleaved so load on the machine hits both:
//   comment_log_bench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true

#include "CommentLogDocument.h"

#include "Builders.h"

#include "platform/foundation/AtomicFile.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kLogSize = 10000;
constexpr int kIterations = 100;

std::shared_ptr<varnhold::NicoLiveComment> sampleComment(int no)
{
    return varnhold::testkit::CommentBuilder()
        .no(no)
        .dateSeconds(1767225600.0 + no * 0.25)
        .text(QStringLiteral("わこつです！ 今日も <楽しみ> にしてました & 8888"))
        .userFirstComment(no)
        .build();
}

varnhold::CommentLogDocument filledLog(int comments)
{
    varnhold::CommentLogDocument log;
    for (int no = 1; no <= comments; ++no)
        log.appendComment(*sampleComment(no));
    return log;
}

// Each iteration logs one more comment, so the log grows from 10,000 to 10,099 comments:
// slightly more than the baseline writes, never less.
void BM_LogCommentIntoLongLog(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("comment.xml"));
    varnhold::CommentLogDocument log = filledLog(kLogSize - 1);
    int no = kLogSize;
    for (auto _ : state) {
        state.PauseTiming();
        const auto comment = sampleComment(no++);
        state.ResumeTiming();
        log.appendComment(*comment);
        if (!log.writeTo(path, 3))
            state.SkipWithError("write failed");
    }
    state.counters["bytes"] = double(log.xmlData().size());
}
BENCHMARK(BM_LogCommentIntoLongLog)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

void BM_AtomicWriteOfTheSameBytes(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("comment.xml"));
    const QByteArray bytes = filledLog(kLogSize).xmlData();
    for (auto _ : state) {
        if (!varnhold::writeFileAtomically(path, bytes))
            state.SkipWithError("write failed");
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_AtomicWriteOfTheSameBytes)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
