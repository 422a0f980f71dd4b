// The tests' fake live service driven by the host's real agent over loopback HTTP: both
// start sequences step by step as the Reservation plug-in takes them, each failure mode,
// and what the service counts as a violation.

#include "HostObjects.h"
#include "NetscapeCookies.h"
#include "ServiceClient.h"

#include "Application.h"
#include "FakeLiveService.h"
#include "QtPrinters.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace varnhold {
namespace {

using namespace varnhold::testkit;
using Fields = QList<QPair<QString, QString>>;

// The values are picked to strain both encodings: a title with Japanese, spaces, "&" and "=", a
// description with markup and a newline, and a name with brackets. Both start sequences send this
// list, and the tests compare what the service decoded against it, order included.
const Fields kConfiguration { { "high_quality", "1" },
                              { "title", "夜の散歩 5 & more = fun" },
                              { "description", "<b>a</b>\nline two" },
                              { "default_community", "co12345" },
                              { "tags[]", "12" },
                              { "timeshift_enabled", "1" },
                              { "ad_enable", "0" },
                              { "ichiba_type", "0" } };

// Returns the group from the first match. No match gives nullopt, while a group that matched
// nothing gives an empty string, so callers can tell an absent value from an empty one.
std::optional<QString> capture(const QString &pattern, const QString &subject,
                               QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption,
                               int group = 1)
{
    const QRegularExpressionMatch match = QRegularExpression(pattern, options).match(subject);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(group);
}

// A missing page is searched as empty text, so a failed request and a page without the form both
// come back as nullopt. Group 1 is the whole form, group 2 its action: `<form
// action="live/editstream" ...>` gives "live/editstream". The form spans lines, hence the option
// that lets the dot match newlines.
std::optional<QString> confirmationForm(const std::optional<QString> &page, int group = 1)
{
    return capture(QStringLiteral(R"re((<form action="(.*?editstream)".*?>.*?</form>))re"), page.value_or(QString()),
                   QRegularExpression::DotMatchesEverythingOption, group);
}

// The named input lines of a form, all but the last, as the plug-in answers a form.
Fields inputsOf(const QString &form)
{
    Fields fields;
    // The scan works line by line, so an input is found only when its tag, name and value stand on
    // one line. "\r\n" comes first in the pattern so that such an ending is taken whole and leaves
    // no "\r" behind.
    for (const QString &line : form.split(QRegularExpression(QStringLiteral("\r\n|\n")))) {
        if (!line.contains(QLatin1String("<input")))
            continue;
        // The greedy `.*` reaches the last name on the line, so two inputs on one line would yield
        // one field. An input without a name is skipped; one without a value is kept with an empty
        // one. Values are taken as they stand in the page, HTML entities undecoded.
        const auto name = capture(QStringLiteral(R"re(<input .*name="(.*?)")re"), line);
        if (name)
            fields.append(
                { *name, capture(QStringLiteral(R"re(<input .*value="(.*?)")re"), line).value_or(QString()) });
    }
    // The guard matters for a form without named inputs: removeLast() must not be called on an
    // empty list.
    if (!fields.isEmpty())
        fields.removeLast();
    return fields;
}

// Names and values are encoded separately before they are joined, so separators inside a value
// stay part of it: "5 & more = fun" becomes "5%20%26%20more%20%3D%20fun", and "tags[]" becomes
// "tags%5B%5D".
QString urlEncoded(const Fields &fields)
{
    QStringList pairs;
    for (const auto &[name, value] : fields)
        pairs.append(QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value)));
    return pairs.join(QLatin1Char('&'));
}

// The boundary is renewed before the first part, because the parts, the closing line and the
// request's Content-Type all have to agree on it. Resetting it between here and the request would
// make the service record a violation.
QString multipart(HostAgent &agent, const Fields &fields)
{
    agent.resetBoundaryWithLength(10);
    QString body;
    for (const auto &[name, value] : fields)
        body += agent.makeFormData(name, value);
    return body + agent.boundary() + agent.boundaryCloser();
}

