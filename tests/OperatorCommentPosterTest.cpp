// The broadcaster's posts over real HTTP on the loopback, paced on the manual clock: the
// request, the outcome of each post, the pace, the bound on waiting posts and the pause.

#include "OperatorCommentPoster.h"

#include "Application.h"
#include "LoopbackHttpServer.h"
#include "QtPrinters.h"

#include <varnhold/time/ManualClock.h>
#include <varnhold/time/RealClock.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

namespace varnhold {
namespace {

using namespace varnhold::testkit;
using Answer = LoopbackHttpServer::Answer;

TEST(OperatorCommentBody, CarriesTextNameFlagAndColourAsTheServiceTakesThem)
{
    struct Case {
        OperatorComment comment;
        const char *json;
    };
    // The third field is split at white space and compared word by word, whatever the letter case:
    // "big  PERM\tPassionOrange" sets the flag and the colour, while "permanent reddish" does
    // neither because only whole words count. A colour in the fourth field wins over one in the
    // third, so "red" with "green" gives green. An empty name or colour leaves its key out.
    const Case cases[] = {
        { { "hi", "", "", "" }, R"({"text":"hi","isPermanent":false})" },
        { { "hi", "Host", "perm red", "" }, R"({"text":"hi","userName":"Host","isPermanent":true,"color":"red"})" },
        { { "hi", "VIP", "", "blue" }, R"({"text":"hi","userName":"VIP","isPermanent":false,"color":"blue"})" },
        { { "hi", "", "big  PERM\tPassionOrange", "" }, R"({"text":"hi","isPermanent":true,"color":"passionorange"})" },
        { { "hi", "", "permanent reddish shita", "" }, R"({"text":"hi","isPermanent":false})" },
        { { "\"quoted\"\n", "", "red", "green" }, R"({"text":"\"quoted\"\n","isPermanent":false,"color":"green"})" },
    };
    for (const Case &c : cases) {
        // Both sides are parsed before they are compared, so the order of the keys and the spacing
        // do not matter.
        const QJsonObject body = QJsonDocument::fromJson(operatorCommentBody(c.comment)).object();
        EXPECT_EQ(body, QJsonDocument::fromJson(c.json).object()) << c.json;
    }
}

class Poster : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        server = std::make_unique<LoopbackHttpServer>();
        // The answer is picked by the post's text; the request's time on the clock is kept.
        server->setHandler([this](const LoopbackHttpServer::Request &request) {
            {
                std::lock_guard lock(mutex);
                sentAt.append(timeline->nowSeconds());
            }
            const QString text = QJsonDocument::fromJson(request.body).object().value("text").toString();
            if (text == QLatin1String("forbidden"))
                return Answer { 403, R"({"meta":{"status":403,"errorCode":"NOT_PERMITTED"}})", "application/json" };
            if (text == QLatin1String("invalid"))
                return Answer { 400, R"({"meta":{"status":400,"errorCode":"INVALID_PARAMETER"}})", "application/json" };
            // HTTP succeeds here but the body's status is 500, and the outcome must follow the
            // body.
            if (text == QLatin1String("meta-error"))
                return Answer { 200, R"({"meta":{"status":500,"errorCode":"SERVER_ERROR"}})", "application/json" };
            if (text == QLatin1String("not-json"))
                return Answer { 200, "<html>", "text/html" };
            // The last field makes the server hold the answer back, so this post ends by the
            // client's timeout.
            if (text == QLatin1String("hang"))
                return Answer { 200, {}, "application/json", true };
            return Answer { 200, R"({"meta":{"status":200},"data":{}})", "application/json" };
        });
        makePoster(clock, std::chrono::seconds(1));
    }
    // Also called by a test that wants the real clock: it replaces the poster that SetUp made,
    // before anything is posted.
    void makePoster(std::shared_ptr<Clock> on, std::chrono::nanoseconds spacing)
    {
        timeline = on;
        ServiceSettings settings;
        settings.base = QUrl(server->url());
        settings.domain = QStringLiteral("live.example");
        settings.cookies
            = parseNetscapeCookies(QStringLiteral(".live.example\tTRUE\t/\tFALSE\t0\tuser_session\tsecret\n"));
        // Keeps the hanging post short; its outcome names these 300 ms, and the real-clock test
        // waits longer than this.
        settings.timeout = std::chrono::milliseconds(300);
        poster = std::make_unique<OperatorCommentPoster>(
            std::make_shared<ServiceClient>(settings), on, OperatorCommentPoster::Settings { "lv123", spacing },
            OperatorCommentPoster::Listener { [this](const OperatorComment &comment, const PostOutcome &outcome) {
                                                 std::lock_guard lock(mutex);
                                                 outcomes.append(comment.text + QStringLiteral(": ")
                                                                 + outcome.describe());
                                             },
                                              [this](const QString &line) {
                                                  std::lock_guard lock(mutex);
                                                  said.append(line);
                                              } });
    }
    void post(const QString &text) { poster->post({ text, {}, {}, {} }); }
    QStringList texts() const
    {
        QStringList texts;
        for (const auto &request : server->requests())
            texts.append(QJsonDocument::fromJson(request.body).object().value("text").toString());
        return texts;
    }

    const std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<Clock> timeline; // the clock the server stamps requests with
    // Guards sentAt, outcomes and said, which the server's handler and the poster's listener fill,
    // possibly from other threads. These members stand before server and poster: members are
    // destroyed in reverse order, so the poster goes first, then the server, and both callbacks
    // have their lists and lock until then.
    std::mutex mutex;
    QList<double> sentAt;
    QStringList outcomes;
    QStringList said;
    std::unique_ptr<LoopbackHttpServer> server;
    std::unique_ptr<OperatorCommentPoster> poster;
};

