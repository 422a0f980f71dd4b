// The overlay's server on the loopback, with real sockets: the page's files over HTTP, the
// checks before a socket opens, and every comment once, in order, across a reconnect.

#include "OverlayServer.h"
#include "OverlayFeed.h"
#include "PageClient.h"

#include "Application.h"
#include "Builders.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace varnhold {
namespace {

using testkit::PageClient;
using testkit::waitUntil;

const QByteArray kToken = "0123456789abcdef0123456789abcdef";

QByteArray comment(const QString &program, qint64 seq)
{
    return QStringLiteral(R"({"type":"comment","program":"%1","seq":%2,"text":"c%2"})").arg(program).arg(seq).toUtf8();
}

std::vector<qint64> seqs(const std::vector<const OverlayFeed::Entry *> &entries)
{
    std::vector<qint64> out;
    for (const auto *entry : entries)
        out.push_back(entry->seq);
    return out;
}

std::vector<qint64> range(qint64 from, qint64 to)
{
    std::vector<qint64> out;
    for (qint64 i = from; i <= to; ++i)
        out.push_back(i);
    return out;
}

TEST(OverlayFeed, APageGetsWhatItMissedOfTheProgramItShows)
{
    OverlayFeed feed;
    for (qint64 seq = 1; seq <= 1500; ++seq)
        feed.append(QStringLiteral("A"), seq, comment(QStringLiteral("A"), seq));
    EXPECT_EQ(feed.size(), OverlayFeed::kBacklog);
    struct Case {
        std::optional<QString> shows;
        qint64 after;
        std::vector<qint64> expected;
    } cases[] = {
        { QStringLiteral("A"), 1497, { 1498, 1499, 1500 } },
        { QStringLiteral("A"), 1500, {} },
        { QStringLiteral("A"), 2000, {} }, // ahead of the viewer: nothing twice
        { QStringLiteral("A"), 10, range(501, 1500) }, // older than the backlog: what is kept
        { QStringLiteral("B"), 1497, range(501, 1500) }, // another program: all of this one
        { std::nullopt, 0, {} }, // a new page starts from now
    };
    for (const Case &c : cases)
        EXPECT_EQ(seqs(feed.missedBy(c.shows, c.after)), c.expected)
            << c.shows.value_or(QStringLiteral("null")).toStdString() << " after " << c.after;

    EXPECT_FALSE(feed.startProgram(QStringLiteral("A")));
    feed.append(QStringLiteral("C"), 1, comment(QStringLiteral("C"), 1));
    EXPECT_EQ(feed.program(), QStringLiteral("C"));
    EXPECT_EQ(seqs(feed.missedBy(QStringLiteral("A"), 1400)), std::vector<qint64> { 1 });
}

struct HttpAnswer {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

HttpAnswer request(quint16 port, const QByteArray &raw)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.write(raw);
    QByteArray data;
    waitUntil([&] {
        data += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    data += socket.readAll();
    HttpAnswer answer;
    const qsizetype end = data.indexOf("\r\n\r\n");
    answer.head = data.left(end);
    answer.body = end < 0 ? QByteArray() : data.mid(end + 4);
    answer.status = data.mid(9, 3).toInt();
    return answer;
}

class OverlayServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testkit::ensureApplication(); }
    void SetUp() override
    {
        server = std::make_unique<OverlayServer>(
            OverlayServer::Files { { QStringLiteral("overlay.html"), { "<p>page</p>", "text/html; charset=utf-8" } },
                                   { QStringLiteral("overlay.js"), { "'use strict';", "text/javascript" } } },
            [this](std::optional<quint16> port, const QString &) { statuses.push_back(port); });
        server->serve(0, kToken);
        ASSERT_TRUE(server->isServing());
        port = server->port();
        host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    }

    std::unique_ptr<PageClient> page(const QByteArray &token = kToken, std::optional<QString> origin = std::nullopt)
    {
        return std::make_unique<PageClient>(PageClient::socketUrl(port, token),
                                            origin.value_or(PageClient::ownOrigin(port)));
    }