// Accepts host "live" or "live" with one digit in front of the service's domain. The match ends
// with the program number, which lets callers cut that off as the last path section.
std::optional<QString> streamingPage(const FakeLiveService &service, const std::optional<QString> &answer)
{
    return capture(QStringLiteral(R"re((http://live\d?.%1/watch/lv\d+))re").arg(service.domain()),
                   answer.value_or(QString()));
}

// How far one attempt of a sequence got: the step that found nothing, or "done".
struct Walk {
    QString stoppedAt;
    // Stays empty until a streaming page was found, so a walk that stopped earlier carries no
    // program number.
    QString lv = {};
};

// Sends url-encoded bodies and returns at the first step that yields nothing, so no later request
// goes out. Tests that index the request log rely on this order: page, configuration,
// confirmation, configure, start.
Walk classicStart(HostAgent &agent, const FakeLiveService &service)
{
    if (!agent.editstream())
        return { QStringLiteral("editstream page") };
    const auto form = confirmationForm(agent.editstream(urlEncoded(kConfiguration), true));
    if (!form)
        return { QStringLiteral("confirmation form") };
    // The form's fields go back as they were read. No action and no csrf token are passed; the
    // request log shows the post arriving at /editstream. The last argument is true with
    // url-encoded bodies and false with multipart ones.
    const auto answer = agent.requestStream(urlEncoded(inputsOf(*form)), QString(), std::nullopt, true);
    const auto url = streamingPage(service, answer);
    const auto watch = capture(QStringLiteral("Nicolive_JS_Conf.Watch = {(.*)}"), answer.value_or(QString()));
    // The token sits inside the percent-encoded text of the Watch object, so that text is decoded
    // first and the tag searched in the result. Without a Watch object the decoded text is empty
    // and the token stays nullopt.
    const auto token = capture(QStringLiteral("<broadcast_token>(.*)</broadcast_token>"),
                               QString::fromUtf8(QByteArray::fromPercentEncoding(watch.value_or(QString()).toUtf8())));
    // An answer lacking the page address is reported under the same step as one lacking the token;
    // newStart names that step "streaming page" instead.
    if (!url || !token)
        return { QStringLiteral("broadcast token") };
    const QString lv = url->section(QLatin1Char('/'), -1);
    if (!agent.configureStream(lv, *token))
        return { QStringLiteral("configure"), lv };
    if (!agent.startStream(lv, *token))
        return { QStringLiteral("start"), lv };
    return { QStringLiteral("done"), lv };
}

// `action`: the confirmation's path instead of the form's action.
Walk newStart(HostAgent &agent, const FakeLiveService &service, int polls = 1, const QString &action = {})
{
    // Unlike the classic sequence this one fetches no page first: the configuration post is its
    // first request.
    const auto answer = agent.editstream(multipart(agent, kConfiguration), false);
    const auto form = confirmationForm(answer);
    if (!form)
        return { QStringLiteral("confirmation form") };
    const QString formAction = action.isEmpty() ? confirmationForm(answer, 2).value_or(QString()) : action;
    // The token travels twice: as a header through this argument and as a field of the form, since
    // inputsOf() picks it up as well. The start request at the end needs it again.
    const auto csrf = capture(QStringLiteral(R"re(name="csrfToken" value="(.*)")re"), *form);
    const auto url
        = streamingPage(service, agent.requestStream(multipart(agent, inputsOf(*form)), formAction, csrf, false));
    if (!url)
        return { QStringLiteral("streaming page") };
    const QString lv = url->section(QLatin1Char('/'), -1);
    std::optional<QString> id;
    // `polls` is an upper limit. The loop ends with the first page that holds an id and fetches
    // again without posting the forms again; with 0 polls the walk stops at "broadcast id".
    for (int poll = 0; poll < polls && !id; ++poll)
        id = capture(QStringLiteral(R"re(broadcastId: "(\d+)",)re"), agent.getLivePage(*url).value_or(QString()));
    if (!id)
        return { QStringLiteral("broadcast id"), lv };
    // The start call takes the id found in the live page, such as 12345, not the lv number.
    if (!agent.startStremForNew(*id, csrf.value_or(QString())))
        return { QStringLiteral("start"), lv };
    return { QStringLiteral("done"), lv };
}