TEST_F(Poster, SendsEachPostInOrderASecondApartAndReportsItsOutcome)
{
    const double start = clock->nowSeconds();
    for (const char *text : { "ok", "forbidden", "invalid", "meta-error", "not-json", "hang", "after" })
        post(QLatin1String(text));
    clock->runDue();
    EXPECT_EQ(server->requests().size(), 1);
    clock->advance(0.999);
    EXPECT_EQ(server->requests().size(), 1) << "the next waits a whole second";
    // The clock stands at 10.999 s after this, past the six posts still due at 1 to 6 s.
    clock->advance(10);

    EXPECT_EQ(texts(), QStringList({ "ok", "forbidden", "invalid", "meta-error", "not-json", "hang", "after" }));
    ASSERT_EQ(sentAt.size(), 7);
    // Post number i leaves at i seconds sharp: a refusal, a bad answer or a timeout neither shifts
    // the pace nor stops the queue.
    for (int i = 0; i < sentAt.size(); ++i)
        EXPECT_DOUBLE_EQ(sentAt[i] - start, i) << i;
    EXPECT_EQ(outcomes,
              QStringList({ "ok: ok", "forbidden: 403 NOT_PERMITTED", "invalid: 400 INVALID_PARAMETER",
                            "meta-error: 500 SERVER_ERROR", "not-json: an answer without the service's status",
                            "hang: no answer within 300 ms", "after: ok" }));
    const LoopbackHttpServer::Request first = server->requests().first();
    EXPECT_EQ(first.method, "PUT");
    EXPECT_EQ(first.target, "/watch/lv123/operator_comment");
    EXPECT_EQ(first.headers.value("cookie"), "user_session=secret");
    EXPECT_EQ(first.headers.value("content-type"), "application/json");
    EXPECT_TRUE(first.headers.value("user-agent").startsWith("Varnhold/"));

    // A refusal or failure is one line with the method and the path, never the cookie.
    ASSERT_EQ(said.size(), 5) << said.join('\n').toStdString();
    // Seven posts give five lines, since "ok" and "after" succeed and say nothing.
    for (const QString &line : said) {
        EXPECT_TRUE(line.startsWith(QLatin1String("varnhold: PUT /watch/lv123/operator_comment: ")))
            << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("secret"))) << line.toStdString();
    }
    EXPECT_EQ(said[0], QStringLiteral("varnhold: PUT /watch/lv123/operator_comment: refused, 403 NOT_PERMITTED"));
}

