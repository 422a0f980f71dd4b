// `varnhold connect` with the built plug-ins against the fake service's live program: real
// HTTP, a real WebSocket and chunked streams on the loopback.

#include "Application.h"
#include "BuiltPlugins.h"
#include "FakeLiveProgram.h"
#include "FakeLiveService.h"
#include "TemporaryProfile.h"

#include <varnhold/foundation/Paths.h>
#include <varnhold/foundation/UserDefaults.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace varnhold::testkit;

namespace {

// Runs the program's connect command from start to finish against a fake broadcast and judges it
// by its exit code, its error text and the JSON events it prints. A test fills a LiveScenario,
// hands it to the fake service and only then calls the fixture's connect(), which passes the
// service's address on. parse() turns the printed lines into a Transcript, whose filters pick out
// spoken texts, welcomes and states. What the program sent is checked from the other side, in the
// requests the fake has recorded.
constexpr auto chat = &LiveItem::chat;

// Keeps the events in the order they were printed. The methods filter without sorting, so
// comparing a result with an expected list checks the order as well.
struct Transcript {
    QList<QJsonObject> events;
    // The plug-in's and the event's name must both match; the program's own events carry
    // "Varnhold" in the plug-in's place. A missing key reads as an empty string, which equals none
    // of the names asked for here.
    QList<QJsonObject> of(const QString &plugin, const QString &event) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &e : events) {
            if (e.value(QLatin1String("plugin")).toString() == plugin
                && e.value(QLatin1String("event")).toString() == event)
                found.append(e);
        }
        return found;
    }
    // The texts of the utterances: one per comment handed to the plug-ins.
    QStringList spoken() const
    {
        QStringList texts;
        for (const QJsonObject &e : of(QStringLiteral("Speech"), QStringLiteral("utterance")))
            texts.append(e.value(QLatin1String("text")).toString());
        return texts;
    }
    // Adds the attempt number when the event has one: state "reconnecting" with attempt 1 becomes
    // "reconnecting 1", while "onAir" without an attempt stays as it is.
    QStringList states() const
    {
        QStringList states;
        for (const QJsonObject &e : of(QStringLiteral("Varnhold"), QStringLiteral("status"))) {
            QString state = e.value(QLatin1String("state")).toString();
            if (e.contains(QLatin1String("attempt")))
                state += QStringLiteral(" %1").arg(e.value(QLatin1String("attempt")).toInt());
            states.append(state);
        }
        return states;
    }
};

// Expects one JSON object per line. The empty piece after the last newline is skipped; a line that
// is no JSON object becomes an empty object, which none of the filters above picks up.
Transcript parse(const QByteArray &out)
{
    Transcript transcript;
    for (const QByteArray &line : out.split('\n')) {
        if (!line.isEmpty())
            transcript.events.append(QJsonDocument::fromJson(line).object());
    }
    return transcript;
}

class ConnectCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureCoreApplication();
        fake.emplace();
        // Only the two plug-ins most tests look at. connect() reads this member when it is called,
        // so a test can put another folder here first.
        plugins = pluginFolderWith(profile.root(), { QStringLiteral("Rejoinly"), QStringLiteral("Speech") });
        cookies = fake->writeCookiesFile(profile.root());
    }

    // Builds the command line from the fixture's current members, so the service must already play
    // a scenario. The extra arguments go last, after the cookies.
    ProgramRun connect(const QString &program, const QStringList &extra = {}, bool withCookies = true)
    {
        QStringList arguments { QStringLiteral("connect"),          program,
                                QStringLiteral("--plugins"),        plugins,
                                QStringLiteral("--audio"),          QStringLiteral("null"),
                                QStringLiteral("--service"),        fake->url(),
                                QStringLiteral("--service-domain"), fake->domain() };
        if (withCookies)
            arguments << QStringLiteral("--cookies") << cookies;
        return runProgram(varnholdProgram(), arguments + extra);
    }

    // Members are destroyed in reverse order, so the profile's folder outlasts the service that
    // wrote its cookies file there.
    TemporaryProfile profile;
    std::optional<FakeLiveService> fake; // made once the application object is there
    QString plugins;
    QString cookies;
};

