// The live connection in process against the fake service's program, with the protocol's
// waits shortened (a "second" of 60 ms): silence, an unannounced socket close, refused
// requests, a page without a socket and the bound on segment streams. Real HTTP and a real
// WebSocket on the loopback.

#include "LiveConnection.h"
#include "Application.h"
#include "FakeLiveProgram.h"
#include "FakeLiveService.h"
#include "MainHandOver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

using namespace varnhold;
using namespace varnhold::live;
using namespace varnhold::testkit;
using namespace std::chrono_literals;

namespace {

// Drives a LiveConnection inside the test process and compares what it hands over with what the
// fake program logged. The fixture's connect() builds the connection with callbacks that fill a
// Record under its mutex, from the connection's thread, while the test polls that Record with
// waitFor(). Waiting times are taken from the fake's request times and compared with whole seconds
// scaled by this constant, so 4 seconds become 240 ms. The last test stands apart: it checks the
// MainHandOver queue, with its high and low marks, without any connection.
constexpr qint64 kSecondMs = 60;

// Derives user and text from the number: 3 gives user 503 and "c3". sorted() depends on the single
// letter in front of the number.
LiveItem chat(qint64 no)
{
    return LiveItem::chat(no, 500 + no, QStringLiteral("c%1").arg(no));
}

LiveSegment segmentOf(std::initializer_list<qint64> numbers)
{
    LiveSegment segment;
    for (qint64 no : numbers)
        segment.items.append(chat(no));
    return segment;
}

// What the connection handed over, from its thread.
struct Record {
    // Mutable, so that the const readers below can lock it. It is not recursive: code that already
    // holds it must read the fields directly and not call these methods.
    mutable std::mutex mutex;
    // In the order of arrival, with repeats kept, so that a comment delivered twice shows up.
    QStringList comments;
    QList<LiveStatus> statuses;
    QStringList said;
    QList<QDateTime> scheduledEnds;
    // Once set it stays set until reset(), whatever events follow.
    bool programEnded = false;