    std::unique_ptr<OverlayServer> server;
    std::vector<std::optional<quint16>> statuses;
    quint16 port = 0;
    QByteArray host;
};

// The page reads what a JSON document of the comment would say; the message is written
// without one, and must be the same bytes.
TEST(OverlayFeed, ACommentMessageIsWhatADocumentWrites)
{
    using testkit::CommentBuilder;
    QString everyCodeUnit;
    for (char16_t c = 1; c != 0; ++c)
        everyCodeUnit += QChar(c); // lone surrogates included
    const std::pair<std::shared_ptr<NicoLiveComment>, double> cases[] = {
        { CommentBuilder().no(1).text(QStringLiteral("わこつ <b>&amp;</b> $& \"q\" \\ \n\t\x01")).build(),
          1767225600123.456 },
        { CommentBuilder().no(2).text(everyCodeUnit).handlename(QStringLiteral("な\"ま\\え")).acquaintance(1).build(),
          1767225600000.0 },
        { CommentBuilder().no(3).text(QString()).handlename(QStringLiteral("hidden")).owner().premium(3).build(), 0.5 },
        { CommentBuilder().no(4).text(QStringLiteral("😀\u202ex")).handlename(QString()).acquaintance(1).build(), 1e-7 },
        { CommentBuilder().no(5).text(QStringLiteral("x")).premium(-1).build(), 1767225600123.25 },
    };
    for (const auto &[comment, at] : cases) {
        QJsonValue name = QJsonValue::Null;
        if (const auto &user = comment->user(); user && (user->acquaintance() & AcquaintanceHandleNameKnown)
            && user->handlename() && !user->handlename()->isEmpty())
            name = *user->handlename();
        const QJsonObject document {
            { QStringLiteral("type"), QStringLiteral("comment") },
            { QStringLiteral("program"), QStringLiteral("p\"1") },
            { QStringLiteral("seq"), qint64(comment->no()) * 1000 },
            { QStringLiteral("no"), qint64(comment->no()) },
            { QStringLiteral("text"), comment->comment() },
            { QStringLiteral("name"), name },
            { QStringLiteral("owner"), comment->owner() },
            { QStringLiteral("premium"), comment->premium() },
            { QStringLiteral("at"), at },
        };
        EXPECT_EQ(overlayCommentMessage(QStringLiteral("p\"1"), qint64(comment->no()) * 1000, *comment,
                                        comment->comment(), at),
                  QJsonDocument(document).toJson(QJsonDocument::Compact))
            << comment->no();
    }
}

TEST_F(OverlayServerTest, ServesThePageToItsOwnHostNamesOnly)
{
    const HttpAnswer page = request(port, "GET /overlay/?token=x HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_EQ(page.status, 200) << page.head.constData();
    EXPECT_EQ(page.body, "<p>page</p>");
    for (const char *header : { "Content-Type: text/html", "Referrer-Policy: no-referrer",
                                "Content-Security-Policy: ", "X-Content-Type-Options: nosniff" })
        EXPECT_TRUE(page.head.contains(header)) << header;

    struct Case {
        QByteArray request;
        int status;
    } cases[] = {
        { "GET /overlay/overlay.js HTTP/1.1\r\n" + host + "\r\n", 200 },
        { "GET /overlay/overlay.js HTTP/1.1\r\nHost: localhost:" + QByteArray::number(port) + "\r\n\r\n", 200 },
        { "GET /overlay?token=t HTTP/1.1\r\n" + host + "\r\n", 301 },
        { "GET /overlay/../etc/passwd HTTP/1.1\r\n" + host + "\r\n", 404 },
        { "GET /overlay/Info.plist HTTP/1.1\r\n" + host + "\r\n", 404 },
        { "GET / HTTP/1.1\r\n" + host + "\r\n", 404 },
        // A name that some site's address resolves to: not ours, whatever it points at.
        { "GET /overlay/ HTTP/1.1\r\nHost: attacker.example:" + QByteArray::number(port) + "\r\n\r\n", 403 },
        { "GET /overlay/ HTTP/1.1\r\n\r\n", 403 },
        { "POST /overlay/ HTTP/1.1\r\n" + host + "\r\n", 405 },
        { "nonsense\r\n\r\n", 400 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(request(port, c.request).status, c.status) << c.request.constData();
    EXPECT_TRUE(request(port, "GET /overlay?token=t HTTP/1.1\r\n" + host + "\r\n")
                    .head.contains("Location: /overlay/?token=t"));
}

TEST_F(OverlayServerTest, StrangersGetNoSocketAndNothingOnIt)
{
    server->publish(QStringLiteral("P"), 1, comment(QStringLiteral("P"), 1));
    struct Case {
        const char *what;
        QByteArray token;
        QString origin;
    } cases[] = {
        { "wrong token", "0123456789abcdef0123456789abcdee", PageClient::ownOrigin(port) },
        { "no token", "", PageClient::ownOrigin(port) },
        { "token of another length", kToken + "0", PageClient::ownOrigin(port) },
        { "foreign origin", kToken, QStringLiteral("http://example.com") },
        { "another port of the loopback", kToken, QStringLiteral("http://127.0.0.1:%1").arg(port + 1) },
        { "a page of no origin (file:, sandboxed)", kToken, QStringLiteral("null") },
        { "a program that is no page", kToken, QString() },
    };
    for (const Case &c : cases) {
        auto stranger = page(c.token, c.origin);
        EXPECT_FALSE(stranger->connected()) << c.what;
        stranger->hello(QStringLiteral("P"), 0);
        server->publish(QStringLiteral("P"), 2, comment(QStringLiteral("P"), 2));
        QCoreApplication::processEvents();
        EXPECT_TRUE(stranger->received.isEmpty()) << c.what;
    }
    EXPECT_EQ(server->pageCount(), 0);
    // The handshake of a good one on the socket's path only.
    QByteArray upgrade = "GET /overlay/other?token=" + kToken + " HTTP/1.1\r\n" + host
        + "Upgrade: websocket\r\nConnection: Upgrade\r\nOrigin: http://127.0.0.1:" + QByteArray::number(port)
        + "\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    EXPECT_EQ(request(port, upgrade).status, 404);
}

TEST_F(OverlayServerTest, APageGetsEachCommentOnceInOrderAcrossAReconnect)
{
    server->setLook(R"({"type":"look","layout":"chat"})");
    server->publish(QStringLiteral("P"), 1, comment(QStringLiteral("P"), 1));

    auto first = page();
    ASSERT_TRUE(first->connected());
    first->hello(); // a new page: from now on
    ASSERT_TRUE(first->waitFor(QStringLiteral("program"), 1));
    EXPECT_EQ(first->ofType(QStringLiteral("look")).size(), 1);
    EXPECT_EQ(first->received.first().value(QStringLiteral("type")), QStringLiteral("look"));
    for (qint64 seq = 2; seq <= 5; ++seq)
        server->publish(QStringLiteral("P"), seq, comment(QStringLiteral("P"), seq));
    ASSERT_TRUE(first->waitFor(QStringLiteral("comment"), 4));

    // It drops after 3 and comes back: 4 and 5 again would be repeats; 6 to 8 came meanwhile.
    for (qint64 seq = 6; seq <= 8; ++seq)
        server->publish(QStringLiteral("P"), seq, comment(QStringLiteral("P"), seq));
    auto again = page();
    again->hello(QStringLiteral("P"), 5);
    server->publish(QStringLiteral("P"), 9, comment(QStringLiteral("P"), 9));
    ASSERT_TRUE(again->waitFor(QStringLiteral("comment"), 4));
    QList<qint64> got;
    for (const QJsonObject &message : again->ofType(QStringLiteral("comment")))
        got.append(message.value(QStringLiteral("seq")).toInteger());
    EXPECT_EQ(got, (QList<qint64> { 6, 7, 8, 9 }));

    // A new program is said before its first comment; it clears the page.
    server->startProgram(QStringLiteral("Q"));
    server->publish(QStringLiteral("Q"), 1, comment(QStringLiteral("Q"), 1));
    ASSERT_TRUE(again->waitFor(QStringLiteral("comment"), 5));
    const QList<QJsonObject> programs = again->ofType(QStringLiteral("program"));
    ASSERT_EQ(programs.size(), 2);
    EXPECT_EQ(programs.last().value(QStringLiteral("program")), QStringLiteral("Q"));
    EXPECT_EQ(again->received.last().value(QStringLiteral("program")), QStringLiteral("Q"));
    EXPECT_EQ(server->pageCount(), 2);
}

TEST_F(OverlayServerTest, StopsAndServesAgainOnAnotherPort)
{
    auto before = page();
    before->hello();
    ASSERT_TRUE(waitUntil([&] { return server->pageCount() == 1; }));
    server->stop();
    EXPECT_TRUE(waitUntil([&] { return before->closed(); }));
    EXPECT_FALSE(server->isServing());
    server->serve(0, kToken);
    ASSERT_TRUE(server->isServing());
    EXPECT_EQ(statuses.size(), 3u);
    EXPECT_FALSE(statuses[1].has_value());
    // A taken port is said, not served.
    OverlayServer second({}, [this](std::optional<quint16> port, const QString &error) {
        statuses.push_back(port);
        EXPECT_FALSE(error.isEmpty());
    });
    second.serve(server->port(), kToken);
    EXPECT_FALSE(second.isServing());
    EXPECT_FALSE(statuses.back().has_value());
}

} // namespace
} // namespace varnhold