TEST_F(ConnectCommand, EveryCommentReachesThePluginsOnceInOrderAndPastOnesOnlyTeachTheFacts)
{
    LiveScenario scenario;
    // Users 501 to 506 count as already seen, and p2 gives user 502 a handle. None of these texts
    // may be spoken later.
    scenario.past = { chat(1, 501, QStringLiteral("p1")), chat(2, 502, QStringLiteral("p2@hana")),
                      chat(3, 503, QStringLiteral("p3")), chat(4, 504, QStringLiteral("p4")),
                      chat(5, 505, QStringLiteral("p5")), chat(6, 506, QStringLiteral("p6")) };
    // Said just before the connection (history) and just after it (a live comment).
    LiveSegment previous;
    previous.previous = true;
    previous.items = { chat(7, 507, QStringLiteral("c7")), chat(8, 508, QStringLiteral("c8")) };
    // An hour ahead, so this comment counts as live whenever the connection is made. c7 keeps its
    // default time and is expected to be treated as history.
    previous.items[1].at = QDateTime::currentSecsSinceEpoch() + 3600;
    LiveSegment first;
    // Announced twice, yet it must be fetched once; the count of requests for its path below
    // depends on this flag.
    first.announceTwice = true;
    first.items = { chat(10, 502, QStringLiteral("c10")), chat(11, 510, QStringLiteral("c11")) };
    LiveItem garbage;
    garbage.kind = LiveItem::Garbage;
    first.items.append(garbage);
    // The same number, user and text as in the first segment, served again by the second: it has
    // to be dropped there, so that c10 is spoken once.
    LiveItem repeated = chat(10, 502, QStringLiteral("c10"));
    LiveSegment second;
    // "reconnect" is what leads to the second socket opening and the "reconnecting 1" state
    // checked below.
    second.socketEvents = { QStringLiteral("reconnect"), QStringLiteral("schedule"), QStringLiteral("statistics") };
    LiveItem own;
    // The broadcaster's own comment: it is spoken in its place between the others, but adds no
    // welcome.
    own.kind = LiveItem::OperatorComment;
    own.text = QStringLiteral("c-own");
    LiveItem statistics;
    statistics.kind = LiveItem::Statistics;
    statistics.viewers = 77;
    statistics.comments = 88;
    second.items
        = { repeated, own, chat(12, 511, QStringLiteral("c12")), statistics, chat(13, 510, QStringLiteral("c13")) };
    LiveSegment last;
    last.items = { chat(14, 512, QStringLiteral("c14")) };
    scenario.segments = { previous, first, second, last };
    scenario.pauseMs = 50; // time for the socket's reconnect before the program is over
    FakeLiveProgram &program = fake->startLiveProgram(scenario);

    const ProgramRun run = connect(scenario.lv);
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const Transcript transcript = parse(run.out);

    QStringList spoken = transcript.spoken();
    for (QString &text : spoken)
        text = text.section(QLatin1Char(' '), -1); // "N番さん c10" -> "c10"
    // c7 and the p comments are missing because they are past, and c10 stands here once although
    // two segments carry it.
    EXPECT_EQ(spoken, (QStringList { "c8", "c10", "c11", "c-own", "c12", "c13", "c14" })) << run.out.constData();

    // A user seen in the past comments is not welcomed again; new users are, by their number
    // (or the handle named in the past).
    QStringList welcomed;
    for (const QJsonObject &e : transcript.of(QStringLiteral("Rejoinly"), QStringLiteral("posOwnertVIPComment")))
        welcomed.append(e.value(QLatin1String("text")).toString());
    // Four of the seven spoken comments bring a welcome: c8, c11, c12 and c14. c10 comes from user
    // 502, known from p2; c13 comes from user 510, already welcomed at c11; c-own has no welcome
    // at all.
    EXPECT_EQ(welcomed.size(), 4) << welcomed.join('\n').toStdString();
    for (const char *number : { "8コメ", "11コメ", "12コメ", "14コメ" })
        EXPECT_TRUE(welcomed.join('\n').contains(QString::fromUtf8(number))) << number;

    EXPECT_EQ(transcript.states(), (QStringList { "connecting", "onAir", "reconnecting 1", "onAir", "ended" }))
        << run.out.constData();
    const auto counts = transcript.of(QStringLiteral("Varnhold"), QStringLiteral("statistics"));
    ASSERT_FALSE(counts.isEmpty());
    // One event with both numbers is enough, since other statistics events may report other
    // values. Both must be in the same event.
    bool sawState = false;
    for (const QJsonObject &e : counts)
        sawState |= e.value(QLatin1String("viewers")).toInt() == 77 && e.value(QLatin1String("comments")).toInt() == 88;
    EXPECT_TRUE(sawState) << run.out.constData();
    // The broken item is reported once and does not end the run: the segments after it are still
    // spoken.
    EXPECT_EQ(run.err.count("not well formed"), 1) << run.err.constData();

    // Each segment was fetched once, the next one while the one before still streamed.
    int firstFetches = 0;
    // Compares the whole path. Index 1 is the segment called first, since previous has index 0; it
    // is the one announced twice.
    for (const auto &request : program.requests())
        firstFetches += request.path == "/segment/1";
    EXPECT_EQ(firstFetches, 1);
    EXPECT_GT(program.overlappingFetches(), 0);

    // The socket: opened again with the new token and "reconnect": true.
    const auto openings = program.socketOpenings();
    // Has to stop the test when it fails, as openings[1] is read next.
    ASSERT_EQ(openings.size(), 2);
    EXPECT_TRUE(openings[1].path.contains("audience_token=token1")) << openings[1].path.constData();
    // The socket carries other messages too, so only those that start the watching are kept, in
    // the order they were sent: the first opening, then the second.
    const QStringList starts = program.socketMessages().filter(QStringLiteral("startWatching"));
    ASSERT_EQ(starts.size(), 2);
    EXPECT_TRUE(starts[0].contains(QLatin1String("\"reconnect\":false")));
    EXPECT_TRUE(starts[1].contains(QLatin1String("\"reconnect\":true")));

    // The login cookie went with the watch page only, and was never printed.
    ASSERT_EQ(fake->livePageRequests().size(), 1);
    EXPECT_TRUE(fake->livePageRequests()[0].headers.value("cookie").contains(FakeLiveService::kCookieValue));
    for (const auto &request : program.requests() + openings) {
        EXPECT_FALSE(request.headers.contains("cookie")) << request.path.constData();
        EXPECT_TRUE(request.headers.value("user-agent").startsWith("Varnhold/")) << request.path.constData();
    }
    EXPECT_FALSE(run.out.contains(FakeLiveService::kCookieValue));
    EXPECT_FALSE(run.err.contains(FakeLiveService::kCookieValue));
}

