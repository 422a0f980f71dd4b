// What the readings step costs a comment with a dictionary of 10,000 taught words, over a
// corpus of 10,000 comments: "cached" keeps the combined pattern and the word patterns
// compiled until the dictionary changes; "per_call" compiles them for every comment. Before
// measuring, the whole corpus goes through both and the outputs must be identical (the
// program stops otherwise). Counter "speedup" on the cached run: per-call time over cached
// time per comment. LEARNING_BENCH_WORDS and LEARNING_BENCH_COMMENTS change the sizes.
// "HostileWord": what one catastrophic word costs a comment built to trip it.
// "TeachBurst": 10,000 teaches in a row as the plug-in makes them (the settings' write
// delay), then the save at disconnection; counter "writes" is the files written for all.
// "ChainedReadings": a comment read with a chain of six words, each reading holding the next
// word 40 times (saved before teaches of such chains were refused); counter "length".

#include "LearningDictionary.h"

#include <varnhold/foundation/PropertyList.h>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace varnhold;

namespace {

// The readings step without the cache: every pattern compiled for this one call.
QString replaceByLearningDictUncached(const LearningEntries &entries, const QString &text)
{
    LearningDictionary::Compiled compiled;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        compiled.insert(it.key(), it.value());
    return compiled.apply(text, text.size() + LearningDictionary::kReadingsGrowth, true);
}

int sizeFrom(const char *name, int fallback)
{
    const int configured = qEnvironmentVariableIntValue(name);
    return configured > 0 ? configured : fallback;
}

const QString kKana
    = QStringLiteral("あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん");
const QString kKanji = QStringLiteral("東方草初見乙神回実況配信視聴者放送主弾幕生枠次鯖音楽絵描歌踊");

QString randomText(std::mt19937 &random, const QString &alphabet, int length)
{
    QString text;
    for (int i = 0; i < length; ++i)
        text.append(alphabet.at(int(random() % alphabet.size())));
    return text;
}

struct Corpus {
    LearningEntries entries;
    QStringList comments;
};

// Words as viewers teach them: kanji and kana runs, ASCII slang, a few with pattern
// characters. About a third of the comments hold one or two of them.
const Corpus &corpus()
{
    static const Corpus built = [] {
        Corpus c;
        std::mt19937 random(20260101);
        const int words = sizeFrom("LEARNING_BENCH_WORDS", 10000);
        QStringList list;
        while (c.entries.size() < words) {
            QString word;
            switch (random() % 4) {
            case 0:
                word = randomText(random, kKanji, 2 + int(random() % 3));
                break;
            case 1:
                word = randomText(random, kKana, 3 + int(random() % 4));
                break;
            case 2:
                word = randomText(random, QStringLiteral("abcdefghijklmnopqrstuvwxyz"), 3 + int(random() % 4));
                break;
            default:
                word = randomText(random, kKanji, 2) + QStringLiteral("[ー〜]+");
                break;
            }
            if (!c.entries.contains(word)) {
                c.entries.insert(word, randomText(random, kKana, 3 + int(random() % 5)));
                list.append(word);
            }
        }
        const int comments = sizeFrom("LEARNING_BENCH_COMMENTS", 10000);
        for (int i = 0; i < comments; ++i) {
            QString text = randomText(random, kKana + kKanji, 8 + int(random() % 30));
            if (random() % 3 == 0) {
                QString word = list.at(int(random() % list.size()));
                word.replace(QStringLiteral("[ー〜]+"), QStringLiteral("ーー"));
                text.insert(int(random() % text.size()), word);
            }
            c.comments.append(text);
        }
        return c;
    }();
    return built;
}

struct Loaded {
    QTemporaryDir dir;
    std::unique_ptr<LearningDictionary> dictionary;
};

Loaded &loadedDictionary()
{
    static Loaded loaded = [] {
        Loaded l;
        QVariantMap map;
        for (auto [word, reading] : corpus().entries.asKeyValueRange())
            map.insert(word, reading);
        const QString file = l.dir.filePath(QStringLiteral("learning.plist"));
        if (!writePropertyListFile(file, map))
            std::abort();
        l.dictionary = std::make_unique<LearningDictionary>(file, QString(), nullptr);
        l.dictionary->load();
        return l;
    }();
    return loaded;
}

double perCallSecondsPerComment = 0;

// The whole corpus through both ways: identical output, and the per-call cost measured once.
void checkIdentical()
{
    const Corpus &c = corpus();
    LearningDictionary &dictionary = *loadedDictionary().dictionary;
    int changed = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const QString &comment : c.comments) {
        const QString uncached = replaceByLearningDictUncached(c.entries, comment);
        if (uncached != comment)
            ++changed;
        if (dictionary.replaceByLearningDict(comment) != uncached) {
            std::fprintf(stderr, "different output for: %s\n", qUtf8Printable(comment));
            std::exit(1);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    perCallSecondsPerComment = seconds / double(c.comments.size());
    std::printf("identical output on %lld comments (%d changed by readings), %lld words\n",
                static_cast<long long>(c.comments.size()), changed, static_cast<long long>(c.entries.size()));
}

void BM_ReadingsCached(benchmark::State &state)
{
    const Corpus &c = corpus();
    LearningDictionary &dictionary = *loadedDictionary().dictionary;
    qsizetype i = 0;
    const auto start = std::chrono::steady_clock::now();
    std::int64_t calls = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dictionary.replaceByLearningDict(c.comments.at(i)));
        i = (i + 1) % c.comments.size();
        ++calls;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (calls > 0 && perCallSecondsPerComment > 0)
        state.counters["speedup"] = perCallSecondsPerComment / (seconds / double(calls));
}
BENCHMARK(BM_ReadingsCached)->Unit(benchmark::kMicrosecond);

void BM_ReadingsPerCall(benchmark::State &state)
{
    const Corpus &c = corpus();
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(replaceByLearningDictUncached(c.entries, c.comments.at(i)));
        i = (i + 1) % c.comments.size();
    }
}
BENCHMARK(BM_ReadingsPerCall)->Unit(benchmark::kMillisecond)->Iterations(200);