class FakeService : public ::testing::Test {
protected:
    // Qt's networking needs an application object, so one is ensured before a test creates its
    // service and client.
    void SetUp() override { ensureCoreApplication(); }

    std::shared_ptr<HostAgent> agentFor(const FakeLiveService &service, bool withCookies = true)
    {
        ServiceSettings settings;
        settings.base = QUrl(service.url());
        settings.domain = service.domain();
        if (withCookies) {
            QString error;
            // value() on a failed read ends the test here, rather than letting it go on without
            // cookies and fail later as a violation.
            settings.cookies = readNetscapeCookiesFile(service.writeCookiesFile(folder.path()), &error).value();
        }
        // Short enough that the hang mode, where no answer comes, ends quickly as a failed step.
        settings.timeout = std::chrono::milliseconds(400);
        return std::make_shared<HostAgent>(std::make_shared<ServiceClient>(settings));
    }

    QTemporaryDir folder;
};

TEST_F(FakeService, ClassicStartRunsThroughWithTheFieldsAsSent)
{
    FakeLiveService service;
    auto agent = agentFor(service);
    // This extra fetch is request 0, so the walk begins at index 1: hence mid(1) below, the
    // configuration at requests[2] and the confirmation at requests[3].
    EXPECT_TRUE(agent->editstream().value_or(QString()).contains(QLatin1String("name=\"default_community\"")));
    EXPECT_EQ(classicStart(*agent, service).stoppedAt, "done");
    EXPECT_EQ(service.programs(), QStringList { "lv1000" });
    EXPECT_EQ(service.violations(), QStringList());

    const QList<FakeLiveService::Request> requests = service.requests();
    QStringList steps;
    for (const auto &request : requests.mid(1))
        steps.append(QString::fromLatin1(request.method + ' ' + request.path));
    // Configure and start share one path; the query keys checked further down tell them apart.
    EXPECT_EQ(steps,
              QStringList({ "GET /editstream", "POST /editstream", "POST /editstream",
                            "GET /api/configurestream/lv1000", "GET /api/configurestream/lv1000" }));
    EXPECT_EQ(requests[2].fields, kConfiguration);
    // The confirmation carries the configuration again, between the form's token and kiyaku.
    const Fields confirmation = requests[3].fields;
    // Stops before first() and last() are called on an empty list.
    ASSERT_GE(confirmation.size(), 2);
    EXPECT_EQ(confirmation.first().first, "csrfToken");
    EXPECT_EQ(confirmation.last(), (QPair<QString, QString>("kiyaku", "true")));
    // The form holds the title HTML-escaped and inputsOf() does not decode it, so "&" comes back
    // as "&amp;".
    EXPECT_TRUE(confirmation.contains({ "title", "夜の散歩 5 &amp; more = fun" }));
    EXPECT_EQ(requests[4].query.value("key"), "hq");
    EXPECT_EQ(requests[5].query.value("key"), "exclude");
    EXPECT_EQ(requests[5].query.value("value"), "0");
}

