// Both start sequences as the window controller runs them, through the host's real agent
// over loopback HTTP against the fake live service, on the manual clock: the order of the
// requests, the announcement, the retries and their waits, the bounds, false answers, a
// request that hangs, and the hand-over to the new program.

#include "ReservationSettings.h"
#include "ReservationWindowController.h"

#include "HostObjects.h"
#include "NetscapeCookies.h"
#include "ServiceClient.h"

#include "Application.h"
#include "BuiltPlugins.h"
#include "FakeLiveService.h"
#include "RecordingNotificationPoster.h"
#include "ScopedEnvironment.h"
#include "TemporaryProfile.h"
#include "TestServices.h"

#include <varnhold/foundation/Bundle.h>

#include <QDir>

#include <gtest/gtest.h>

namespace varnhold {
namespace {

using namespace varnhold::testkit;

// The ending program's connection: each post notes how many requests the service had seen.
class OrderedVector final : public CommentVector {
public:
    // Keeps only a reference, so the service has to outlive this object; the fixture declares the
    // service first for that reason.
    explicit OrderedVector(const FakeLiveService &service)
        : m_service(service)
    {
    }
    void postOwnerComment(const QString &text, const std::optional<QString> &name,
                          const std::optional<QString> &commands) override
    {
        // The lock covers both the append and the reading of the request count, so posts made from
        // different threads are recorded one after another, each with its own count.
        std::lock_guard lock(m_mutex);
        posts.push_back({ text, name, commands, m_service.requests().size() });
    }
    // Calls to this overload are dropped, so an announcement sent this way would not show up in
    // posts and the test that expects one would fail.
    void posOwnertVIPComment(const QString &, const QString &, const QString &) override { }

    struct Post {
        QString text;
        std::optional<QString> name;
        std::optional<QString> commands;
        // Counted from the creation of the service, so it includes the requests made while the
        // fixture was set up; a comparison has to add setupRequests.
        qsizetype requestsBefore;
    };
    std::vector<Post> posts;

private:
    const FakeLiveService &m_service;
    std::mutex m_mutex;
};

// googletest builds a new fixture for each test, so each one starts with an empty request log and
// program ids that begin again at lv1000. Within a test the service, the logs and the controller
// are shared by all runs, which is why tests that run more than once compare differences or take
// the last entry.
class Sequences : public ::testing::Test {
protected:
    // The notification recorder, the connector and the domain are put in place before useAgent,
    // because that call builds the controller from test.services().
    void SetUp() override
    {
        test.extra.notifications = notifications;
        test.application->setProgramConnector([this](const QString &program) { connected.append(program); });
        test.defaults->setString(service.domain(), PrefKeyServiceDomain);
        useAgent(std::chrono::milliseconds(10000));
    }
    // Replaces the agent and the controller together, so a test can call it again to get another
    // timeout. The recorders and the service stay as they are, and setupRequests is measured
    // afresh.
    void useAgent(std::chrono::milliseconds timeout)
    {
        ServiceSettings settings;
        settings.base = QUrl(service.url());
        settings.domain = service.domain();
        QString error;
        // Set-up cannot go on without cookies: value() throws when the file gave none, so the test
        // fails here and not later with a confusing request log.
        settings.cookies = readNetscapeCookiesFile(service.writeCookiesFile(folder.path()), &error).value();
        settings.timeout = timeout;
        agent = std::make_shared<HostAgent>(std::make_shared<ServiceClient>(settings));
        // Makes the recording connection the current one, which is where the classic start's
        // announcement ends up.
        agent->setCurrent(vector);
        controller = std::make_unique<ReservationWindowController>(
            QStringLiteral("ReservationWindow"), Bundle::open(builtPluginsFolder() + "/Reservation.plugin"),
            test.services());
        controller->setAgent(agent);
        // The option tables, as a showing of the window reads them.
        controller->parseEditStream();
        // Taken after the option tables have been read, so that whatever was requested for them is
        // left out of requestLines().
        setupRequests = service.requests().size();
    }
    static QVariantMap configuration(bool newStart)
    {
        // The number put in place of #no# is the factor plus the run's count: with factor 5, count
        // 0 gives "夜 5" and count 2 gives "夜 7".
        return { { KeyStreamingMethod, newStart },
                 { KeyStreamingTitle, QStringLiteral("夜 #no#") },
                 { KeyStreamingFactorNumber, 5 },
                 { KeyStreamingCommunity, QStringLiteral("Mine") } };
    }
    // Returns when the sequence is over, so callers can check the results straight away. The waits
    // move the manual clock, and waited holds only the latest run's share of them.
    void run(bool newStart, qint64 count)
    {
        const std::int64_t before = test.clock->nowNanos();
        if (newStart)
            controller->startNewStream(configuration(true), count);
        else
            controller->startClassicStream(configuration(false), count);
        // The cast comes before the division so that a part of a second would not be cut off.
        // Whole seconds come out exact, which lets the tests compare with EXPECT_EQ.
        waited = double(test.clock->nowNanos() - before) / kNanosPerSecond;
    }
    // "GET /editstream", ... in the order the service saw them (the query left out).
    QStringList requestLines() const
    {
        QStringList lines;
        for (const FakeLiveService::Request &request : service.requests())
            lines.append(QString::fromLatin1(request.method + ' ' + request.path));
        return lines.mid(setupRequests);
    }
    // One attempt posts more than one form. Only a form whose first field is high_quality counts
    // here, so each attempt adds one title even if the title is sent again in a later form.
    QStringList titlesSent() const
    {
        QStringList titles;
        for (const FakeLiveService::Request &request : service.requests()) {
            for (const auto &[name, value] : request.fields) {
                if (name == QLatin1String("title") && request.fields.size() > 1
                    && request.fields.front().first == QLatin1String("high_quality"))
                    titles.append(value);
            }
        }
        return titles;
    }
    // Nothing the service handed out, nor the login cookie, is in what the user is told.
    void expectNoSecretsSaid() const
    {
        // The tokens are picked out of the requests that carried them back, in the query or in the
        // x-csrf-token header, so the list follows whatever values the service used in this test.
        QStringList secrets { QString::fromLatin1(FakeLiveService::kCookieValue) };
        for (const FakeLiveService::Request &request : service.requests()) {
            if (request.query.contains(QStringLiteral("token")))
                secrets.append(request.query.value(QStringLiteral("token")));
            if (request.headers.contains("x-csrf-token"))
                secrets.append(QString::fromLatin1(request.headers.value("x-csrf-token")));
        }
        QStringList said = test.problems->messages();
        for (const NotificationPost &post : notifications->posts())
            said << post.title << post.description;
        for (const QString &secret : secrets) {
            for (const QString &line : said)
                EXPECT_FALSE(line.contains(secret)) << line.toStdString();
        }
    }

