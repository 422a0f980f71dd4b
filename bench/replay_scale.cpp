// Recorded broadcasts at scale, `varnhold replay --instant --owner --audio null` of a
// generated recording (archive XML, a comment every 0.6 s, 3,000 users coming back):
//   BM_Replay/comments:30000/scrollcast:0/speech:1   Rejoinly, Sievelets, Notification and Speech
//   BM_Replay/comments:30000/scrollcast:0|1/speech:0 without Speech, without and with
//                                           Scrollcast (on the null backend a replay renders no
//                                           speech, but its phonetic reading still takes time)
//   BM_BareLogWrites/comments:30000         the comment log's own work for the same comments
//                                           (append, atomic replace of comment.xml, no sync,
//                                           as bench/comment_log.cpp's default way), in process;
//                                           "extra_vs_bare" is the time Scrollcast adds to the
//                                           replay over this (target within 1.2)
//   BM_Replay/comments:10000|100000         comments/s and peak memory; "peak_vs_10k" shows
//                                           whether memory grows with the comments
//   BM_ReplayOptions/options:0|1|2          100,000 comments through Rejoinly, Sievelets,
//                                           Notification and Speech with the opt-in options off,
//                                           all on (words never read with patterns, the shown
//                                           text, viewers' voices, the welcome and banner caps),
//                                           and all on but the caps (which spare the work of
//                                           the banners they hold back); "on_vs_off" (target
//                                           within 1.2)
//   BM_Parse/format:0|1                     a 100 MB recording (XML, JSON) read whole in
//                                           process: "peak_growth_MB" over the memory before
//   BM_ReplayBundles/comments:10000         a listener's replay with every bundle (the Overlay as
//                                           installed: off) against the same replay with none
//                                           (Reservation alone: a replay needs a bundle), in
//                                           turns: "ratio" of their times (target at most 2)
//   BM_OverlayReplay/comments:10000         a listener's replay with every bundle, the Overlay on
//                                           for listeners and a page reading it (on a thread of
//                                           this process, not the viewer's), against the same
//                                           replay without the Overlay, 80 pairs in alternating
//                                           order: "cpu_ratio" of the viewer's CPU time for the
//                                           comments over all the runs (a one-comment replay's
//                                           start and end taken off; target at most 1.1), with
//                                           its 5th and 95th percentiles over the pairs drawn
//                                           again; "page_share" of the comments the page got (it
//                                           connects a moment after the start)
//   BM_WindowReplay/comments:10000|30000    `replay --window --speed 1000 --audio null` (offscreen,
//                                           to its screenshot) against the same replay headless,
//                                           in turns: "behind_s" after the recording's end at that
//                                           speed, "cpu_ratio" (target at most 3); 30000 only
//                                           with a --benchmark_filter
// Counters: "comments/s", "peak_MB" (the replaying process's high-water mark). The
// recordings and comment.xml are written below the build folder (a real disk).

#include "CommentLogDocument.h"
#include "Median.h"
#include "ProcessPeak.h"
#include "RecordingReader.h"
#include "Replay.h"

#include "Application.h"
#include "Builders.h"
#include "BuiltPlugins.h"
#include "TemporaryProfile.h"

#include <varnhold/foundation/AtomicFile.h>
#include <varnhold/foundation/Paths.h>
#include <varnhold/foundation/PropertyList.h>
#include <varnhold/foundation/UserDefaults.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <string_view>
#include <tuple>