// A dictionary loaded from a learning.plist in `dir` holding the one word.
std::unique_ptr<LearningDictionary> dictionaryWith(const QTemporaryDir &dir, const QString &word,
                                                   const QString &reading)
{
    const QString file = dir.filePath(QStringLiteral("learning.plist"));
    if (!writePropertyListFile(file, QVariantMap { { word, reading } }))
        std::abort();
    auto dictionary = std::make_unique<LearningDictionary>(file, QString(), nullptr);
    dictionary->load();
    return dictionary;
}

// A viewer taught "(a+)+$" and another comment feeds it "aaaa...!": the retry limits bound
// the search (it counts as no match).
void BM_HostileWord(benchmark::State &state)
{
    QTemporaryDir dir;
    const auto dictionary = dictionaryWith(dir, QStringLiteral("(a+)+$"), QStringLiteral("x"));
    const QString hostile = QString(int(state.range(0)), QLatin1Char('a')) + QLatin1Char('!');
    for (auto _ : state)
        benchmark::DoNotOptimize(dictionary->replaceByLearningDict(hostile));
}
BENCHMARK(BM_HostileWord)->Arg(40)->Arg(2000)->Unit(benchmark::kMillisecond);

// A teach command when the record of who taught what is full: the command saves the
// dictionary and the whole history (kLearningHistoryLimit records) on the comment thread.
void BM_TeachWithFullHistory(benchmark::State &state)
{
    QTemporaryDir dir;
    const auto dictionary = dictionaryWith(dir, QStringLiteral("草"), QStringLiteral("くさ"));
    const LearningMessages messages { QStringLiteral("%1=%2"), QStringLiteral("-%1"), QStringLiteral("?%1"),
                                      QStringLiteral("!") };
    for (std::size_t i = 0; i < kLearningHistoryLimit; ++i)
        dictionary->learning(QStringLiteral("教育(w%1=よみ)").arg(i % 500), messages,
                             { QStringLiteral("viewer%1").arg(i % 50), quint64(i) });
    quint64 no = kLearningHistoryLimit;
    for (auto _ : state) {
        ++no;
        dictionary->learning(QStringLiteral("教育(w%1=よみ)").arg(no % 500), messages, { QStringLiteral("troll"), no });
    }
}
BENCHMARK(BM_TeachWithFullHistory)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_TeachBurst(benchmark::State &state)
{
    const LearningMessages messages { QStringLiteral("%1=%2"), QStringLiteral("-%1"), QStringLiteral("?%1"),
                                      QStringLiteral("!") };
    constexpr int kTeaches = 10000;
    std::uint64_t writes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("learning.plist"));
        if (!writePropertyListFile(file, QVariantMap { { QStringLiteral("草"), QStringLiteral("くさ") } }))
            std::abort();
        LearningDictionary dictionary(file, QString(), nullptr, nullptr, std::chrono::seconds(1));
        dictionary.load();
        state.ResumeTiming();
        for (int i = 0; i < kTeaches; ++i)
            dictionary.learning(QStringLiteral("教育(w%1=よみ%1)").arg(i), messages,
                                { QStringLiteral("viewer%1").arg(i % 50), quint64(i) });
        dictionary.save();
        writes = dictionary.writes();
    }
    state.counters["writes"] = double(writes);
    state.counters["per_teach_us"] = benchmark::Counter(
        double(kTeaches) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TeachBurst)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ChainedReadings(benchmark::State &state)
{
    QTemporaryDir dir;
    QVariantMap chain;
    for (char word = 'a'; word <= 'f'; ++word)
        chain.insert(QString(QChar(word)), QString(40, QChar(word + 1)));
    const QString file = dir.filePath(QStringLiteral("learning.plist"));
    if (!writePropertyListFile(file, chain))
        std::abort();
    LearningDictionary dictionary(file, QString(), nullptr);
    dictionary.load();
    qsizetype length = 0;
    for (auto _ : state)
        length = dictionary.replaceByLearningDict(QStringLiteral("a")).size();
    state.counters["length"] = double(length);
}
BENCHMARK(BM_ChainedReadings)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    checkIdentical();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