    // Before the service: its thread needs the application.
    bool applicationMade = (ensureApplication(), true);
    // The tests compare English message texts, so the language is fixed here, ahead of the members
    // below that it could affect.
    ScopedEnvironment language { "LC_ALL", QByteArray("en_US.UTF-8") };
    TemporaryProfile profile;
    QTemporaryDir folder;
    // Members are built in this order and destroyed in reverse: the service exists before the
    // vector that refers to it, and the agent and controller are gone before it stops.
    FakeLiveService service;
    TestServices test;
    std::shared_ptr<RecordingNotificationPoster> notifications = std::make_shared<RecordingNotificationPoster>();
    std::shared_ptr<OrderedVector> vector = std::make_shared<OrderedVector>(service);
    std::shared_ptr<HostAgent> agent;
    std::unique_ptr<ReservationWindowController> controller;
    QStringList connected;
    double waited = 0;
    qsizetype setupRequests = 0;
};

// One round of the classic start: the page is fetched, then two forms are posted. A retry repeats
// all three.
const QStringList kClassicAttempt { "GET /editstream", "POST /editstream", "POST /editstream" };

TEST_F(Sequences, ClassicStartAnnouncesOnlyAContinuationAndBeforeConfiguring)
{
    const struct {
        qint64 count;
        QString title;
    } cases[] = { { 0, QStringLiteral("夜 5") }, { 2, QStringLiteral("夜 7") } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        const qsizetype first = requestLines().size();
        run(false, c.count);
        // The id is the one the service has just given out. The same path is fetched twice, first
        // to configure the program and then to start it.
        const QString configure = QStringLiteral("GET /api/configurestream/") + service.programs().last();
        EXPECT_EQ(requestLines().mid(first), kClassicAttempt + QStringList({ configure, configure }));
        EXPECT_EQ(titlesSent().last(), c.title);
    }
    EXPECT_EQ(service.programs(), QStringList({ "lv1000", "lv1001" }));
    // Two runs but one post: the run with count 0 has no earlier program to continue, so it
    // announces nothing.
    ASSERT_EQ(vector->posts.size(), 1u);
    EXPECT_EQ(vector->posts[0].text, QStringLiteral("次枠は lv1001 です"));
    EXPECT_EQ(vector->posts[0].name, QStringLiteral("Varnhold"));
    EXPECT_EQ(vector->posts[0].commands, std::nullopt);
    // The second run's three form requests came before it, its configure after.
    EXPECT_EQ(vector->posts[0].requestsBefore, setupRequests + 5 + 3);
    EXPECT_EQ(connected, QStringList({ "lv1000", "lv1001" }));
    EXPECT_EQ(test.workspace->openedURLs(),
              QStringList({ "http://live.varnhold.test/watch/lv1000", "http://live.varnhold.test/watch/lv1001" }));
    EXPECT_TRUE(service.violations().isEmpty()) << service.violations().join('\n').toStdString();
    EXPECT_TRUE(notifications->posts().empty());
    EXPECT_EQ(waited, 0);
}

TEST_F(Sequences, ClassicStartWaitsThreeSecondsAndFetchesTheEditStreamPageAgain)
{
    // The first two rounds get no token and the third does, so there are two waits of 3 seconds, 6
    // in all.
    service.setFailures({ .answersWithoutToken = 2 });
    run(false, 1);
    // Only the nine form requests are compared; the configure and start requests that follow are
    // left out.
    EXPECT_EQ(requestLines().mid(0, 9), kClassicAttempt + kClassicAttempt + kClassicAttempt);
    EXPECT_EQ(titlesSent(), QStringList({ "夜 6", "夜 6", "夜 6" }));
    EXPECT_EQ(waited, 6);
    EXPECT_EQ(connected, QStringList { QStringLiteral("lv1000") });
    EXPECT_TRUE(service.violations().isEmpty()) << service.violations().join('\n').toStdString();
}

TEST_F(Sequences, NewStartPollsTheWatchPageEverySecondWithoutPostingAgain)
{
    // Three pages lack the id and the fourth has it: four fetches with three waits of 1 second
    // between them. With the two form posts before and the broadcast request after, that makes 7
    // requests.
    service.setFailures({ .watchPagesWithoutBroadcastId = 3 });
    run(true, 4);
    const QStringList lines = requestLines();
    // Stops the test on a wrong count, since the lines below index up to 6.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], QStringLiteral("POST /editstream"));
    EXPECT_TRUE(lines[1].startsWith(QLatin1String("POST /")) && lines[1].endsWith(QLatin1String("editstream")));
    EXPECT_EQ(lines.mid(2, 4), QStringList(4, QStringLiteral("GET /watch/lv1000")));
    EXPECT_TRUE(lines[6].startsWith(QLatin1String("POST /api/broadcast/")));
    EXPECT_EQ(titlesSent(), QStringList { QStringLiteral("夜 9") });
    EXPECT_EQ(waited, 3);
    // Count 4 is a continuation, which the classic start would announce; the new start posts
    // nothing.
    EXPECT_TRUE(vector->posts.empty());
    EXPECT_EQ(connected, QStringList { QStringLiteral("lv1000") });
    EXPECT_EQ(test.workspace->openedURLs(), QStringList { QStringLiteral("http://live.varnhold.test/watch/lv1000") });
    EXPECT_TRUE(service.violations().isEmpty()) << service.violations().join('\n').toStdString();
}

// Every way a sequence ends without a program: nothing is handed over, the step is said on
// standard error and in a notification, and no secret is in either.
TEST_F(Sequences, FailuresEndWithoutHandOverAndSayTheStep)
{
    const struct {
        const char *name;
        bool newStart;
        FakeLiveService::Failures failures;
        // Requests of this case alone. A false answer ends the run at once: 3 form requests plus
        // the configure make 4, and one more for the start makes 5.
        qsizetype requests;
        // Seconds waited between tries, with none after the last. Five classic rounds have 4 waits
        // of 3 seconds, 12 in all; five new-start rounds have 4 of 2 seconds, 8 in all; ten polls
        // have 9 of 1 second.
        double waited;
        const char *said;
    } cases[] = {
        { "configure false", false, { .configureFalse = true }, 4, 0, "refused to configure" },
        { "start false", false, { .startFalse = true }, 5, 0, "classic start: the service refused to start" },
        { "start for new false", true, { .startForNewFalse = true }, 4, 0, "new start: the service refused" },
        // The bounds: 5 rounds of form posts, 10 polls.
        { "no token", false, { .answersWithoutToken = 100 }, 15, 12, "no broadcast token after 5 attempts" },
        { "no form", false, { .noConfirmationForm = true }, 15, 12, "no broadcast token after 5 attempts" },
        { "huge pages", false, { .hugePages = true }, 15, 12, "no broadcast token after 5 attempts" },
        { "no streaming page", true, { .answersWithoutToken = 100 }, 10, 8, "no streaming page after 5 attempts" },
        { "no broadcast id", true, { .watchPagesWithoutBroadcastId = 100 }, 12, 9, "after 10 polls" },
        { "a 500", false, { .serverErrorPath = "/editstream" }, 15, 12, "no broadcast token after 5 attempts" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service.setFailures(c.failures);
        // The cases share one service and one set of recorders, so each is judged by what it adds
        // to these counts.
        const qsizetype first = service.requests().size();
        const qsizetype problemsBefore = test.problems->messages().size();
        const size_t notificationsBefore = notifications->posts().size();
        run(c.newStart, 1);
        EXPECT_EQ(service.requests().size() - first, c.requests);
        EXPECT_EQ(waited, c.waited);
        // Exactly one message per failed run, however many attempts it made. It has to stop here
        // on a mismatch because last() needs an entry.
        ASSERT_EQ(test.problems->messages().size(), problemsBefore + 1);
        EXPECT_TRUE(test.problems->messages().last().contains(QLatin1String(c.said)))
            << test.problems->messages().last().toStdString();
        ASSERT_EQ(notifications->posts().size(), notificationsBefore + 1);
        EXPECT_EQ(notifications->posts().back().title, QStringLiteral("The next program could not be started"));
        EXPECT_FALSE(notifications->posts().back().description.isEmpty());
        // The running state is cleared on the failure path too, before the run returns.
        EXPECT_FALSE(controller->isSequenceRunning());
    }
    // Checked once after the loop, since no case in the table may hand anything over.
    EXPECT_TRUE(connected.isEmpty());
    EXPECT_TRUE(test.workspace->openedURLs().isEmpty());
    expectNoSecretsSaid();
}

// A viewer started without a service: either start ends at its first step, without waiting
// for attempts that cannot succeed, and says what is missing.
TEST_F(Sequences, WithoutAServiceEitherStartSaysSoAtOnce)
{
    const auto serviceless = std::make_shared<HostAgent>(); // the controller holds it weakly
    controller->setAgent(serviceless);
    for (const bool newStart : { false, true }) {
        SCOPED_TRACE(newStart ? "new start" : "classic start");
        const qsizetype problemsBefore = test.problems->messages().size();
        run(newStart, 0);
        EXPECT_EQ(waited, 0);
        ASSERT_EQ(test.problems->messages().size(), problemsBefore + 1);
        EXPECT_TRUE(test.problems->messages().last().contains(QLatin1String("no live service")))
            << test.problems->messages().last().toStdString();
        EXPECT_TRUE(test.problems->messages().last().contains(QLatin1String("--service URL")));
    }
    // The fake service is still up and would have logged a request, so an empty list shows that
    // neither start tried one.
    EXPECT_TRUE(requestLines().isEmpty());
    EXPECT_TRUE(connected.isEmpty());
}

TEST_F(Sequences, AHangingRequestEndsAfterTheAgentsTimeout)
{
    // Builds a new agent and controller with a short limit, so the hanging request does not hold
    // the test for the usual 10 seconds.
    useAgent(std::chrono::milliseconds(300));
    // The path can be fixed in advance because the first program of a new service is lv1000.
    service.setFailures({ .hangPath = "/api/configurestream/lv1000" });
    run(false, 0);
    // The hanging configure is the last request: it is not tried again and the start request does
    // not follow.
    EXPECT_EQ(requestLines().last(), QStringLiteral("GET /api/configurestream/lv1000"));
    ASSERT_EQ(test.problems->messages().size(), 1);
    // A configure that times out is reported in the same words as one that is answered with false.
    EXPECT_TRUE(test.problems->messages()[0].contains(QLatin1String("refused to configure")));
    EXPECT_TRUE(connected.isEmpty());
}

} // namespace
} // namespace varnhold