// Without a login the run cannot act as the broadcaster: comments still arrive, but no event may
// say "owner" is true and Rejoinly may post nothing. The program is also named by its watch page's
// address here, not by its bare number.
TEST_F(ConnectCommand, WithoutCookiesItListensAndTheBroadcastersPluginsStayQuiet)
{
    LiveScenario scenario;
    LiveSegment segment;
    segment.items = { chat(1, 501, QStringLiteral("hello")) };
    LiveItem ended;
    ended.kind = LiveItem::Ended;
    segment.items.append(ended);
    // Follows the end message in the same stream; the run must still finish with exit code 0 and
    // "ended" as its last state.
    segment.items.append(chat(2, 502, QStringLiteral("after the end message, still in its stream")));
    scenario.segments = { segment };
    scenario.lastViewHasNext = true; // the end comes as a message
    fake->startLiveProgram(scenario);

    // The number has to be found inside the address, with a query behind it.
    const ProgramRun run
        = connect(QStringLiteral("https://live.example.jp/watch/%1?ref=x").arg(scenario.lv), {}, false);
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const Transcript transcript = parse(run.out);
    EXPECT_TRUE(transcript.of(QStringLiteral("Rejoinly"), QStringLiteral("posOwnertVIPComment")).isEmpty());
    EXPECT_FALSE(run.out.contains("\"owner\":true")) << run.out.constData();
    EXPECT_EQ(transcript.states().last(), QStringLiteral("ended"));
    ASSERT_EQ(fake->livePageRequests().size(), 1);
    EXPECT_FALSE(fake->livePageRequests()[0].headers.contains("cookie"));
}

TEST_F(ConnectCommand, ABroadcastFasterThanThePluginsLosesAndRepeatsNoComment)
{
    // More comments than the hand-over to the main thread holds, streamed without pauses:
    // the connection waits for the plug-ins (Scrollcast writing its log is the slowest) instead
    // of queueing them all.
    LiveScenario scenario;
    QStringList expected;
    // The callback makes each comment and notes its text at the same moment, so the expected list
    // has the numbers in the order they are streamed.
    scenario.addSegments(3000, 1000, [&expected](qint64 no) {
        // Digits as kanji: the speech reads some numbers and letters as words.
        QString text = QStringLiteral("c") + QString::number(no);
        // Replaces digit by digit and leaves the letter c: number 123 becomes "c一二三". The digit's
        // value is the index into the string, which therefore has to start with the sign for zero.
        for (QChar &c : text)
            c = c.isDigit() ? QStringLiteral("〇一二三四五六七八九").at(c.digitValue()) : c;
        expected.append(text);
        // The numbers wrap around 40 users, 500 to 539, so the same users return again and again:
        // number 123 belongs to user 503.
        return chat(no, 500 + no % 40, text);
    });
    scenario.pauseMs = 0;
    fake->startLiveProgram(scenario);
    {
        // Gives Scrollcast a folder inside the temporary profile. The inner scope destroys the
        // settings object before the program is started.
        varnhold::UserDefaults settings(varnhold::paths::userDefaultsFile(), std::chrono::milliseconds(0));
        settings.setString(profile.root(), QStringLiteral("ScrollcastScrollcastPath"));
    }
    // Replaces the folder made in SetUp; this has to happen before connect(), which reads the
    // member.
    plugins = pluginFolderWith(profile.root(),
                               { QStringLiteral("Rejoinly"), QStringLiteral("Speech"), QStringLiteral("Sievelets"),
                                 QStringLiteral("Notification"), QStringLiteral("Scrollcast") });

    const ProgramRun run = connect(scenario.lv, { QStringLiteral("--history"), QStringLiteral("0") });
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    QStringList spoken = parse(run.out).spoken();
    for (QString &text : spoken)
        text = text.section(QLatin1Char(' '), -1);
    // Does not stop the test: when the numbers differ, the loop below still shows the first
    // position where the lists part. Its bound is the shorter list, so neither is read past its
    // end.
    EXPECT_EQ(spoken.size(), expected.size());
    // Stops at the first difference, as one lost or repeated comment shifts all that follow and
    // would fail thousands of times.
    for (qsizetype i = 0; i < std::min(spoken.size(), expected.size()); ++i)
        ASSERT_EQ(spoken[i], expected[i]) << i << "\n" << run.err.right(3000).constData();
}