TEST_F(Poster, ABurstKeepsTheNewestHundredAndSaysTheDropOncePerRun)
{
    // The clock does not run in this loop, so nothing is sent: posts 0 to 99 fill the queue, and
    // each of 100 to 149 pushes out the oldest, 0 to 49. Every dropped post gets its own outcome,
    // but the warning comes once.
    for (int i = 0; i < 150; ++i)
        post(QString::number(i));
    EXPECT_EQ(poster->waiting(), 100);
    ASSERT_EQ(said.size(), 1);
    EXPECT_EQ(said[0], QStringLiteral("varnhold: more than 100 broadcaster posts waiting: the oldest are dropped"));
    EXPECT_EQ(outcomes.size(), 50);
    EXPECT_EQ(outcomes.first(), QStringLiteral("0: dropped"));
    EXPECT_EQ(outcomes.last(), QStringLiteral("49: dropped"));

    // Post 50 goes out and leaves 99 waiting, 51 to 149. Post 150 makes it 100 again, and 151
    // pushes out 51.
    clock->runDue();
    EXPECT_EQ(texts(), QStringList({ "50" }));
    // A post went out, so the next overflow is a new run of drops, said again.
    post(QStringLiteral("150"));
    post(QStringLiteral("151"));
    EXPECT_EQ(said.size(), 2);
    EXPECT_EQ(outcomes.last(), QStringLiteral("51: dropped"));

    // One hundred posts wait and leave a second apart, so 200 seconds empty the queue.
    clock->advance(200);
    QStringList expected;
    for (int i = 50; i < 152; ++i) {
        if (i != 51)
            expected.append(QString::number(i));
    }
    EXPECT_EQ(texts(), expected);
    EXPECT_EQ(said.size(), 2);
}

TEST_F(Poster, PostsMadeWhilePausedWaitAndGoOutAfterIt)
{
    post(QStringLiteral("before"));
    clock->runDue();
    poster->setPaused(true);
    post(QStringLiteral("during 1"));
    post(QStringLiteral("during 2"));
    clock->advance(30);
    EXPECT_EQ(texts(), QStringList({ "before" }));
    EXPECT_EQ(poster->waiting(), 2);

    poster->setPaused(false);
    // The pause has outlasted the spacing, so the first waiting post goes at once; the second
    // still keeps its second's distance, and half a second is too early for it.
    clock->runDue();
    clock->advance(0.5);
    EXPECT_EQ(texts(), QStringList({ "before", "during 1" }));
    clock->advance(1);
    EXPECT_EQ(texts(), QStringList({ "before", "during 1", "during 2" }));

    // Posts still waiting when the poster goes are neither sent nor reported.
    post(QStringLiteral("never"));
    poster.reset();
    clock->advance(5);
    EXPECT_EQ(server->requests().size(), 3);
    EXPECT_EQ(outcomes.size(), 3);
}

TEST_F(Poster, OnTheRealClockPostsGoOutOnAThreadOfTheirOwnAndStopWithThePoster)
{
    makePoster(std::make_shared<RealClock>(), std::chrono::milliseconds(100));
    for (const char *text : { "one", "two", "three" })
        post(QLatin1String(text));
    // Polls for up to five seconds, 500 times 10 ms, and lets go of the lock before each sleep so
    // that the listener can add its outcome. On running out it just returns, and the check after
    // it fails.
    const auto waitFor = [this](int count) {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(mutex);
                if (outcomes.size() >= count)
                    return;
            }
            QThread::msleep(10);
        }
    };
    waitFor(3);
    EXPECT_EQ(outcomes, QStringList({ "one: ok", "two: ok", "three: ok" }));
    // The pace itself is checked on the manual clock: stamps taken by the server lag the sending.

    // Gone while a post hangs: its outcome is never reported.
    post(QStringLiteral("hang"));
    // Waits until the fourth request has reached the server, so the poster goes while the post is
    // under way and not while it still waits in the queue.
    for (int i = 0; i < 500 && server->requests().size() < 4; ++i)
        QThread::msleep(10);
    poster.reset();
    // Longer than the 300 ms timeout, so a late report would have arrived by now.
    QThread::msleep(400);
    std::lock_guard lock(mutex);
    EXPECT_EQ(outcomes.size(), 3);
}

} // namespace
} // namespace varnhold