namespace {

using namespace varnhold;

constexpr qint64 kStart = 1766401200;
constexpr int kUsers = 3000;

QString benchFolder()
{
    return QStringLiteral(VARNHOLD_BENCH_BUILD_DIR);
}

QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

// One chat element; every fifth user names itself in its first comment.
QByteArray chatXml(int no)
{
    const int user = no % kUsers;
    QString text = QStringLiteral("わこつです！ 今日も <楽しみ> にしてました & 8888");
    if (no <= kUsers && user % 5 == 0)
        text += QStringLiteral("@なまえ%1").arg(user);
    const qint64 tenths = qint64(no) * 6;
    return "<chat thread=\"1\" no=\"" + QByteArray::number(no) + "\" vpos=\"" + QByteArray::number(tenths * 10)
        + "\" date=\"" + QByteArray::number(kStart + tenths / 10) + "\" date_usec=\""
        + QByteArray::number((tenths % 10) * 100000) + "\" mail=\"" + (user % 7 == 0 ? "184" : "") + "\" user_id=\"u"
        + QByteArray::number(user) + "\" premium=\"" + (user % 4 == 0 ? "1" : "0") + "\">" + escaped(text)
        + "</chat>\n";
}

QByteArray chatJson(int no)
{
    const int user = no % kUsers;
    const qint64 tenths = qint64(no) * 6;
    return "{\"chat\": {\"thread\": \"1\", \"no\": " + QByteArray::number(no)
        + ", \"vpos\": " + QByteArray::number(tenths * 10) + ", \"date\": " + QByteArray::number(kStart + tenths / 10)
        + ", \"date_usec\": \"" + QByteArray::number((tenths % 10) * 100000) + "\", \"user_id\": \"u"
        + QByteArray::number(user) + "\", \"content\": \"わこつです！ 今日も <楽しみ> にしてました & 8888\"}}";
}

// Writes a recording of `comments` (or of at least `bytes`) in `format` (0 XML, 1 JSON),
// streamed to the file; the number of comments written.
int writeRecording(const QString &path, int format, int comments, qint64 bytes = 0)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    file.write(format == 0 ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<packet>\n<thread thread=\"1\"/>\n"
                           : "{\"packet\": [{\"thread\": {\"thread\": \"1\"}}");
    int no = 0;
    while ((comments && no < comments) || (bytes && file.pos() < bytes)) {
        ++no;
        file.write(format == 0 ? chatXml(no) : ",\n" + chatJson(no));
    }
    file.write(format == 0 ? "</packet>\n" : "]}\n");
    return no;
}

struct Figures {
    double seconds = 0;
    double peakMB = 0;
};
// By comments, Scrollcast, Speech.
std::map<std::tuple<int, int, int>, Figures> &replays()
{
    static std::map<std::tuple<int, int, int>, Figures> figures;
    return figures;
}

QString recordingFor(int comments)
{
    const QString path = benchFolder() + QStringLiteral("/replay-bench-%1.xml").arg(comments);
    if (!QFile::exists(path))
        writeRecording(path, 0, comments);
    return path;
}

// One `replay --instant --owner --audio null`: its time and peak memory; nullopt (the state
// told) when it fails.
std::optional<Figures> replayOnce(benchmark::State &state, const QString &recording, const QString &plugins)
{
    QProcess replay;
    replay.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    replay.start(testkit::varnholdProgram(),
                 { QStringLiteral("replay"), recording, QStringLiteral("--instant"), QStringLiteral("--owner"),
                   QStringLiteral("--plugins"), plugins, QStringLiteral("--audio"), QStringLiteral("null") });
    if (!replay.waitForStarted()) {
        state.SkipWithError("cannot start varnhold");
        return std::nullopt;
    }
    const qint64 pid = replay.processId();
    long peak = 0;
    while (!replay.waitForFinished(20))
        peak = std::max(peak, peakKilobytes(pid));
    if (replay.exitStatus() != QProcess::NormalExit || replay.exitCode() != 0) {
        state.SkipWithError(replay.readAllStandardError().constData());
        return std::nullopt;
    }
    return Figures { double(timer.nsecsElapsed()) / 1e9, double(peak) / 1024.0 };
}