    // Returns a copy made under the lock, which the test can compare at leisure while the
    // connection's thread goes on appending.
    QStringList commentsNow() const
    {
        std::lock_guard lock(mutex);
        return comments;
    }
    // Only Reconnecting gets its attempt number added, as in "reconnecting 2"; the other states
    // appear as their plain names.
    QStringList states() const
    {
        std::lock_guard lock(mutex);
        QStringList names;
        for (const LiveStatus &status : statuses)
            names.append(
                LiveStatus::stateName(status.state)
                + (status.state == LiveStatus::Reconnecting ? QStringLiteral(" %1").arg(status.attempt) : QString()));
        return names;
    }
    // Has a value only while Ended is the last status. An empty list or a status after the end
    // gives nullopt, so waitForEnd() would go on waiting.
    std::optional<LiveStatus> ended() const
    {
        std::lock_guard lock(mutex);
        if (statuses.isEmpty() || statuses.last().state != LiveStatus::Ended)
            return std::nullopt;
        return statuses.last();
    }
    // Lets several cases in one test share the fixture. connect() destroys the former connection
    // first, so nothing of an earlier case can be appended after the clearing.
    void reset()
    {
        std::lock_guard lock(mutex);
        comments.clear();
        statuses.clear();
        said.clear();
        scheduledEnds.clear();
        programEnded = false;
    }
    QString saidNow() const
    {
        std::lock_guard lock(mutex);
        return said.join(QLatin1Char('\n'));
    }
};

// The gaps between consecutive times, in the shortened seconds' milliseconds.
QList<qint64> gaps(const QList<qint64> &times)
{
    // Times 100, 160 and 280 give the gaps 60 and 120. There is one gap less than there are times,
    // and none for an empty list or a single time.
    QList<qint64> out;
    for (qsizetype i = 1; i < times.size(); ++i)
        out.append(times[i] - times[i - 1]);
    return out;
}

// Each gap waited at least its share (timers may fire a little early) and not much more
// (a loopback request takes a few milliseconds, a sanitizer build some more).
void expectWaits(const QList<qint64> &measured, const QList<qint64> &seconds, const char *what)
{
    // Ends this function only, not the test that called it, and keeps the loop from reading past
    // the shorter list.
    ASSERT_EQ(measured.size(), seconds.size()) << what;
    for (qsizetype i = 0; i < measured.size(); ++i) {
        // A wait of 2 seconds is 120 ms here and passes from 108 ms up to, but not including, 420
        // ms.
        const qint64 expected = seconds[i] * kSecondMs;
        EXPECT_GE(measured[i], expected * 9 / 10) << what << ": wait " << i;
        EXPECT_LT(measured[i], expected + 300) << what << ": wait " << i;
    }
}

class LiveConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureCoreApplication();
        fake.emplace();
    }

    // Also runs after a failed ASSERT has left a test early with its connection still working. The
    // pointer is null if the test never came to connect().
    void TearDown() override
    {
        if (connection)
            connection->stop();
    }

    // Starts a new scenario and a new connection to it, and returns the fake's side for its logs.
    // Can be called repeatedly in one test. The default silence of 5 s is far longer than the
    // shortened waits, so that silence plays no part unless a test asks for it.
    FakeLiveProgram &connect(const LiveScenario &scenario, std::chrono::milliseconds silence = 5000ms)
    {
        connection.reset(); // no callback after this
        record.reset();
        FakeLiveProgram &program = fake->startLiveProgram(scenario);
        LiveOptions options;
        options.program = scenario.lv;
        options.service = QUrl(fake->url());
        options.serviceApi = options.service;
        options.serviceDomain = fake->domain();
        options.userAgent = "Varnhold/test";
        options.timing.silence = silence;
        // Shortens the protocol's seconds; silence is set apart from it in real milliseconds and
        // is not scaled.
        options.timing.second = std::chrono::milliseconds(kSecondMs);
        LiveCallbacks callbacks;
        // The callbacks run on the connection's thread, so each takes the Record's lock before it
        // touches a field.
        callbacks.events = [this](ViewerEvent event) {
            std::lock_guard lock(record.mutex);
            // Events of other kinds pass through without a trace, apart from the schedule and the
            // end of the program.
            if (const auto *comment = std::get_if<CommentArrived>(&event))
                record.comments.append(comment->comment.comment);
            if (const auto *scheduled = std::get_if<ProgramScheduled>(&event))
                record.scheduledEnds.append(scheduled->endTime);
            record.programEnded |= std::holds_alternative<ProgramEnded>(event);
        };
        callbacks.status = [this](const LiveStatus &status) {
            std::lock_guard lock(record.mutex);
            record.statuses.append(status);
        };
        callbacks.said = [this](const QString &line) {
            std::lock_guard lock(record.mutex);
            record.said.append(line);
        };
        // Taken over at this moment, so a test has to set the member before it calls connect().
        // Left alone, it is an empty function.
        callbacks.backlogged = backlogged;
        connection = std::make_unique<LiveConnection>(options, callbacks);
        connection->start();
        return program;
    }

    // Waits for the connection's thread (not for a time): false after 15 s.
    template<typename Condition> bool waitFor(Condition condition)
    {
        // Looks every 5 ms. The conditions used here lock the Record themselves, so the caller
        // must not hold that lock while waiting.
        QDeadlineTimer deadline(15s);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(5);
        }
        return true;
    }

    bool waitForEnd()
    {
        return waitFor([this] { return record.ended().has_value(); });
    }

    // Orders by the number after the letter, so c10 follows c9, where plain text order would put
    // it before c2. Repeats are kept and still make a comparison fail.
    static QStringList sorted(QStringList texts)
    {
        std::sort(texts.begin(), texts.end(),
                  [](const QString &a, const QString &b) { return a.mid(1).toInt() < b.mid(1).toInt(); });
        return texts;
    }

    // Matches the beginning of the path, so "/view" finds the requests with any query. For the
    // same reason "/segment/1" would also find "/segment/10"; the tests that use it have three
    // segments.
    static QList<FakeLiveProgram::Request> requestsTo(const FakeLiveProgram &program, const QByteArray &path)
    {
        QList<FakeLiveProgram::Request> found;
        for (const auto &request : program.requests()) {
            if (request.path.startsWith(path))
                found.append(request);
        }
        return found;
    }

    static QList<qint64> timesOf(const QList<FakeLiveProgram::Request> &requests)
    {
        QList<qint64> times;
        for (const auto &request : requests)
            times.append(request.atMs);
        return times;
    }

    std::optional<FakeLiveService> fake;
    Record record;
    std::function<bool()> backlogged; // the receiver's answer, from the connection's thread
    // Declared last and so destroyed first, before the Record its callbacks write to.
    std::unique_ptr<LiveConnection> connection;
};

