// The posts of a live connection against the fake service: the plug-ins' broadcaster posts
// through `varnhold connect` (real HTTP on the loopback, the built plug-ins), and a listener's
// post on the watch socket through the connection itself.

#include "Application.h"
#include "BuiltPlugins.h"
#include "FakeLiveProgram.h"
#include "FakeLiveService.h"
#include "LiveConnection.h"
#include "LivePosts.h"
#include "TemporaryProfile.h"

#include <varnhold/time/RealClock.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace varnhold;
using namespace varnhold::testkit;

namespace {

constexpr auto chat = &LiveItem::chat;

QList<QJsonObject> eventsOf(const QByteArray &out, const QString &event)
{
    QList<QJsonObject> found;
    for (const QByteArray &line : out.split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.value(QLatin1String("event")).toString() == event)
            found.append(object);
    }
    return found;
}

class LivePosting : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureCoreApplication();
        fake.emplace();
        plugins = pluginFolderWith(profile.root(), { QStringLiteral("Rejoinly") });
        cookies = fake->writeCookiesFile(profile.root());
    }

    ProgramRun connect(const QString &program, bool withCookies = true)
    {
        QStringList arguments { QStringLiteral("connect"),          program,
                                QStringLiteral("--plugins"),        plugins,
                                QStringLiteral("--audio"),          QStringLiteral("null"),
                                QStringLiteral("--service"),        fake->url(),
                                QStringLiteral("--service-domain"), fake->domain() };
        if (withCookies)
            arguments << QStringLiteral("--cookies") << cookies;
        return runProgram(varnholdProgram(), arguments);
    }

    TemporaryProfile profile;
    std::optional<FakeLiveService> fake;
    QString plugins;
    QString cookies;
};

// Five newcomers: five welcomes, one at a time, a second apart, each with its name and colour,
// with the login cookie; what the service refuses is said and kept in the transcript.
TEST_F(LivePosting, TheWelcomesGoOutASecondApartAndARefusalIsSaid)
{
    LiveScenario scenario;
    LiveSegment segment;
    for (int i = 1; i <= 5; ++i)
        segment.items.append(chat(i, 600 + i, QStringLiteral("hello %1").arg(i)));
    // The program stays on air while the last welcomes go out.
    for (int i = 6; i <= 9; ++i)
        segment.items.append(chat(i, 601, QStringLiteral("again %1").arg(i)));
    scenario.segments = { segment };
    scenario.pauseMs = 700;
    FakeLiveProgram &program = fake->startLiveProgram(scenario);
    fake->setPostAnswers({ "ok", "403", "service-error", "ok", "ok" });

    const ProgramRun run = connect(scenario.lv);
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();

    const auto posts = fake->livePosts();
    ASSERT_EQ(posts.size(), 5) << run.err.constData();
    for (qsizetype i = 0; i < posts.size(); ++i) {
        EXPECT_TRUE(posts[i].loginCookie);
        EXPECT_TRUE(posts[i].userAgent.startsWith("Varnhold/"));
        EXPECT_FALSE(posts[i].body.value(QLatin1String("userName")).toString().isEmpty());
        EXPECT_FALSE(posts[i].body.value(QLatin1String("color")).toString().isEmpty());
        if (i > 0) { // the fake's clock is the system's: a little slack for the loopback
            EXPECT_GE(posts[i].receivedMs - posts[i - 1].receivedMs, 950) << i;
        }
    }
    QStringList outcomes;
    for (const QJsonObject &e : eventsOf(run.out, QStringLiteral("posted"))) {
        EXPECT_EQ(e.value(QLatin1String("plugin")).toString(), QStringLiteral("Rejoinly"));
        outcomes.append(e.value(QLatin1String("outcome")).toString());
    }
    EXPECT_EQ(outcomes, (QStringList { "ok", "403 NOT_PERMITTED", "500 SERVER_ERROR", "ok", "ok" }));
    EXPECT_EQ(run.err.count("PUT /watch/lv9001/operator_comment: refused"), 2) << run.err.constData();

    // The cookie went with the page and the posts only, and was never printed.
    for (const auto &request : program.requests() + program.socketOpenings())
        EXPECT_FALSE(request.headers.contains("cookie")) << request.path.constData();
    EXPECT_FALSE(run.out.contains(FakeLiveService::kCookieValue));
    EXPECT_FALSE(run.err.contains(FakeLiveService::kCookieValue));
}

// 150 newcomers at once: at most 100 welcomes wait, the oldest waiting ones are dropped and
// that is said once.
TEST_F(LivePosting, ABurstIsBoundedAndTheDropIsSaidOnce)
{
    LiveScenario scenario;
    LiveSegment segment;
    for (int i = 1; i <= 150; ++i)
        segment.items.append(chat(i, 1000 + i, QStringLiteral("hi")));
    scenario.segments = { segment };
    fake->startLiveProgram(scenario);

    const ProgramRun run = connect(scenario.lv);
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    int dropped = 0;
    for (const QJsonObject &e : eventsOf(run.out, QStringLiteral("posted")))
        dropped += e.value(QLatin1String("outcome")).toString() == QLatin1String("dropped");
    const int welcomes = int(eventsOf(run.out, QStringLiteral("posOwnertVIPComment")).size());
    ASSERT_EQ(welcomes, 150);
    // Those sent before the queue filled, plus the 100 waiting, plus the dropped: all of them.
    EXPECT_GE(dropped, 150 - 100 - int(fake->livePosts().size()));
    EXPECT_LE(dropped, 50);
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(run.err.count("more than 100 broadcaster posts waiting"), 1) << run.err.constData();
}