TEST_F(FakeService, NewStartRunsThroughOverMultipartWithTheCsrfToken)
{
    FakeLiveService service;
    auto agent = agentFor(service);
    EXPECT_EQ(newStart(*agent, service).stoppedAt, "done");
    EXPECT_EQ(service.programs(), QStringList { "lv1000" });
    EXPECT_EQ(service.violations(), QStringList());

    const QList<FakeLiveService::Request> requests = service.requests();
    // The index accesses below need all four requests: configuration, confirmation, watch page,
    // start.
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests[0].fields, kConfiguration);
    EXPECT_TRUE(requests[0].headers.value("content-type").startsWith("multipart/form-data; boundary="));
    EXPECT_EQ(requests[1].fields.first().first, "csrfToken");
    EXPECT_EQ(requests[1].headers.value("x-csrf-token"), requests[1].fields.first().second.toUtf8());
    EXPECT_EQ(requests[1].path, "/editstream"); // the path of the form's action
    EXPECT_EQ(requests[2].path, "/watch/lv1000");
    EXPECT_EQ(requests[3].path, "/api/broadcast/12345/start");
    EXPECT_EQ(requests[3].headers.value("x-csrf-token"), requests[1].headers.value("x-csrf-token"));

    // A form whose action is another path of the service's is answered the same.
    EXPECT_EQ(newStart(*agent, service, 1, QStringLiteral("live/editstream")).lv, "lv1001");
    // The second walk adds requests 4 to 7, so 5 is its confirmation post. value() yields an empty
    // request if the walk ended early, where operator[] would be out of range.
    EXPECT_EQ(service.requests().value(5).path, "/live/editstream");
    EXPECT_EQ(service.violations(), QStringList());
}

TEST_F(FakeService, EachFailureModeStopsItsStep)
{
    using Failures = FakeLiveService::Failures;
    struct Case {
        const char *name;
        Failures failures;
        bool classic;
        QString stoppedAt;
    };
    // One mode can stop the two sequences at different steps. With huge pages the classic walk
    // fails on its opening fetch, while the new one, which has no such fetch, first misses the
    // confirmation form.
    const Case cases[] = {
        { "no confirmation form, classic", { .noConfirmationForm = true }, true, "confirmation form" },
        { "no confirmation form, new", { .noConfirmationForm = true }, false, "confirmation form" },
        { "no token", { .answersWithoutToken = 1 }, true, "broadcast token" },
        { "no streaming page", { .answersWithoutToken = 1 }, false, "streaming page" },
        { "no broadcast id", { .watchPagesWithoutBroadcastId = 1 }, false, "broadcast id" },
        { "configure false", { .configureFalse = true }, true, "configure" },
        { "start false", { .startFalse = true }, true, "start" },
        { "start for new false", { .startForNewFalse = true }, false, "start" },
        { "500", { .serverErrorPath = "/editstream" }, true, "editstream page" },
        { "hang", { .hangPath = "/editstream" }, true, "editstream page" },
        { "huge", { .hugePages = true }, true, "editstream page" },
        { "huge, new", { .hugePages = true }, false, "confirmation form" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own service, so failure counts and recorded requests do not carry
        // over.
        FakeLiveService service(c.failures);
        auto agent = agentFor(service);
        EXPECT_EQ((c.classic ? classicStart(*agent, service) : newStart(*agent, service)).stoppedAt, c.stoppedAt);
        // A failure the service was told to play is not a violation: the requests that led to it
        // were well formed.
        EXPECT_EQ(service.violations(), QStringList());
    }
}

TEST_F(FakeService, CountedFailuresPassAfterTheirCount)
{
    // The two sequences draw on one count of answers without a token: the first classic walk uses
    // one, the first new walk the other. That new walk stops before any watch page, so both pages
    // without an id are left for the last walk.
    FakeLiveService service({ .answersWithoutToken = 2, .watchPagesWithoutBroadcastId = 2 });
    auto agent = agentFor(service);
    EXPECT_EQ(classicStart(*agent, service).stoppedAt, "broadcast token");
    EXPECT_EQ(newStart(*agent, service).stoppedAt, "streaming page");
    EXPECT_TRUE(service.programs().isEmpty());
    EXPECT_EQ(classicStart(*agent, service).stoppedAt, "done");
    // Two polls without the id, the third with it; the forms are posted once.
    const Walk walk = newStart(*agent, service, 3);
    EXPECT_EQ(walk.stoppedAt, "done");
    EXPECT_EQ(walk.lv, "lv1001");
    EXPECT_EQ(service.programs(), QStringList({ "lv1000", "lv1001" }));
    qsizetype watchFetches = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const auto &request : service.requests())
        watchFetches += request.path == "/watch/lv1001";
    EXPECT_EQ(watchFetches, 3);

    // A mode set later holds from then on.
    service.setFailures({ .configureFalse = true });
    EXPECT_EQ(classicStart(*agent, service).stoppedAt, "configure");
    EXPECT_EQ(service.violations(), QStringList());
}