const QStringList kSevenComments { "c1", "c2", "c3", "c4", "c5", "c6", "c7" };

TEST_F(LiveConnectionTest, ASilentStreamIsDroppedAndTheViewOpenedAgainAtTheLastAtWithoutLossOrRepeats)
{
    LiveScenario scenario;
    LiveSegment silent = segmentOf({ 1, 2, 3, 4 });
    // The stream stops after c1 and c2 without closing, so c3 and c4 can only come from a second
    // request for this segment, which sends c1 and c2 again.
    silent.silentAfter = 2;
    scenario.segments = { silent, segmentOf({ 5, 6 }), segmentOf({ 7 }) };
    scenario.lastViewHasNext = true; // the view then holds without a byte: silent as well
    // Both silences, the segment's and later the view's, are noticed after 400 ms.
    FakeLiveProgram &program = connect(scenario, 400ms);

    ASSERT_TRUE(waitFor([this] { return record.commentsNow().size() >= 7; }))
        << record.commentsNow().join(' ').toStdString();
    // A repeat would have come in the same stream before c3 and c4.
    EXPECT_EQ(sorted(record.commentsNow()), kSevenComments) << record.commentsNow().join(' ').toStdString();
    // Once for the stream that fell silent and once more to get the rest.
    EXPECT_EQ(requestsTo(program, "/segment/0").size(), 2);
    EXPECT_TRUE(record.saidNow().contains(QLatin1String("silent"))) << record.saidNow().toStdString();

    // After the first view every view was opened at an `at` the service gave, the last one
    // again and again once the streams went silent.
    const auto views = requestsTo(program, "/view");
    ASSERT_GE(views.size(), 5);
    const auto atOf = [](const FakeLiveProgram::Request &request) {
        return QUrlQuery(QUrl(QString::fromUtf8(request.path))).queryItemValue(QStringLiteral("at"));
    };
    EXPECT_EQ(atOf(views[0]), QStringLiteral("now"));
    // From the fourth view on nothing new is announced, so each further opening has to repeat the
    // same position.
    for (qsizetype i = 4; i < views.size(); ++i)
        EXPECT_EQ(atOf(views[i]), atOf(views[3])) << i;
    // Opening streams again after silence is no reconnection in the status: only a lost socket
    // reports that.
    EXPECT_EQ(record.states(), (QStringList { "connecting", "onAir" }));
}