// No login: a listener, told once; nothing reaches the posting API.
TEST_F(LivePosting, NothingIsPostedWithoutALogin)
{
    LiveScenario scenario;
    LiveSegment segment;
    segment.items = { chat(1, 501, QStringLiteral("hello")), chat(2, 502, QStringLiteral("hi")) };
    scenario.segments = { segment };
    fake->startLiveProgram(scenario);

    const ProgramRun run = connect(scenario.lv, false);
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_TRUE(fake->livePosts().isEmpty());
    EXPECT_EQ(run.err.count("not logged in"), 1) << run.err.constData();
}

// A listener's connection, run here: the window's post goes on the watch socket (anonymous
// unless named) and its result is said; a broadcaster's post is not sent, said once.
TEST(LiveListenerPosts, GoOnTheSocketAndBroadcasterPostsAreNotSent)
{
    ensureCoreApplication();
    FakeLiveService fake;
    LiveScenario scenario;
    LiveSegment segment;
    for (int i = 1; i <= 40; ++i)
        segment.items.append(chat(i, 501, QStringLiteral("c%1").arg(i)));
    scenario.segments = { segment };
    scenario.pauseMs = 100; // on air for a few seconds
    FakeLiveProgram &program = fake.startLiveProgram(scenario);

    std::mutex mutex;
    QStringList said;
    std::atomic<bool> onAir { false };
    live::LiveOptions options;
    options.program = scenario.lv;
    options.service = QUrl(fake.url());
    options.serviceApi = options.service;
    options.serviceDomain = fake.domain();
    live::LiveCallbacks callbacks;
    std::shared_ptr<live::LivePosts> posts;
    callbacks.events = [&](ViewerEvent event) {
        if (std::holds_alternative<ProgramStarted>(event))
            posts->started();
    };
    callbacks.status = [&](const live::LiveStatus &status) {
        posts->setStatus(status);
        onAir = status.state == live::LiveStatus::OnAir;
    };
    const auto say = [&](const QString &line) {
        std::lock_guard lock(mutex);
        said.append(line);
    };
    callbacks.said = say;
    live::LiveConnection connection(options, callbacks);
    posts = std::make_shared<live::LivePosts>(connection, std::make_shared<RealClock>(),
                                              live::LivePosts::Settings { fake.domain() },
                                              live::LivePosts::Listener { nullptr, say });
    connection.start();
    const auto waitFor = [](const std::function<bool()> &done) {
        for (int i = 0; i < 500 && !done(); ++i)
            QThread::msleep(10);
        return done();
    };
    ASSERT_TRUE(waitFor([&] { return onAir.load(); }));
    EXPECT_TRUE(posts->loggedInAs().isEmpty());

    EXPECT_TRUE(posts->postAsViewer(QStringLiteral("first post"), false));
    EXPECT_TRUE(posts->postAsViewer(QStringLiteral("named post"), true));
    posts->postAsBroadcaster({ QStringLiteral("welcome"), {}, {}, {}, QStringLiteral("Rejoinly") });
    posts->postAsBroadcaster({ QStringLiteral("welcome again"), {}, {}, {}, QStringLiteral("Rejoinly") });
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(mutex);
        return said.filter(QStringLiteral("the service took the comment")).size() == 2;
    }));
    posts->detach();
    connection.stop();

    QList<QJsonObject> sent;
    for (const QString &message : program.socketMessages().filter(QStringLiteral("postComment")))
        sent.append(QJsonDocument::fromJson(message.toUtf8()).object().value(QLatin1String("data")).toObject());
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].value(QLatin1String("text")).toString(), QStringLiteral("first post"));
    EXPECT_TRUE(sent[0].value(QLatin1String("isAnonymous")).toBool());
    EXPECT_FALSE(sent[1].value(QLatin1String("isAnonymous")).toBool());
    // The program began ten minutes before: vpos counts hundredths of a second since then.
    EXPECT_GT(sent[0].value(QLatin1String("vpos")).toDouble(), 590 * 100);
    EXPECT_LT(sent[0].value(QLatin1String("vpos")).toDouble(), 700 * 100);
    EXPECT_TRUE(fake.livePosts().isEmpty());
    std::lock_guard lock(mutex);
    EXPECT_EQ(said.filter(QStringLiteral("cannot post as the broadcaster")).size(), 1) << said.join('\n').toStdString();
    EXPECT_EQ(said.filter(QStringLiteral("not logged in")).size(), 1);
}

} // namespace
