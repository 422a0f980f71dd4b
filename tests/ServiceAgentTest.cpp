// The host's agent against a real HTTP server on the loopback: the request of every
// operation, the cookies that go with it, and what counts as no answer.

#include "BoundedReply.h"
#include "HostObjects.h"
#include "NetscapeCookies.h"
#include "ServiceClient.h"

#include "Application.h"
#include "BuiltPlugins.h"
#include "LoopbackHttpServer.h"
#include "QtPrinters.h"
#include "ScopedEnvironment.h"
#include "TemporaryProfile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryFile>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace varnhold {
namespace {

using namespace varnhold::testkit;
using Answer = LoopbackHttpServer::Answer;

// Drives the agent and the HTTP layer beneath it with prepared answers and checks three things:
// the request as the server received it, the value returned, and what was written to standard
// error. The fixture's settings send requests to the loopback server while cookies and page
// addresses are judged against live.example. Most tests set an answer, call the agent and read the
// last recorded request; a refusal shows as an unchanged request count. The cookie parser and the
// answer reader are also tested without a server, and the last two tests run the built program
// against the same one.
const QString kCookies = QStringLiteral("# Netscape HTTP Cookie File\n"
                                        "# a comment\n"
                                        "\n"
                                        ".live.example\tTRUE\t/\tFALSE\t0\tuser_session\tsecret-session\n"
                                        "#HttpOnly_live.example\tFALSE\t/\tFALSE\t4102444800\tonly\thttp-only\n"
                                        ".live.example\tTRUE\t/\tTRUE\t0\tsecure_one\tover-https\n"
                                        ".live.example\tTRUE\t/\tFALSE\t1000\texpired\told\n"
                                        ".other.example\tTRUE\t/\tFALSE\t0\tforeign\tnot-sent\n"
                                        ".live.example\tTRUE\t/api\tFALSE\t0\tapi_only\tapi\r\n"
                                        "broken line without tabs\n");

// Standard error of the process while `fn` runs.
template<class F> QByteArray standardErrorOf(F fn)
{
    QTemporaryFile capture;
    EXPECT_TRUE(capture.open());
    // Text buffered before the switch must go to the real standard error, or it would be counted
    // as output of fn.
    std::fflush(stderr);
    // Keeps the real standard error open under another number, so that it can be put back
    // afterwards.
    const int saved = dup(2);
    // Redirects the descriptor itself, so output that bypasses the C stream is caught as well.
    dup2(capture.handle(), 2);
    fn();
    // Has to come before the descriptor is put back; anything still buffered would otherwise miss
    // the capture.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    // Opened again by name to read from the beginning: the capture's own handle shares its
    // position with the redirected descriptor and stands at the end of what was written. The
    // temporary file is still alive here, so the name is valid.
    QFile file(capture.fileName());
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Gives each test its own server and an agent configured for it. Answers and recorded requests do
// not carry over, so a test can count requests from zero.
class ServiceAgent : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        server = std::make_unique<LoopbackHttpServer>();
        ServiceSettings settings;
        settings.base = QUrl(server->url());
        settings.domain = QStringLiteral("live.example");
        settings.cookies = parseNetscapeCookies(kCookies);
        // Short, so that the answer that hangs fails within half a second.
        settings.timeout = std::chrono::milliseconds(500);
        // 4194304 bytes, the number the messages about answers that are too large must quote.
        settings.maxAnswerBytes = 4 * 1024 * 1024;
        agent = std::make_shared<HostAgent>(std::make_shared<ServiceClient>(settings));
    }
    // With no request recorded the index is -1, and value then gives an empty request instead of
    // reading outside the list.
    LoopbackHttpServer::Request last() const { return server->requests().value(server->requests().size() - 1); }

    // Made after the application object, which its thread needs.
    std::unique_ptr<LoopbackHttpServer> server;
    // Declared after the server and so destroyed before it: the agent is let go while the server
    // still stands.
    std::shared_ptr<HostAgent> agent;
};