TEST_F(LiveConnectionTest, AClosedSocketIsOpenedAgainAfterDoublingWaitsThenTheConnectionEnds)
{
    // refusals is how many openings after the first are turned down, with -1 for all of them.
    // openings counts the first one as well: two refusals make 1 + 3 = 4, and five failed tries
    // make 1 + 5 = 6.
    struct Case {
        const char *what;
        int refusals;
        QStringList states;
        int openings;
    };
    const Case cases[] = {
        { "opens again on the third try",
          2,
          { "connecting", "onAir", "reconnecting 1", "reconnecting 2", "reconnecting 3", "onAir" },
          4 },
        { "never opens again",
          -1,
          { "connecting", "onAir", "reconnecting 1", "reconnecting 2", "reconnecting 3", "reconnecting 4",
            "reconnecting 5", "ended" },
          6 },
    };
    for (const Case &c : cases) {
        LiveScenario scenario;
        LiveSegment closing = segmentOf({ 3, 4, 5 });
        closing.socketEvents = { QStringLiteral("close") };
        scenario.segments = { segmentOf({ 1, 2 }), closing, segmentOf({ 6, 7 }) };
        scenario.socketRefusals = c.refusals;
        scenario.lastViewHasNext = true;
        FakeLiveProgram &program = connect(scenario);

        // The hopeless case needs 1 + 2 + 4 + 8 + 16 = 31 shortened seconds, about 1.9 s, well
        // within waitFor()'s limit.
        ASSERT_TRUE(waitFor([&] { return record.states().size() >= c.states.size(); })) << c.what;
        ASSERT_TRUE(waitFor([&] { return record.commentsNow().size() >= 7; })) << c.what;
        // Stopped before the comparisons, so that the states and requests do not change between
        // them.
        connection->stop();
        // Comments flow on while the socket is away: none lost, none twice.
        EXPECT_EQ(record.commentsNow(), kSevenComments) << c.what;
        EXPECT_EQ(record.states(), c.states) << c.what;
        // The socket closed as the second view was answered.
        const auto views = requestsTo(program, "/view");
        const auto openings = program.socketOpenings();
        ASSERT_GE(views.size(), 2) << c.what;
        ASSERT_EQ(openings.size(), c.openings) << c.what;
        // The second view's time stands in for the moment the socket closed, and the first opening
        // is left out. Four openings thus give four times and three gaps, compared with 1, 2 and
        // 4.
        const QList<qint64> times = QList<qint64> { views[1].atMs } + timesOf(openings.mid(1));
        expectWaits(gaps(times), QList<qint64> { 1, 2, 4, 8, 16 }.mid(0, c.openings - 1), c.what);
        // The view goes on: it was not opened from the start again.
        for (const auto &view : views.mid(1))
            EXPECT_FALSE(view.path.contains("at=now")) << c.what;
        // The comments arrived in full, yet losing the socket for good is a failure, with the
        // reason in the last status and the end of the program among the events.
        if (c.refusals < 0) {
            const auto end = record.ended();
            ASSERT_TRUE(end) << c.what;
            EXPECT_TRUE(end->failed);
            EXPECT_TRUE(end->reason.contains(QLatin1String("the watch socket closed and could not be opened again")))
                << end->reason.toStdString();
            EXPECT_TRUE(record.programEnded);
        }
    }
}

TEST_F(LiveConnectionTest, RefusedRequestsAreAskedAgainAfterOneTwoAndFourSecondsThenSaid)
{
    // The lists hold the statuses answered before the first success. Three refusals still leave
    // the fourth request to succeed; a fourth refusal uses up the tries.
    struct Case {
        const char *what;
        QList<int> viewFailures;
        QList<int> segmentFailures; // of the second segment
        QStringList comments;
        QByteArray retried; // the path asked again
        QString failure; // the end's reason, or a line said; empty: none
    };
    // Skipping the second segment loses exactly its c3, c4 and c5.
    const QStringList withoutSecond { "c1", "c2", "c6", "c7" };
    // In the two cases that are never answered, the expected text names the status of the last
    // refusal: 403 for the segment, after three times 503.
    const Case cases[] = {
        { "the view, answered on the fourth try", { 503, 403, 502 }, {}, kSevenComments, "/view", {} },
        { "the view, never answered",
          { 503, 503, 500, 503 },
          {},
          {},
          "/view",
          QStringLiteral("the message server's view could not be read: status 503") },
        { "a segment, answered on the fourth try", {}, { 500, 403, 503 }, kSevenComments, "/segment/1", {} },
        { "a segment, never answered",
          {},
          { 503, 503, 503, 403 },
          withoutSecond,
          "/segment/1",
          QStringLiteral("a segment of the message server could not be read (status 403): skipped") },
    };
    for (const Case &c : cases) {
        LiveScenario scenario;
        scenario.viewFailures = c.viewFailures;
        LiveSegment second = segmentOf({ 3, 4, 5 });
        second.failures = c.segmentFailures;
        scenario.segments = { segmentOf({ 1, 2 }), second, segmentOf({ 6, 7 }) };
        FakeLiveProgram &program = connect(scenario);

        ASSERT_TRUE(waitForEnd()) << c.what << ": " << record.states().join(' ').toStdString();
        // A segment asked again comes after the ones that streamed meanwhile: none lost, none twice.
        EXPECT_EQ(sorted(record.commentsNow()), c.comments) << c.what;
        // Only the unanswered view delivers no comment at all, so an empty list marks the fatal
        // case. A segment given up is skipped and the connection still ends without failure.
        const bool fatal = c.comments.isEmpty();
        EXPECT_EQ(record.ended()->failed, fatal) << c.what;
        if (fatal) {
            EXPECT_EQ(record.ended()->reason, c.failure) << c.what;
        } else if (!c.failure.isEmpty()) {
            EXPECT_TRUE(record.saidNow().contains(c.failure)) << c.what << ": " << record.saidNow().toStdString();
        }
        // Only the first four requests belong to the retries. The view is asked for again later as
        // the program goes on, and those requests follow no such pattern.
        expectWaits(gaps(timesOf(requestsTo(program, c.retried)).mid(0, 4)), { 1, 2, 4 }, c.what);
    }
}