TEST_F(ConnectCommand, EndsWithTheReasonWhenItCannotConnect)
{
    // exitCode 1 stands for a connection that failed and 2 for arguments that were refused. err is
    // a part of the expected error text, not the whole of it.
    struct Case {
        const char *what;
        LiveScenario scenario;
        QStringList extra;
        bool withCookies = true;
        int exitCode = 1;
        QByteArray err;
    };
    LiveScenario rejected;
    rejected.acceptCookies = false;
    LiveScenario foreignSocket;
    foreignSocket.socketUrl = QStringLiteral("wss://socket.elsewhere.example/watch?audience_token=x");
    LiveScenario foreignView;
    foreignView.viewUri = QStringLiteral("https://view.elsewhere.example/view");
    LiveScenario foreignSegment;
    // One empty segment is enough: its address is announced, and the refusal concerns the address,
    // not what it would deliver. The prefix and index 0 together give the address named in the
    // expected text.
    foreignSegment.segments = { LiveSegment {} };
    foreignSegment.segmentUriPrefix = QStringLiteral("http://127.0.0.2/segment/");
    LiveScenario taken;
    taken.segments = { LiveSegment {} };
    taken.segments[0].socketEvents = { QStringLiteral("disconnect:TAKEOVER") };
    // Keeps the view open, so that the end comes from the socket's message and not from the
    // program running out.
    taken.lastViewHasNext = true;
    const std::vector<Case> cases = {
        { "cookies that are not accepted", rejected, {}, true, 1, "the login cookies were not accepted" },
        { "a socket elsewhere",
          foreignSocket,
          {},
          true,
          1,
          "refused the address wss://socket.elsewhere.example/watch" },
        { "a view elsewhere", foreignView, {}, true, 1, "refused the address https://view.elsewhere.example/view" },
        { "a segment on another host", foreignSegment, {}, true, 1, "refused the address http://127.0.0.2/segment/0" },
        { "another viewer takes over", taken, {}, true, 1, "the service ended the connection: TAKEOVER" },
        { "a history below 0", LiveScenario {}, { "--history", "-1" }, true, 2, "--history takes a number" },
        { "not a program", LiveScenario {}, {}, true, 2, "is not a program number" },
    };
    for (const Case &c : cases) {
        fake->startLiveProgram(c.scenario);
        // The label is more than text for a failure message: it selects the malformed program
        // name, so renaming that case would make it pass a proper number.
        const QString program
            = QString::fromUtf8(c.what) == QLatin1String("not a program") ? QStringLiteral("co123") : c.scenario.lv;
        const ProgramRun run = connect(program, c.extra, c.withCookies);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.err.constData();
        EXPECT_TRUE(run.err.contains(c.err)) << c.what << "\n" << run.err.constData();
        EXPECT_FALSE(run.err.contains(FakeLiveService::kCookieValue)) << c.what;
        // A failed connection must also tell the plug-ins why: the last status is "ended" and its
        // reason contains the same text as the error output. For refused arguments only the exit
        // code and the error text are checked.
        if (c.exitCode == 1) {
            const Transcript transcript = parse(run.out);
            const auto status = transcript.of(QStringLiteral("Varnhold"), QStringLiteral("status"));
            ASSERT_FALSE(status.isEmpty()) << c.what;
            EXPECT_EQ(status.last().value(QLatin1String("state")).toString(), QStringLiteral("ended")) << c.what;
            EXPECT_TRUE(status.last().value(QLatin1String("reason")).toString().contains(QString::fromUtf8(c.err)))
                << c.what;
        }
    }
}

} // namespace