// The requests go straight through ServiceClient, since the agent builds its own bodies and
// boundaries and could not be made to send these.
TEST_F(FakeService, ViolationsAreRecordedAndRefused)
{
    struct Case {
        const char *name;
        bool cookies;
        ServiceClient::Request request;
        // Zero also means that the request must be answered; any other count means that send()
        // must return nothing.
        int violations;
    };
    const QByteArray boundary = "multipart/form-data; boundary=VarnholdFormBoundaryAAAAAAAAAA";
    // Each refused row is meant to have a single defect: the B-boundary body, for example, is
    // complete in itself and only disagrees with its Content-Type. The last row, a body with no
    // parts but a closing line, must pass.
    const Case cases[] = {
        { "no cookie", false, { "GET", "/editstream", {}, {}, {} }, 1 },
        { "boundary not the Content-Type's",
          true,
          { "POST",
            "/editstream",
            "--VarnholdFormBoundaryBBBBBBBBBB\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n"
            "--VarnholdFormBoundaryBBBBBBBBBB--\r\n",
            boundary,
            {} },
          1 },
        { "no close delimiter",
          true,
          { "POST",
            "/editstream",
            "--VarnholdFormBoundaryAAAAAAAAAA\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n",
            boundary,
            {} },
          1 },
        { "broken escape", true, { "POST", "/editstream", "title=%zz", "application/x-www-form-urlencoded", {} }, 1 },
        { "field without =", true, { "POST", "/editstream", "a=1&b", "application/x-www-form-urlencoded", {} }, 1 },
        { "body of no form type", true, { "POST", "/editstream", "a=1", "text/plain", {} }, 1 },
        { "unknown csrfToken",
          true,
          { "POST", "/editstream", "csrfToken=made-up&kiyaku=true", "application/x-www-form-urlencoded", {} },
          1 },
        { "a well-formed empty multipart body",
          true,
          { "POST", "/editstream", "--VarnholdFormBoundaryAAAAAAAAAA--\r\n", boundary, {} },
          0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeLiveService service;
        ServiceSettings settings;
        settings.base = QUrl(service.url());
        settings.domain = service.domain();
        if (c.cookies) {
            QString error;
            settings.cookies = readNetscapeCookiesFile(service.writeCookiesFile(folder.path()), &error).value();
        }
        ServiceClient client(settings);
        EXPECT_EQ(client.send(c.request).has_value(), c.violations == 0);
        EXPECT_EQ(service.violations().size(), c.violations) << service.violations().join('\n').toStdString();
        EXPECT_EQ(service.requests().size(), 1); // recorded all the same
    }
}

TEST_F(FakeService, TokensMustBeTheOnesHandedOut)
{
    FakeLiveService service;
    auto agent = agentFor(service);
    ASSERT_EQ(newStart(*agent, service).stoppedAt, "done");
    // The new start took lv1000, so this one holds lv1001. The configure call below therefore
    // names an existing program, and its token is the only thing wrong.
    ASSERT_EQ(classicStart(*agent, service).stoppedAt, "done");
    EXPECT_FALSE(agent->configureStream(QStringLiteral("lv1001"), QStringLiteral("not-the-token")));
    EXPECT_FALSE(agent->startStremForNew(QStringLiteral("12345"), QStringLiteral("not-the-token")));
    EXPECT_FALSE(agent->startStremForNew(QString(), QStringLiteral("csrf0001"))); // no such program
    // Three calls were refused but only the two wrong tokens count; asking for a program that does
    // not exist is refused without a violation.
    EXPECT_EQ(service.violations().size(), 2) << service.violations().join('\n').toStdString();
    // Neither line shows a token.
    EXPECT_FALSE(service.violations().join('\n').contains(QLatin1String("not-the-token")));
}

} // namespace
} // namespace varnhold