TEST_F(LiveConnectionTest, APageWithoutASocketIsReadAgainThreeTimesTwoSecondsApart)
{
    struct Case {
        const char *what;
        int pagesWithoutSocket;
        bool connects;
    };
    // With three pages lacking a socket the fourth and last read finds one; with four, that read
    // fails too. Both cases therefore read the page four times, with three waits of 2 seconds, 120
    // ms each.
    for (const Case &c : { Case { "on air at the last try", 3, true }, Case { "never on air", 4, false } }) {
        LiveScenario scenario;
        scenario.pagesWithoutSocket = c.pagesWithoutSocket;
        scenario.segments = { segmentOf({ 1, 2 }) };
        FakeLiveProgram &program = connect(scenario);

        ASSERT_TRUE(waitForEnd()) << c.what;
        EXPECT_EQ(program.pageReads().size(), 4) << c.what;
        expectWaits(gaps(program.pageReads()), { 2, 2, 2 }, c.what);
        EXPECT_EQ(record.ended()->failed, !c.connects) << c.what << ": " << record.ended()->reason.toStdString();
        const QStringList expected = c.connects ? QStringList { "c1", "c2" } : QStringList {};
        // Compared unsorted: a single segment keeps its comments in order.
        EXPECT_EQ(record.commentsNow(), expected) << c.what;
        if (!c.connects) {
            EXPECT_TRUE(record.ended()->reason.contains(QLatin1String("gives no watch socket")))
                << record.ended()->reason.toStdString();
        }
    }
}

TEST_F(LiveConnectionTest, TheServicesScheduleMovesTheProgramsEnd)
{
    LiveScenario scenario;
    LiveSegment extended = segmentOf({ 3 });
    extended.socketEvents = { QStringLiteral("schedule") };
    scenario.segments = { segmentOf({ 1, 2 }), extended, segmentOf({ 4 }) };
    scenario.pauseMs = 30; // the socket's message comes before the program is over
    FakeLiveProgram &program = connect(scenario);

    ASSERT_TRUE(waitForEnd());
    // Held until the test's end, so the fields are read directly from here on; waitForEnd() has to
    // come before it, as it takes the same lock.
    std::lock_guard lock(record.mutex);
    // A list of exactly one entry: neither the start of the connection nor anything else may
    // report a schedule besides the socket's message.
    EXPECT_EQ(record.scheduledEnds,
              QList<QDateTime> { QDateTime::fromSecsSinceEpoch(program.scenario().extendedEnd, Qt::UTC) });
}

TEST_F(LiveConnectionTest, AtMostThreeSegmentsStreamAtOnce)
{
    LiveScenario scenario;
    // Two numbers for each segment: n = 0 gives 1 and 2, n = 6 gives 13 and 14.
    for (qint64 n = 0; n < 7; ++n)
        scenario.segments.append(segmentOf({ 2 * n + 1, 2 * n + 2 }));
    scenario.announceAllAtOnce = true;
    // The pauses stretch the streams, so that they overlap and the bound has something to hold
    // back.
    scenario.pauseMs = 20;
    FakeLiveProgram &program = connect(scenario);

    ASSERT_TRUE(waitForEnd());
    EXPECT_FALSE(record.ended()->failed) << record.ended()->reason.toStdString();
    QStringList expected;
    for (int no = 1; no <= 14; ++no)
        expected.append(QStringLiteral("c%1").arg(no));
    // Compared unsorted: the comments must come in order even while three segments stream side by
    // side.
    EXPECT_EQ(record.commentsNow(), expected);
    // Equality checks both sides: never more than three, and three actually reached.
    EXPECT_EQ(program.mostSegmentStreams(), 3);
}