void BM_Replay(benchmark::State &state)
{
    const int comments = int(state.range(0));
    const bool scrollcast = state.range(1) != 0;
    const bool speech = state.range(2) != 0;
    testkit::TemporaryProfile profile;
    QStringList bundles { QStringLiteral("Rejoinly"), QStringLiteral("Sievelets"), QStringLiteral("Notification") };
    if (speech)
        bundles.append(QStringLiteral("Speech"));
    QTemporaryDir logFolder(benchFolder() + QStringLiteral("/replay-bench-log-XXXXXX"));
    if (scrollcast) {
        bundles.append(QStringLiteral("Scrollcast"));
        UserDefaults settings(paths::userDefaultsFile(), std::chrono::milliseconds(0));
        settings.setString(logFolder.path(), QStringLiteral("ScrollcastScrollcastPath"));
    }
    const QString plugins = testkit::pluginFolderWith(profile.root(), bundles);
    const QString recording = recordingFor(comments);
    Figures figures;
    for (auto _ : state) {
        const std::optional<Figures> once = replayOnce(state, recording, plugins);
        if (!once)
            return;
        figures = *once;
    }
    if (scrollcast && !QFile::exists(logFolder.filePath(QStringLiteral("comment.xml"))))
        state.SkipWithError("Scrollcast wrote no comment.xml");
    replays()[{ comments, int(scrollcast), int(speech) }] = figures;
    state.counters["comments/s"] = double(comments) / figures.seconds;
    state.counters["peak_MB"] = figures.peakMB;
    if (const auto small = replays().find({ 10'000, 0, int(speech) }); !scrollcast && small != replays().end())
        state.counters["peak_vs_10k"] = figures.peakMB / small->second.peakMB;
}
BENCHMARK(BM_Replay)
    ->ArgNames({ "comments", "scrollcast", "speech" })
    ->Args({ 30'000, 0, 1 })
    ->Args({ 30'000, 0, 0 })
    ->Args({ 30'000, 1, 0 })
    ->Args({ 10'000, 0, 0 })
    ->Args({ 100'000, 0, 0 })
    ->Args({ 10'000, 0, 1 })
    ->Args({ 100'000, 0, 1 })
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The opt-in options of the comment readers, all off and all on, on the same replay.
void BM_ReplayOptions(benchmark::State &state)
{
    constexpr int kComments = 100'000;
    const bool on = state.range(0) != 0;
    const bool caps = state.range(0) == 1;
    testkit::TemporaryProfile profile;
    {
        UserDefaults settings(paths::userDefaultsFile(), std::chrono::milliseconds(0));
        // The same channels in both runs, so that the caps have banners to hold back.
        settings.setBool(true, QStringLiteral("NotifyBannerEveryCommentAtOwner"));
        settings.setBool(true, QStringLiteral("NotifySoundEveryCommentAtOwner"));
        if (on) {
            settings.setString(QStringLiteral("ばか\nあほ\n[0-9]{3}-[0-9]{4}\n楽し(み|く)\n(?i)spam+"),
                               QStringLiteral("SpeechNGWords"));
            settings.setInteger(1, QStringLiteral("SpeechNGAction"));
            settings.setBool(true, QStringLiteral("SpeechReadShownText"));
            if (caps) {
                settings.setInteger(5, QStringLiteral("RejoinlyMaxWelcomesPerMinute"));
                settings.setInteger(5, QStringLiteral("NotificationMaxPerMinute"));
            }
            QVariantMap viewers;
            for (int user = 0; user < kUsers; user += 10)
                viewers.insert(QStringLiteral("u%1").arg(user),
                               user % 20 == 0 ? QVariantMap { { QStringLiteral("NotRead"), true } }
                                              : QVariantMap { { QStringLiteral("Method"), QStringLiteral("AquesTalk") },
                                                              { QStringLiteral("Voice"), QStringLiteral("m1") } });
            QDir().mkpath(paths::applicationSupportFolder());
            writePropertyListFile(
                QDir(paths::applicationSupportFolder()).filePath(QStringLiteral("speech-viewers.plist")), viewers);
        }
    }
    const QString plugins = testkit::pluginFolderWith(profile.root(),
                                                      { QStringLiteral("Rejoinly"), QStringLiteral("Sievelets"),
                                                        QStringLiteral("Notification"), QStringLiteral("Speech") });
    const QString recording = recordingFor(kComments);
    double seconds = 0;
    for (auto _ : state) {
        const std::optional<Figures> figures = replayOnce(state, recording, plugins);
        if (!figures)
            return;
        seconds = figures->seconds;
    }
    static double offSeconds = 0;
    if (!on)
        offSeconds = seconds;
    state.counters["comments/s"] = double(kComments) / seconds;
    if (on && offSeconds > 0)
        state.counters["on_vs_off"] = seconds / offSeconds;
}
BENCHMARK(BM_ReplayOptions)
    ->ArgNames({ "options" })
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Scrollcast's work for the same comments (the documents a replay builds, byte for byte).
void BM_BareLogWrites(benchmark::State &state)
{
    const int comments = int(state.range(0));
    std::vector<std::shared_ptr<NicoLiveComment>> prepared;
    {
        QFile file(recordingFor(comments));
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("no recording");
            return;
        }
        const recording::Summary summary = recording::scan(file);
        file.seek(0);
        RecordingSource source(file, summary, true);
        while (const std::optional<TimedEvent> event = source.next()) {
            const auto *arrived = std::get_if<CommentArrived>(&event->event);
            if (!arrived)
                continue;
            const auto &c = arrived->comment;
            const auto &u = arrived->user;
            testkit::CommentBuilder builder;
            builder.text(c.comment).no(c.no).date(c.rawDate).premium(c.premium).anonymous(c.anonymous);
            builder.firstComment(c.firstComment).owner(c.owner).acquaintance(u.acquaintance);
            builder.userFirstComment(u.firstComment);
            if (u.handlename)
                builder.handlename(*u.handlename);
            prepared.push_back(builder.build());
        }
    }
    QTemporaryDir dir(benchFolder() + QStringLiteral("/replay-bench-bare-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("comment.xml"));
    AtomicWriteOptions options;
    options.sync = false;
    options.refuseSharedFolder = true;
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        CommentLogDocument log;
        for (const auto &comment : prepared) {
            log.appendComment(*comment, 0);
            if (!log.writeTo(path, 3, options)) {
                state.SkipWithError("write failed");
                return;
            }
        }
        syncFile(path);
        seconds = double(timer.nsecsElapsed()) / 1e9;
    }
    state.counters["comments"] = double(prepared.size());
    const auto without = replays().find({ comments, 0, 0 });
    const auto with = replays().find({ comments, 1, 0 });
    if (without != replays().end() && with != replays().end())
        state.counters["extra_vs_bare"] = (with->second.seconds - without->second.seconds) / seconds;
}
BENCHMARK(BM_BareLogWrites)
    ->ArgNames({ "comments" })
    ->Arg(30'000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

long selfKilobytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

void BM_Parse(benchmark::State &state)
{
    const int format = int(state.range(0));
    constexpr qint64 kBytes = 100LL * 1024 * 1024;
    QTemporaryDir dir(benchFolder() + QStringLiteral("/replay-bench-parse-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("recording"));
    const int written = writeRecording(path, format, 0, kBytes);
    qint64 read = 0;
    double growthMB = 0;
    for (auto _ : state) {
        // Resets the high-water mark to the memory in use now.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        clear.close();
        const long before = selfKilobytes("VmRSS:");
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot read the recording");
            return;
        }
        const recording::Summary summary = recording::scan(file);
        if (summary.error)
            state.SkipWithError(summary.error->reason.toUtf8().constData());
        read = summary.comments;
        growthMB = double(selfKilobytes("VmHWM:") - before) / 1024.0;
    }
    if (read != written)
        state.SkipWithError("comments lost");
    state.counters["file_MB"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    state.counters["comments/s"] = benchmark::Counter(double(read), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_growth_MB"] = growthMB;
}
BENCHMARK(BM_Parse)->ArgNames({ "format" })->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

struct Run {
    double seconds = 0;
    double cpuSeconds = 0; // user and system
    bool ok = false;
};

double childrenCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Run runViewer(const QStringList &arguments,
              const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess viewer;
    viewer.setProcessEnvironment(environment);
    viewer.setStandardOutputFile(QProcess::nullDevice());
    const double cpuBefore = childrenCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    viewer.start(testkit::varnholdProgram(), arguments);
    Run run;
    run.ok = viewer.waitForStarted() && viewer.waitForFinished(600'000) && viewer.exitStatus() == QProcess::NormalExit
        && viewer.exitCode() == 0;
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.cpuSeconds = childrenCpuSeconds() - cpuBefore;
    if (!run.ok)
        std::fprintf(stderr, "%s\n", viewer.readAllStandardError().constData());
    return run;
}

const QStringList kAllBundles { QStringLiteral("Rejoinly"),     QStringLiteral("Sievelets"),
                                QStringLiteral("Notification"), QStringLiteral("Speech"),
                                QStringLiteral("Scrollcast"),   QStringLiteral("Reservation"),
                                QStringLiteral("Overlay") };

void BM_ReplayBundles(benchmark::State &state)
{
    const int comments = int(state.range(0));
    testkit::TemporaryProfile profile;
    QTemporaryDir logFolder(benchFolder() + QStringLiteral("/replay-bench-log-XXXXXX"));
    {
        UserDefaults settings(paths::userDefaultsFile(), std::chrono::milliseconds(0));
        settings.setString(logFolder.path(), QStringLiteral("ScrollcastScrollcastPath"));
    }
    const QString all = testkit::pluginFolderWith(profile.path(QStringLiteral("all")), kAllBundles);
    // A replay needs a bundle to load: Reservation, which does nothing with a listener's
    // comments, stands for none.
    const QString none
        = testkit::pluginFolderWith(profile.path(QStringLiteral("none")), { QStringLiteral("Reservation") });
    const QString recording = recordingFor(comments);
    const auto replay = [&](const QString &plugins) {
        // A listener's replay: the comment log's own cost is BM_BareLogWrites' and comment_log_bench's.
        return runViewer({ QStringLiteral("replay"), recording, QStringLiteral("--instant"),
                           QStringLiteral("--plugins"), plugins, QStringLiteral("--audio"), QStringLiteral("null") });
    };
    std::vector<double> ratios, withAll, without;
    for (auto _ : state) {
        const Run a = replay(all);
        const Run b = replay(none);
        if (!a.ok || !b.ok) {
            state.SkipWithError("the replay failed");
            return;
        }
        withAll.push_back(a.seconds);
        without.push_back(b.seconds);
        ratios.push_back(a.seconds / b.seconds);
    }
    state.counters["us/comment_all"] = median(withAll) * 1e6 / comments;
    state.counters["us/comment_none"] = median(without) * 1e6 / comments;
    state.counters["ratio"] = median(ratios);
}
BENCHMARK(BM_ReplayBundles)
    ->ArgNames({ "comments" })
    ->Arg(10'000)
    ->Iterations(3)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// A page of the overlay, as the broadcasting software's browser source holds it: it tries
// to connect until the viewer serves, says hello, and counts the comments it gets.
class OverlayPage {
public:
    OverlayPage(quint16 port, const QString &token)
    {
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_context,
            [this, port, token] {
                m_socket = new QWebSocket(QStringLiteral("http://127.0.0.1:%1").arg(port));
                const QUrl url(QStringLiteral("ws://127.0.0.1:%1/overlay/socket?token=%2").arg(port).arg(token));
                QObject::connect(m_socket, &QWebSocket::connected, m_socket, [this] {
                    m_socket->sendTextMessage(QStringLiteral(R"({"type":"hello","program":null,"after":0})"));
                });
                QObject::connect(m_socket, &QWebSocket::textMessageReceived, m_socket, [this](const QString &text) {
                    if (text.contains(QLatin1String("\"type\":\"comment\"")))
                        ++m_comments;
                });
                m_retry = new QTimer(m_socket);
                m_retry->setInterval(1);
                QObject::connect(m_retry, &QTimer::timeout, m_socket, [this, url] {
                    if (m_socket->state() == QAbstractSocket::UnconnectedState)
                        m_socket->open(url);
                });
                m_retry->start();
            },
            Qt::BlockingQueuedConnection);
    }
    ~OverlayPage()
    {
        QMetaObject::invokeMethod(
            &m_context, [this] { delete m_socket; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    qint64 comments() const { return m_comments; }

private:
    struct Context : QObject {
        explicit Context(QThread *thread) { moveToThread(thread); }
    };
    QThread m_thread;
    Context m_context { &m_thread };
    QWebSocket *m_socket = nullptr;
    QTimer *m_retry = nullptr;
    std::atomic<qint64> m_comments = 0;
};

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void BM_OverlayReplay(benchmark::State &state)
{
    testkit::ensureApplication();
    const int comments = int(state.range(0));
    testkit::TemporaryProfile profile;
    QTemporaryDir logFolder(benchFolder() + QStringLiteral("/replay-bench-log-XXXXXX"));
    const quint16 port = freeLoopbackPort();
    const QString token = QStringLiteral("0123456789abcdef0123456789abcdef");
    {
        UserDefaults settings(paths::userDefaultsFile(), std::chrono::milliseconds(0));
        settings.setString(logFolder.path(), QStringLiteral("ScrollcastScrollcastPath"));
        settings.setBool(true, QStringLiteral("OverlayEnabled"));
        // A listener's replay, as BM_ReplayBundles (an owner's is mostly the comment log's work).
        settings.setBool(true, QStringLiteral("OverlayListenerConnection"));
        settings.setInteger(port, QStringLiteral("OverlayPort"));
        settings.setString(token, QStringLiteral("OverlayToken"));
    }
    QStringList others = kAllBundles;
    others.removeAll(QStringLiteral("Overlay"));
    const QString with = testkit::pluginFolderWith(profile.path(QStringLiteral("with")), kAllBundles);
    const QString without = testkit::pluginFolderWith(profile.path(QStringLiteral("without")), others);
    const QString recording = recordingFor(comments);
    const auto replay = [&](const QString &plugins, const QString &file) {
        return runViewer({ QStringLiteral("replay"), file, QStringLiteral("--instant"), QStringLiteral("--plugins"),
                           plugins, QStringLiteral("--audio"), QStringLiteral("null") });
    };
    // What starting and ending costs (loading the bundles, the dictionaries) is not the
    // comments': a replay of one comment, for each set, is taken off.
    const QString one = recordingFor(1);
    std::vector<double> startWith, startWithout;
    for (int i = 0; i < 5; ++i) {
        startWith.push_back(replay(with, one).cpuSeconds);
        startWithout.push_back(replay(without, one).cpuSeconds);
    }
    const double withStart = median(startWith);
    const double withoutStart = median(startWithout);
    std::vector<double> withCpu, withoutCpu, shares;
    bool withFirst = true;
    for (auto _ : state) {
        const auto withOverlay = [&] {
            OverlayPage page(port, token);
            Run run = replay(with, recording);
            shares.push_back(double(page.comments()) / comments);
            return run;
        };
        // Each pair in the other order than the one before, so that a machine getting
        // faster or slower through the run favours neither.
        Run a, b;
        if (withFirst) {
            a = withOverlay();
            b = replay(without, recording);
        } else {
            b = replay(without, recording);
            a = withOverlay();
        }
        withFirst = !withFirst;
        if (!a.ok || !b.ok) {
            state.SkipWithError("the replay failed");
            return;
        }
        withCpu.push_back(a.cpuSeconds - withStart);
        withoutCpu.push_back(b.cpuSeconds - withoutStart);
    }
    state.counters["start_s_with"] = withStart;
    state.counters["start_s_without"] = withoutStart;
    const auto sum = [](const std::vector<double> &values, const std::vector<std::size_t> &picked) {
        double total = 0;
        for (std::size_t i : picked)
            total += values[i];
        return total;
    };
    std::vector<std::size_t> all(withCpu.size());
    std::iota(all.begin(), all.end(), std::size_t(0));
    state.counters["us/comment_with"] = sum(withCpu, all) / double(all.size()) * 1e6 / comments;
    state.counters["us/comment_without"] = sum(withoutCpu, all) / double(all.size()) * 1e6 / comments;
    // The target's figure: all the runs' CPU time with the overlay over all of it without. On a
    // shared machine each core runs the same work up to twice as long for seconds at a time
    // (others' load on the host): a pair's ratio is as noisy as that, but pairs taken in turn
    // meet the same slow and fast spells, which the totals share out alike. How sure it is:
    // the 5th and 95th percentiles of the same ratio over the pairs drawn again at random.
    state.counters["cpu_ratio"] = sum(withCpu, all) / sum(withoutCpu, all);
    std::mt19937 random(23);
    std::uniform_int_distribution<std::size_t> pick(0, all.size() - 1);
    std::vector<double> resampled;
    std::vector<std::size_t> drawn(all.size());
    for (int i = 0; i < 2000; ++i) {
        for (std::size_t &index : drawn)
            index = pick(random);
        resampled.push_back(sum(withCpu, drawn) / sum(withoutCpu, drawn));
    }
    std::sort(resampled.begin(), resampled.end());
    state.counters["cpu_ratio_p5"] = resampled[resampled.size() / 20];
    state.counters["cpu_ratio_p95"] = resampled[resampled.size() * 19 / 20];
    state.counters["page_share"] = median(shares);
}
BENCHMARK(BM_OverlayReplay)
    ->ArgNames({ "comments" })
    ->Arg(10'000)
    ->Iterations(80)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_WindowReplay(benchmark::State &state)
{
    const int comments = int(state.range(0));
    constexpr double kSpeed = 1000;
    testkit::TemporaryProfile profile;
    const QString plugins = testkit::pluginFolderWith(profile.path(QStringLiteral("plugins")),
                                                      { QStringLiteral("Rejoinly"), QStringLiteral("Sievelets"),
                                                        QStringLiteral("Notification"), QStringLiteral("Speech") });
    const QString recording = recordingFor(comments);
    // The recording's comments are 0.6 s apart.
    const double scheduled = comments * 0.6 / kSpeed;
    QProcessEnvironment offscreen = QProcessEnvironment::systemEnvironment();
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QStringList replay { QStringLiteral("replay"),    recording,
                               QStringLiteral("--speed"),   QString::number(kSpeed),
                               QStringLiteral("--plugins"), plugins,
                               QStringLiteral("--audio"),   QStringLiteral("null") };
    std::vector<double> behind, cpuRatios;
    for (auto _ : state) {
        const Run window = runViewer(replay
                                         + QStringList { QStringLiteral("--window"), QStringLiteral("--screenshot"),
                                                         profile.path(QStringLiteral("window.png")) },
                                     offscreen);
        const Run headless = runViewer(replay);
        if (!window.ok || !headless.ok) {
            state.SkipWithError("the replay failed");
            return;
        }
        behind.push_back(window.seconds - scheduled);
        cpuRatios.push_back(window.cpuSeconds / headless.cpuSeconds);
    }
    state.counters["behind_s"] = median(behind);
    state.counters["cpu_ratio"] = median(cpuRatios);
}

// 30,000 comments (about two minutes more) only when a filter is given, e.g.
// --benchmark_filter=BM_WindowReplay.
void registerWindowReplay(bool filtered)
{
    auto *window = benchmark::RegisterBenchmark("BM_WindowReplay", BM_WindowReplay)
                       ->ArgNames({ "comments" })
                       ->Arg(10'000)
                       ->Iterations(3)
                       ->Unit(benchmark::kSecond)
                       ->UseRealTime();
    if (filtered)
        window->Arg(30'000);
}

} // namespace

int main(int argc, char **argv)
{
    const bool filtered = std::any_of(argv + 1, argv + argc, [](const char *argument) {
        return std::string_view(argument).starts_with("--benchmark_filter");
    });
    registerWindowReplay(filtered);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