TEST(NetscapeCookies, ReadsTheFileFormatAndMatchesDomainPathSecureAndExpiry)
{
    const QList<NetscapeCookie> cookies = parseNetscapeCookies(kCookies);
    // Six of the ten lines are cookies. The two comments' worth of header, the blank line and the
    // line without tabs are skipped, but #HttpOnly_ starts a cookie although it looks like a
    // comment.
    ASSERT_EQ(cookies.size(), 6);
    EXPECT_EQ(cookies[1].name, QStringLiteral("only"));
    // The #HttpOnly_ mark is taken off the domain; left on, the cookie would match no host.
    EXPECT_EQ(cookies[1].domain, QStringLiteral("live.example"));
    EXPECT_FALSE(cookies[1].includeSubdomains);
    // This line ends in CRLF, and the carriage return must not become part of the value.
    EXPECT_EQ(cookies[5].value, QStringLiteral("api"));
    // Lies between the expiry times in the file: 1000 is past and 4102444800 still to come. An
    // expiry of 0 marks a session cookie, which does not expire by date.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(2000000000);
    struct Case {
        // Index into the parsed list, so it counts cookies and not lines of the file.
        int cookie;
        const char *host;
        const char *path;
        bool secure;
        bool matches;
    };
    // Names match at dots and paths at slashes: sub.live.example belongs to .live.example but
    // evillive.example does not, and /api covers /api/x but not /apis. Cookie 1 has its subdomain
    // flag off and so matches its exact host alone, in upper or lower case. Cookie 2 needs a
    // secure connection, and cookie 3 fails by its date.
    const Case cases[] = {
        { 0, "live.example", "/", false, true },      { 0, "sub.live.example", "/x", false, true },
        { 0, "evillive.example", "/", false, false }, { 1, "sub.live.example", "/", false, false },
        { 1, "LIVE.example", "/", false, true },      { 2, "live.example", "/", false, false },
        { 2, "live.example", "/", true, true },       { 3, "live.example", "/", false, false },
        { 5, "live.example", "/api/x", false, true }, { 5, "live.example", "/apis", false, false },
        { 5, "live.example", "/", false, false },     { 4, "live.example", "/", false, false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            cookieMatches(cookies[c.cookie], QString::fromLatin1(c.host), QString::fromLatin1(c.path), c.secure, now),
            c.matches)
            << c.cookie << ' ' << c.host << c.path;
}

TEST_F(ServiceAgent, EditStreamPageWithTheServiceCookiesOnly)
{
    server->setAnswer("/editstream", { 200, QStringLiteral("<form>日本語</form>").toUtf8() });
    EXPECT_EQ(agent->editstream(), QStringLiteral("<form>日本語</form>"));
    const auto request = last();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/editstream");
    // Two of the six cookies remain, in file order. The others drop out because the connection is
    // plain HTTP, the date is past, the domain is another one, or the path is not under /api.
    EXPECT_EQ(request.headers.value("cookie"), "user_session=secret-session; only=http-only");
    // Just the product name is checked, so a new version number does not break the test.
    EXPECT_TRUE(request.headers.value("user-agent").startsWith("Varnhold/"));
}

TEST_F(ServiceAgent, PostsFormsUrlEncodedOrMultipartWithTheirToken)
{
    server->setAnswer("/editstream", { 200, "confirm" });
    server->setAnswer("/watch/confirm", { 200, "done" });
    EXPECT_EQ(agent->editstream(QStringLiteral("a=1&b=%E3%81%82"), true), QStringLiteral("confirm"));
    EXPECT_EQ(last().method, "POST");
    EXPECT_EQ(last().headers.value("content-type"), "application/x-www-form-urlencoded");
    // The body is already encoded by the caller and must arrive unchanged; encoding it again would
    // turn %E3 into %25E3.
    EXPECT_EQ(last().body, "a=1&b=%E3%81%82");
    EXPECT_FALSE(last().headers.contains("x-csrf-token"));

    // Comes before the parts are made, because each part, the closing line and the content type
    // must agree on one boundary.
    agent->resetBoundaryWithLength(10);
    // Each part brings its own opening boundary, so the body needs just one more boundary and the
    // closer at its end. A field without a value still makes a part, with an empty content.
    const QString body = agent->makeFormData(QStringLiteral("title"), QStringLiteral("夜 1\r\n二行"))
        + agent->makeFormData(QStringLiteral("tags[]"), std::nullopt) + agent->boundary() + agent->boundaryCloser();
    EXPECT_EQ(agent->requestStream(body, QStringLiteral("watch/confirm"), QStringLiteral("tok"), false),
              QStringLiteral("done"));
    const auto request = last();
    EXPECT_EQ(request.target, "/watch/confirm");
    EXPECT_EQ(request.headers.value("x-csrf-token"), "tok");
    const QByteArray contentType = request.headers.value("content-type");
    EXPECT_TRUE(contentType.startsWith("multipart/form-data; boundary=VarnholdFormBoundary")) << contentType.data();
    // Read back by a parser that is not the code under test, so a mistake made alike in writing
    // and reading cannot hide. The line break inside the title has to survive as CRLF.
    const QList<QPair<QString, QString>> fields = parseMultipartWithPython(contentType, request.body);
    const QList<QPair<QString, QString>> expected { { "title", QStringLiteral("夜 1\r\n二行") }, { "tags[]", "" } };
    EXPECT_EQ(fields, expected);

    // No action: the edit-stream form.
    agent->requestStream(QStringLiteral("x=1"), QString(), std::nullopt, true);
    EXPECT_EQ(last().target, "/editstream");

    // A form's action as a whole URL of the service is posted as its path; another host never.
    agent->requestStream(QStringLiteral("x=1"), QStringLiteral("https://live.example/watch/confirm?step=2"),
                         std::nullopt, true);
    EXPECT_EQ(last().target, "/watch/confirm?step=2");
    // Taken before the refused addresses: an empty result alone could also come from a request
    // that was sent and failed. The second address starts with the service's name but belongs to
    // another domain.
    const qsizetype before = server->requests().size();
    for (const char *action : { "https://evil.example/editstream", "http://live.example.evil.com/editstream" })
        EXPECT_EQ(agent->requestStream(QStringLiteral("x=1"), QString::fromLatin1(action), std::nullopt, true),
                  std::nullopt)
            << action;
    EXPECT_EQ(server->requests().size(), before);
}

TEST_F(ServiceAgent, ConfigureAndStartAnswerTrueOnlyForStatusOk)
{
    server->setAnswer("/api/configurestream/lv123", { 200, "<response status=\"ok\"></response>" });
    EXPECT_TRUE(agent->configureStream(QStringLiteral("lv123"), QStringLiteral("t+k/=")));
    // The characters +, / and = are escaped in the token. A bare + in a query is commonly read as
    // a space, so the service would see another token.
    EXPECT_EQ(last().target, "/api/configurestream/lv123?key=hq&value=0&token=t%2Bk%2F%3D");
    EXPECT_TRUE(agent->startStream(QStringLiteral("lv123"), QStringLiteral("tk")));
    // Configuring and starting use the same address and differ in the key, which is all that tells
    // them apart in this test.
    EXPECT_EQ(last().target, "/api/configurestream/lv123?key=exclude&value=0&token=tk");
    server->setAnswer("/api/configurestream/lv123", { 200, "<response status=\"fail\"></response>" });
    // The HTTP status is 200 here and the body says fail; the next case is the reverse, a 500
    // whose body says ok. Both give false, so success needs the two together.
    EXPECT_FALSE(agent->configureStream(QStringLiteral("lv123"), QStringLiteral("tk")));
    server->setAnswer("/api/configurestream/lv123", { 500, "status=\"ok\"" });
    EXPECT_FALSE(agent->startStream(QStringLiteral("lv123"), QStringLiteral("tk")));

    server->setAnswer("/api/broadcast/98765/start", { 200, "" });
    // This start is judged by the HTTP status: an empty body with 200 is true, and with 403 it is
    // false.
    EXPECT_TRUE(agent->startStremForNew(QStringLiteral("98765"), QStringLiteral("csrf")));
    EXPECT_EQ(last().method, "POST");
    EXPECT_EQ(last().body, "");
    EXPECT_EQ(last().headers.value("x-csrf-token"), "csrf");
    // The path lies under /api, so api_only joins the two cookies that the edit page gets.
    EXPECT_EQ(last().headers.value("cookie"), "user_session=secret-session; only=http-only; api_only=api");
    server->setAnswer("/api/broadcast/98765/start", { 403, "" });
    EXPECT_FALSE(agent->startStremForNew(QStringLiteral("98765"), QStringLiteral("csrf")));
}

TEST_F(ServiceAgent, LivePagesOnlyFromTheServiceDomain)
{
    server->setAnswer("/watch/lv42", { 200, "watch page" });
    EXPECT_EQ(agent->getLivePage(QStringLiteral("http://live.example/watch/lv42?ref=a%20b")),
              QStringLiteral("watch page"));
    // The query arrives as it was given: %20 is neither decoded nor escaped a second time.
    EXPECT_EQ(last().target, "/watch/lv42?ref=a%20b");
    // A subdomain of the service is accepted, and its request goes to the same base address.
    EXPECT_EQ(agent->getLivePage(QStringLiteral("http://live2.live.example/watch/lv42")), QStringLiteral("watch page"));
    const qsizetype before = server->requests().size();
    for (const char *url : { "http://evil.example/watch/lv42", "http://live.example.evil.com/watch/lv42",
                             "http://evillive.example/watch/lv42", "not a url at all", "" })
        EXPECT_EQ(agent->getLivePage(QString::fromLatin1(url)), std::nullopt) << url;
    EXPECT_EQ(server->requests().size(), before);
}

TEST_F(ServiceAgent, FailuresAreNothingAndOneLineWithoutSecrets)
{
    server->setAnswer("/missing", { 404, "no" });
    // The redirect must count as a failure and not be followed; its target is outside the
    // service's domain.
    server->setAnswer("/moved", { 302, "", "text/plain", false, "http://127.0.0.1:9/elsewhere" });
    server->setAnswer("/hangs", { 200, "", "text/plain", true });
    // One byte over the limit, while the next answer is exactly at it: the pair pins down that the
    // limit itself is still allowed.
    server->setAnswer("/huge", { 200, QByteArray(4 * 1024 * 1024 + 1, 'x') });
    server->setAnswer("/limit", { 200, QByteArray(4 * 1024 * 1024, 'x') });
    for (const char *path : { "/missing", "/moved", "/hangs", "/huge" }) {
        const QByteArray said = standardErrorOf([&] {
            // The query carries a token, so the message has to name the path without repeating the
            // whole address.
            EXPECT_EQ(agent->getLivePage(QStringLiteral("http://live.example%1?token=secret-token").arg(path)),
                      std::nullopt)
                << path;
        });
        // One failure makes one line, which keeps the messages countable for whoever reads the
        // log.
        EXPECT_EQ(said.count('\n'), 1) << path << said.data();
        EXPECT_TRUE(said.contains(path)) << said.data();
        EXPECT_FALSE(said.contains("secret")) << said.data();
    }
    // An answer of exactly 4194304 bytes is returned whole.
    EXPECT_EQ(agent->getLivePage(QStringLiteral("http://live.example/limit"))->size(), 4 * 1024 * 1024);
    // Here the token comes in as an argument and ends up in the query the agent builds itself, so
    // leaving out the query of a caller's address would not be enough.
    const QByteArray said = standardErrorOf(
        [&] { EXPECT_FALSE(agent->configureStream(QStringLiteral("lv1"), QStringLiteral("secret-token"))); });
    EXPECT_FALSE(said.contains("secret")) << said.data();

    // An agent without a service answers nothing and sends nothing.
    HostAgent none;
    EXPECT_EQ(none.editstream(), std::nullopt);
    EXPECT_FALSE(none.startStremForNew(QStringLiteral("1"), QStringLiteral("t")));
}

// Peak resident memory of this process, in bytes.
qint64 peakResidentBytes()
{
    // Linux reports the process's figures here as text. If the file cannot be opened nothing is
    // read and the result is 0.
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The line has the form "VmHWM: 12345 kB". The six characters of the label are cut off,
        // the first word is the number, and 1024 turns it into bytes. This mark does not fall when
        // memory is released.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

TEST_F(ServiceAgent, HostileAnswersAreNothingWithTheirCauseAndBoundedMemory)
{
    // 27 bytes, which is 1b in hexadecimal. The chunk sizes in the table below depend on this
    // length, so a change to the text means changing them too.
    const QByteArray page = "<html>the whole page</html>";
    const QByteArray gzipped = gzip(page);
    QByteArray corrupt = gzipped;
    // Past gzip's fixed ten-byte header, so the body is still recognised as gzip and the failure
    // comes while decoding.
    corrupt[12] = char(corrupt[12] ^ 0x55);
    // Five times the bound in a few kilobytes.
    const QByteArray bomb = gzip(QByteArray(20 * 1024 * 1024, '\0'));
    // Makes sure that the compressed body is far below the limit. Otherwise the case could fail
    // for its size on the wire and show nothing about the decoded size.
    ASSERT_LT(bomb.size(), 64 * 1024);
    const QList<QPair<QByteArray, QByteArray>> gzipHeader { { "Content-Encoding", "gzip" } };
    struct Case {
        const char *path;
        Answer answer;
        const char *cause; // empty: the page is the answer
    };
    // Writes the answer's bytes by hand for framings a well-behaved server would not send. The
    // blank line that ends the head is left to the caller, who can add headers before it.
    const auto raw = [](const QByteArray &rest) {
        return Answer { 200, {}, {}, false, {}, {}, "HTTP/1.1 200 OK\r\nConnection: close\r\n" + rest };
    };
    // The good chunked answer is split into 5 bytes and 16 hexadecimal, that is 22, which together
    // make the 27 of the page; it also has a chunk extension and a trailer, which must not reach
    // the body. The cut one announces 1b, or 27, bytes and sends 10 before the connection closes.
    const std::vector<Case> cases = {
        { "/short",
          { 200,
            {},
            {},
            false,
            {},
            {},
            "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" + page.left(22) },
          "cut short: 22 of 1000 bytes" },
        { "/gzip", { 200, gzipped, "text/html", false, {}, gzipHeader }, "" },
        { "/chunked",
          raw("Transfer-Encoding: chunked\r\n\r\n5;name=value\r\n<html\r\n16\r\n" + page.mid(5)
              + "\r\n0\r\nTrailer: x\r\n\r\n"),
          "" },
        { "/chunk-cut", raw("Transfer-Encoding: chunked\r\n\r\n1b\r\n" + page.left(10)),
          "the answer broke off (RemoteHostClosedError)" },
        { "/chunk-bad", raw("Transfer-Encoding: chunked\r\n\r\nzz\r\n" + page), "chunked body is malformed" },
        { "/not-http", { 200, {}, {}, false, {}, {}, "SSH-2.0-OpenSSH\r\n\r\n" }, "not an HTTP answer" },
        { "/corrupt", { 200, corrupt, "text/html", false, {}, gzipHeader }, "gzip body cannot be decoded" },
        { "/bomb", { 200, bomb, "text/html", false, {}, gzipHeader }, "larger than 4194304 bytes once decoded (gzip)" },
        { "/endless", { 200, {}, "text/html", false, {}, {}, {}, true }, "larger than 4194304 bytes" },
    };
    // Read after the 20 MiB for the compressed case have been built, so that this peak is already
    // in the starting value and not charged to the agent.
    const qint64 peakBefore = peakResidentBytes();
    for (const Case &c : cases) {
        server->setAnswer(c.path, c.answer);
        std::optional<QString> answer;
        const QByteArray said = standardErrorOf(
            [&] { answer = agent->getLivePage(QStringLiteral("http://live.example") + QLatin1String(c.path)); });
        // For a good answer the silence is tested as well: a message on success would be as wrong
        // as none on failure.
        if (!*c.cause) {
            EXPECT_EQ(answer, QString::fromUtf8(page)) << c.path;
            EXPECT_TRUE(said.isEmpty()) << said.data();
            continue;
        }
        EXPECT_EQ(answer, std::nullopt) << c.path;
        EXPECT_EQ(said.count('\n'), 1) << c.path << said.data();
        // The cause is looked for inside the line, whose other words are left open.
        EXPECT_TRUE(said.contains(c.cause)) << c.path << ": " << said.data();
    }
    // The endless answer stops being read at the bound: what was sent stays near it, and
    // this process never holds much more than the bound once.
    EXPECT_LT(server->endlessBytesSent(), 16 * 1024 * 1024);
    // Growth of the peak over all cases together, so one that decoded or stored far too much shows
    // up even after its memory has been released.
    EXPECT_LT(peakResidentBytes() - peakBefore, 64 * 1024 * 1024);
}

// The answer's framing, fed a byte at a time: an answer framed by its length or chunks is
// over without the connection's end (a server that keeps it open); one framed by the end is
// whole only then.
TEST(HttpAnswerReader, ReadsEachFramingAPieceAtATime)
{
    struct Case {
        QByteArray method;
        QByteArray bytes;
        // Whether the reader knows the answer is finished before it hears of the connection's end.
        // In this table that is false just for the HTTP/1.0 answer, which has neither a length nor
        // chunks.
        bool overBeforeClose;
        int status;
        QByteArray body;
        const char *error;
    };
    // The good rows cover bytes after the declared length, an interim 100 answer before the real
    // one, a chunk size in hexadecimal (A is 10), and HEAD and 204, which have no body whatever
    // the length says. In the bad rows two lengths disagree, a chunk size is negative or thousands
    // of digits long, a chunk lacks its line end, the head outgrows 65536 bytes, or the encoding
    // is unknown. The oversized head leaves the status at 0.
    const Case cases[] = {
        { "GET", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloTRAILING", true, 200, "hello", "" },
        { "GET", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nok", true, 200, "ok", "" },
        { "GET", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\nA;x=y\r\n0123456789\r\n0\r\n\r\n",
          true, 200, "ab0123456789", "" },
        { "GET", "HTTP/1.0 200 OK\r\n\r\nuntil the end", false, 200, "until the end", "" },
        { "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n", true, 200, "", "" },
        { "GET", "HTTP/1.1 204 No Content\r\n\r\n", true, 204, "", "" },
        { "GET", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello", true, 200, "",
          "the answer's Content-Length is not a number" },
        { "GET", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\n", true, 200, "",
          "the answer's chunked body is malformed" },
        { "GET", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabX\r\n", true, 200, "",
          "the answer's chunked body is malformed" },
        { "GET", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray(5000, '1'), true, 200, "",
          "the answer's chunked body is malformed" },
        { "GET", "HTTP/1.1 200 OK\r\nX: " + QByteArray(70 * 1024, 'x'), true, 0, "",
          "the answer's head is larger than 65536 bytes" },
        { "GET", "HTTP/1.1 200 OK\r\nContent-Encoding: br\r\n\r\n", true, 200, "",
          "the answer's Content-Encoding br was not asked for" },
    };
    for (const Case &c : cases) {
        HttpAnswerReader reader(c.method, ReplyLimits {});
        // One byte at a time puts a break inside each header name, line end and chunk size, so the
        // reader has to keep its place between calls.
        for (const char byte : c.bytes) {
            // The reader says false once it wants no more bytes, be it from a finished answer or
            // an error.
            if (!reader.feed(QByteArray(1, byte)))
                break;
        }
        EXPECT_EQ(reader.isOver(), c.overBeforeClose) << c.bytes.left(60).data();
        // Called for finished answers too, and must not change them: the outcomes below keep their
        // body and error. For the answer framed by the connection's end this is what makes it
        // whole, so the close is no error there.
        reader.closed(QStringLiteral("RemoteHostClosedError"));
        const ReplyOutcome outcome = reader.outcome();
        EXPECT_EQ(outcome.status, c.status) << c.bytes.left(60).data();
        EXPECT_EQ(outcome.body, c.body) << c.bytes.left(60).data();
        EXPECT_EQ(outcome.error, QLatin1String(c.error)) << c.bytes.left(60).data();
    }
}

// A line break in a header value (a token read from a page, a cookie from a file) would
// start a header of its own: the request is not sent.
TEST_F(ServiceAgent, AHeaderWithALineBreakIsNotSent)
{
    // A good answer is ready, so a request that did go out would come back as a page and not as
    // the expected error.
    server->setAnswer("/editstream", { 200, "page" });
    QObject context;
    std::optional<ReplyOutcome> outcome;
    exchangeBounded(&context,
                    { "GET",
                      QUrl(server->url() + QStringLiteral("/editstream")),
                      { { "X-CSRF-Token", "t\r\nX-Injected: 1" } },
                      {} },
                    ReplyLimits {}, [&](ReplyOutcome o) { outcome = std::move(o); });
    QDeadlineTimer until(10000);
    // The outcome arrives through a callback, so events are processed until it is there. The
    // deadline turns a callback that does not come into a failed test instead of one that hangs.
    while (!outcome && !until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    ASSERT_TRUE(outcome);
    // The message names the header but not its value, which may be a token.
    EXPECT_EQ(outcome->error, QStringLiteral("the request's header X-CSRF-Token is malformed"));
    EXPECT_TRUE(server->requests().isEmpty());
}

// A reader that does not read (a busy machine) leaves the rest of an endless answer with
// the peer: nothing reads ahead of it on another thread, whether the request has a body or not.
TEST_F(ServiceAgent, AStalledReaderLeavesTheRestOfAnEndlessAnswerWithThePeer)
{
    server->setAnswer("/endless", { 200, {}, "text/html", false, {}, {}, {}, true });
    for (const QByteArray method : { "GET", "PUT" }) {
        QObject context;
        std::optional<ReplyOutcome> outcome;
        // The server's count runs on across both methods, so each round measures from its own
        // start.
        const qint64 sentBefore = server->endlessBytesSent();
        exchangeBounded(&context, { method, QUrl(server->url() + QStringLiteral("/endless")), {}, "a body" },
                        ReplyLimits {}, [&](ReplyOutcome o) { outcome = std::move(o); });
        // One deadline covers both waits below, the one for the first bytes and the one for the
        // outcome.
        QDeadlineTimer until(10000);
        while (server->endlessBytesSent() == sentBefore && !until.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Blocks this thread without processing events. The server can go on sending meanwhile,
        // and what it gets rid of is what the sockets take in.
        QThread::msleep(400);
        EXPECT_LT(server->endlessBytesSent() - sentBefore, 16 * 1024 * 1024) << method.data();
        // Reading goes on from here, and the answer then fails at the limit as it would without
        // the stall.
        while (!outcome && !until.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        ASSERT_TRUE(outcome) << method.data();
        EXPECT_EQ(outcome->error, QStringLiteral("answer larger than 4194304 bytes")) << method.data();
    }
}

TEST_F(ServiceAgent, SetCookieNeverReplacesTheUsersCookies)
{
    // One cookie has the name of the user's own and the other is new, so both replacing and adding
    // would show in the next request.
    const QList<QPair<QByteArray, QByteArray>> injected {
        { "Set-Cookie", "user_session=injected; Domain=live.example; Path=/" },
        { "Set-Cookie", "extra=injected; Path=/" },
    };
    server->setAnswer("/login", { 200, "set", "text/html", false, {}, injected });
    server->setAnswer("/editstream", { 200, "page" });
    EXPECT_EQ(agent->getLivePage(QStringLiteral("http://live.example/login")), QStringLiteral("set"));
    // Asked twice, so that a cookie kept from the login answer would show on a later request as
    // well as on the first.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(agent->editstream(), QStringLiteral("page"));
        EXPECT_EQ(last().headers.value("cookie"), "user_session=secret-session; only=http-only");
    }
}

TEST_F(ServiceAgent, AReplayShowsTheReservationWindowWithThePageOfTheService)
{
    TemporaryProfile profile;
    server->setAnswer("/editstream", { 200, "<form action=\"editstream\"></form>" });
    QFile cookies(profile.path("in/cookies.txt"));
    ASSERT_TRUE(cookies.open(QIODevice::WriteOnly));
    cookies.write(kCookies.toUtf8());
    // Closed before the program starts, so that the whole text is in the file when it is read.
    cookies.close();
    const QString script = writeScript(profile.root(), QStringLiteral("show.jsonl"),
                                       { R"({"menu": {"plugin": "Reservation", "action": "showReservationWindow"}})" });
    const QString plugins = pluginFolderWith(profile.root(), { QStringLiteral("Reservation") });
    const ProgramRun run = playScript(
        script, plugins,
        { "--service", server->url(), "--service-domain", "live.example", "--cookies", cookies.fileName() });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Showing the window fetches the page once. It also has to be exactly one before the last
    // request is looked at.
    ASSERT_EQ(server->requests().size(), 1);
    EXPECT_EQ(last().target, "/editstream");
    EXPECT_EQ(last().headers.value("cookie"), "user_session=secret-session; only=http-only");
    // Both streams are searched, since the transcript and the messages could each repeat a
    // cookie's value.
    EXPECT_FALSE(run.out.contains("secret") || run.err.contains("secret"));

    const ProgramRun unreadable
        = playScript(script, plugins, { "--service", server->url(), "--cookies", "/nonexistent" });
    // A cookie file that cannot be read ends the run with code 2 and a message naming the file,
    // instead of a replay without cookies.
    EXPECT_EQ(unreadable.exitCode, 2);
    EXPECT_TRUE(unreadable.err.contains("/nonexistent")) << unreadable.err.toStdString();
    const ProgramRun notHttp = playScript(script, plugins, { "--service", "file:///etc" });
    // An address that is not HTTP is refused with the same code.
    EXPECT_EQ(notHttp.exitCode, 2);
}

TEST_F(ServiceAgent, TheWindowCommandShowsTheReservationWindowInBothLanguages)
{
    TemporaryProfile profile;
    QFile page(QStringLiteral(VARNHOLD_TEST_SOURCE_DIR "/reservation/tests/fixtures/editstream.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    server->setAnswer("/editstream", { 200, page.readAll() });
    const QString plugins = pluginFolderWith(profile.root(), { QStringLiteral("Reservation") });
    QList<QImage> shots;
    for (const char *language : { "ja_JP.UTF-8", "en_US.UTF-8" }) {
        const QString shot = profile.path(QStringLiteral("window-%1.png").arg(QLatin1String(language)));
        const ScopedEnvironment lang("LANG", QByteArray(language));
        // LC_ALL overrides LANG, so setting LANG alone would leave the language to the machine
        // running the test.
        const ScopedEnvironment all("LC_ALL", QByteArray(language));
        const ProgramRun run
            = runProgram(varnholdProgram(),
                         { "window", "--plugins", plugins, "--menu", "Reservation:showReservationWindow",
                           "--screenshot", shot, "--service", server->url() });
        EXPECT_EQ(run.exitCode, 0) << language << ": " << run.err.constData();
        shots.append(QImage(shot));
        // An image that could not be loaded has width 0, so this also catches a screenshot that
        // was not written.
        EXPECT_GT(shots.last().width(), 400) << language;
        EXPECT_GT(shots.last().height(), 400) << language;
    }
    // Both runs get the same page from the server, so the language is what is meant to make the
    // pictures differ. Their text is not read.
    EXPECT_NE(shots[0], shots[1]);
    // One request for each of the two runs: the window fetches its page once.
    EXPECT_EQ(server->requests().size(), 2);
    // An unknown action is refused.
    const ProgramRun unknown
        = runProgram(varnholdProgram(), { "window", "--plugins", plugins, "--menu", "Reservation:nothing" });
    // Refused with code 2, and the message names the action that was not found.
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.contains("nothing")) << unknown.err.constData();
}

} // namespace
} // namespace varnhold