TEST_F(LiveConnectionTest, ABackloggedReceiverHoldsTheStreamsUntilItResumesThemWithoutLossOrRepeats)
{
    LiveScenario scenario;
    QStringList expected;
    scenario.addSegments(400, 100, [&expected](qint64 no) {
        expected.append(QStringLiteral("c%1").arg(no));
        return chat(no);
    });
    scenario.pauseMs = 0;
    // Atomic because the connection's thread reads one and counts the other while the test uses
    // both.
    std::atomic<bool> behind = true;
    std::atomic<int> asked = 0;
    backlogged = [&] {
        ++asked;
        return behind.load();
    };
    // Silence bound shorter than the hold: a held stream is not silent.
    connect(scenario, 250ms);

    // Once the connection has asked, it has been told to wait, and the hold begins from here.
    ASSERT_TRUE(waitFor([&] { return asked > 0; }));
    // Also more than twice the silence bound of 250 ms, so a held stream mistaken for a silent one
    // would be reported by now.
    QThread::msleep(600); // the fake has sent everything meanwhile
    const QStringList held = record.commentsNow();
    // What was already under way may still arrive, hence a loose bound and not zero.
    EXPECT_LT(held.size(), expected.size() / 2) << held.size();
    EXPECT_FALSE(record.ended());

    // Has to come before resumeReading(), or the resumed streams would still be told that the
    // receiver is behind.
    behind = false;
    connection->resumeReading();
    ASSERT_TRUE(waitForEnd()) << record.commentsNow().size();
    EXPECT_FALSE(record.ended()->failed) << record.ended()->reason.toStdString();
    EXPECT_EQ(sorted(record.commentsNow()), expected);
    EXPECT_FALSE(record.saidNow().contains(QLatin1String("silent"))) << record.saidNow().toStdString();
}

TEST(MainHandOver, AFullQueueSaysSoAndResumesOnceItIsTakenDownToItsLowMark)
{
    ensureCoreApplication();
    MainHandOver queue;
    std::vector<std::size_t> ran;
    std::vector<std::size_t> resumedAfter;
    // Notes how many items had run at each call, which shows both how often and at what point the
    // reading is resumed.
    queue.setResume([&] { resumedAfter.push_back(ran.size()); });
    const std::size_t total = MainHandOver::kHigh + 10;
    for (std::size_t i = 0; i < total; ++i) {
        // Asked before item i is posted, when the queue holds exactly i items, since nothing has
        // been taken out so far. It turns true when kHigh items are waiting.
        EXPECT_EQ(queue.backlogged(), i >= MainHandOver::kHigh) << i;
        // An item that drains from within (a delivery running the main thread's events) keeps the order.
        queue.post([&, i] {
            ran.push_back(i);
            queue.drain();
        });
    }
    queue.drain();
    ASSERT_EQ(ran.size(), total);
    for (std::size_t i = 0; i < total; ++i)
        ASSERT_EQ(ran[i], i);
    // One call, made when taking an item leaves kLow in the queue and before that item runs. Were
    // total 20 and kLow 4, the sixteenth item would leave 4 behind while 15 had run: 20 - 4 - 1.
    EXPECT_EQ(resumedAfter, std::vector<std::size_t> { total - MainHandOver::kLow - 1 });
    EXPECT_FALSE(queue.backlogged());

    // Posted from another thread: the main thread's events run them, and nothing is resumed
    // that was never held.
    std::thread([&] {
        // The numbers go on from total, so the last item to run is total + 99. The thread only
        // posts; the vector is changed on the main thread alone and needs no lock.
        for (std::size_t i = total; i < total + 100; ++i)
            queue.post([&, i] { ran.push_back(i); });
    }).join();
    QDeadlineTimer deadline(5s);
    // No drain() here: the posting itself has to wake the main thread's event loop. The deadline
    // turns a missing wake-up into a failed check instead of an endless loop.
    while (ran.size() < total + 100 && !deadline.hasExpired())
        QCoreApplication::processEvents();
    EXPECT_EQ(ran.size(), total + 100);
    EXPECT_EQ(ran.back(), total + 99);
    EXPECT_EQ(resumedAfter.size(), 1u);
}

} // namespace
