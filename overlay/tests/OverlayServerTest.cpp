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

// One case below changes just the last character of this token, so a comparison that stops early
// would let it through.
const QByteArray kToken = "0123456789abcdef0123456789abcdef";

// A message as the feed stores it. The second argument fills both places marked %2: program A and
// number 5 give "seq":5 and "text":"c5". The program goes in unescaped, so it must not contain
// quotes or percent signs.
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

// Both ends are included; the result is empty when from is greater than to.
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
    // 1500 comments are more than the feed holds: the newest 1000 remain, 501 to 1500, which is
    // where the ranges below come from.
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

    // Naming the program already shown reports no change, and nothing is cleared.
    EXPECT_FALSE(feed.startProgram(QStringLiteral("A")));
    // A comment of another program starts that program by itself. The comments of A are gone, and
    // a page that still shows A at 1400 gets comment 1 of C: its number counts only within its own
    // program.
    feed.append(QStringLiteral("C"), 1, comment(QStringLiteral("C"), 1));
    EXPECT_EQ(feed.program(), QStringLiteral("C"));
    EXPECT_EQ(seqs(feed.missedBy(QStringLiteral("A"), 1400)), std::vector<qint64> { 1 });
}

struct HttpAnswer {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// Sends the bytes as given, so a test can leave out a header or write nonsense, and collects the
// answer until the server closes the connection. If the server keeps it open, the wait runs out
// and what has arrived by then is used.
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
    // The last bytes can come in together with the close, after the read inside the wait.
    data += socket.readAll();
    HttpAnswer answer;
    const qsizetype end = data.indexOf("\r\n\r\n");
    answer.head = data.left(end);
    answer.body = end < 0 ? QByteArray() : data.mid(end + 4);
    // The status follows the nine characters of "HTTP/1.1 ". An answer too short to hold one gives
    // 0, which no test expects.
    answer.status = data.mid(9, 3).toInt();
    return answer;
}

// Starts a server with two small files on a free port. It lives on the test's own thread, so its
// methods are called directly, and its sockets advance while a test waits or processes events.
class OverlayServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testkit::ensureApplication(); }
    void SetUp() override
    {
        server = std::make_unique<OverlayServer>(
            OverlayServer::Files { { QStringLiteral("overlay.html"), { "<p>page</p>", "text/html; charset=utf-8" } },
                                   { QStringLiteral("overlay.js"), { "'use strict';", "text/javascript" } } },
            [this](std::optional<quint16> port, const QString &) { statuses.push_back(port); });
        // Already reports once to the listener, so the statuses hold one entry when a test begins.
        server->serve(0, kToken);
        ASSERT_TRUE(server->isServing());
        port = server->port();
        // The port is part of the host name the server accepts, so this line can be built only
        // after serving has begun.
        host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    }

    // Without an origin the page claims the server's own. An empty string is a case of its own, a
    // client that names none, and is passed on as it is.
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
// without one, from the batch's copy of the comment, and must be the same bytes.
TEST(OverlayFeed, ACommentMessageIsWhatADocumentWrites)
{
    using testkit::CommentBuilder;
    QString everyCodeUnit;
    // Ends when the 16-bit counter wraps from 0xFFFF to 0, so the string holds every code unit but
    // zero.
    for (char16_t c = 1; c != 0; ++c)
        everyCodeUnit += QChar(c); // lone surrogates included
    // The time in microseconds; the page reads milliseconds, as a document prints micros / 1000.0.
    const std::pair<std::shared_ptr<NicoLiveComment>, qint64> cases[] = {
        { CommentBuilder().no(1).text(QStringLiteral("わこつ <b>&amp;</b> $& \"q\" \\ \n\t\x01")).build(),
          1767225600123456 },
        { CommentBuilder().no(2).text(everyCodeUnit).handlename(QStringLiteral("な\"ま\\え")).acquaintance(1).build(),
          1767225600000000 },
        { CommentBuilder().no(3).text(QString()).handlename(QStringLiteral("hidden")).owner().premium(3).build(), 500 },
        { CommentBuilder().no(4).text(QStringLiteral("😀\u202ex")).handlename(QString()).acquaintance(1).build(), 1 },
        { CommentBuilder().no(5).text(QStringLiteral("x")).premium(-1).build(), 1767225600123250 },
        { CommentBuilder().no(6).text(QStringLiteral("y")).build(), 4102444799999990 },
        { CommentBuilder().no(7).text(QStringLiteral("z")).build(), 0 },
    };
    // One batch for all, as the comment thread fills one, with a program started in it
    // between comments; the replaced text is the one shown.
    OverlayBatch batch;
    // What forEach should yield, in order: seven messages and one mark for the program started
    // between them, eight entries in all.
    std::vector<QByteArray> expected;
    // The quote in the first name makes the program need escaping as well as the text.
    const QString programs[] = { QStringLiteral("p\"1"), QStringLiteral("p2") };
    for (const auto &[comment, at] : cases) {
        const QString &program = programs[comment->no() > 3 ? 1 : 0];
        // Comments 1 to 3 belong to the first program and 4 to 7 to the second, so the start has
        // to come out between 3 and 4.
        if (comment->no() == 4) {
            batch.startProgram(program);
            expected.push_back("start " + program.toUtf8());
        }
        // Comment 2 has a replacement, so the text handed to add must win over the comment's own.
        const QString shown = comment->no() == 2 ? QStringLiteral("置き換え") : comment->comment();
        // A name is sent if the known bit is set and the name is not empty. Comment 4 has the bit
        // with an empty name, and so gets null.
        QJsonValue name = QJsonValue::Null;
        if (const auto &user = comment->user(); user && (user->acquaintance() & AcquaintanceHandleNameKnown)
            && user->handlename() && !user->handlename()->isEmpty())
            name = *user->handlename();
        // QJsonObject sorts its keys, so the handwritten message has to put them in this order to
        // match byte for byte: at, name, no, owner, premium, program, seq, text, type. The time is
        // divided into milliseconds with a fraction: 500 microseconds become 0.5.
        const QJsonObject document {
            { QStringLiteral("type"), QStringLiteral("comment") },
            { QStringLiteral("program"), program },
            { QStringLiteral("seq"), qint64(comment->no()) * 1000 },
            { QStringLiteral("no"), qint64(comment->no()) },
            { QStringLiteral("text"), shown },
            { QStringLiteral("name"), name },
            { QStringLiteral("owner"), comment->owner() },
            { QStringLiteral("premium"), comment->premium() },
            { QStringLiteral("at"), double(at) / 1000.0 },
        };
        batch.add(program, qint64(comment->no()) * 1000, *comment, shown, at);
        expected.push_back(QJsonDocument(document).toJson(QJsonDocument::Compact));
    }
    // Each message written over the one before, as the feed's slots are reused.
    std::vector<QByteArray> written;
    // Starts out far longer than a short message needs, so a writer that failed to cut the slot to
    // size would leave some of the x bytes at the end.
    QByteArray slot(100'000, 'x');
    // Program starts and comments come through the same callback; a null comment marks a start.
    batch.forEach([&](const QString &program, qint64 seq, const OverlayComment *comment) {
        if (!comment) {
            written.push_back("start " + program.toUtf8());
            return;
        }
        writeOverlayCommentMessage(slot, program, seq, *comment);
        // Copies the bytes. Sharing the slot's buffer would make the next write detach into a new
        // one, and the reuse would no longer be tested.
        written.push_back(QByteArray(slot.constData(), slot.size()));
    });
    // Stops here on a difference, since the loop below uses one index for both lists.
    ASSERT_EQ(written.size(), expected.size());
    for (std::size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(written[i], expected[i]) << i;
    batch.clear();
    EXPECT_TRUE(batch.empty());
}

TEST_F(OverlayServerTest, ServesThePageToItsOwnHostNamesOnly)
{
    // The token here is not the server's: the files are served without checking it, and it is
    // asked for when the socket opens.
    const HttpAnswer page = request(port, "GET /overlay/?token=x HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_EQ(page.status, 200) << page.head.constData();
    EXPECT_EQ(page.body, "<p>page</p>");
    for (const char *header : { "Content-Type: text/html", "Referrer-Policy: no-referrer",
                                "Content-Security-Policy: ", "X-Content-Type-Options: nosniff" })
        EXPECT_TRUE(page.head.contains(header)) << header;

    // The host line brings its own line end, so the last \r\n in a request is the empty line that
    // ends the headers.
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
    // The redirect keeps the query; without it the page would arrive at its address without the
    // token.
    EXPECT_TRUE(request(port, "GET /overlay?token=t HTTP/1.1\r\n" + host + "\r\n")
                    .head.contains("Location: /overlay/?token=t"));
}

TEST_F(OverlayServerTest, StrangersGetNoSocketAndNothingOnIt)
{
    // Published beforehand so that there is something to hold back: the hello below asks for
    // everything after 0.
    server->publish(QStringLiteral("P"), 1, comment(QStringLiteral("P"), 1));
    // Each case but the last three has the right origin and a bad token; those three have the
    // right token and a bad origin. Either fault alone must be enough for a refusal.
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
        // Tries the live path as well as the backlog: this comment would go to any page that had
        // been let in.
        server->publish(QStringLiteral("P"), 2, comment(QStringLiteral("P"), 2));
        // Gives the server and the socket a turn, or the empty list below would merely show that
        // nothing had been handled yet.
        QCoreApplication::processEvents();
        EXPECT_TRUE(stranger->received.isEmpty()) << c.what;
    }
    EXPECT_EQ(server->pageCount(), 0);
    // The handshake of a good one on the socket's path only.
    QByteArray upgrade = "GET /overlay/other?token=" + kToken + " HTTP/1.1\r\n" + host
        + "Upgrade: websocket\r\nConnection: Upgrade\r\nOrigin: http://127.0.0.1:" + QByteArray::number(port)
        + "\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    // Token, host and origin are all right here, so the refusal comes from the path alone.
    EXPECT_EQ(request(port, upgrade).status, 404);
}

TEST_F(OverlayServerTest, APageGetsEachCommentOnceInOrderAcrossAReconnect)
{
    server->setLook(R"({"type":"look","layout":"chat"})");
    // Comes before any page has connected. It makes P the current program, but a new page must not
    // receive it.
    server->publish(QStringLiteral("P"), 1, comment(QStringLiteral("P"), 1));

    auto first = page();
    ASSERT_TRUE(first->connected());
    first->hello(); // a new page: from now on
    // Once the program has arrived, the hello has been handled, and the comments published next
    // are live ones for this page.
    ASSERT_TRUE(first->waitFor(QStringLiteral("program"), 1));
    EXPECT_EQ(first->ofType(QStringLiteral("look")).size(), 1);
    EXPECT_EQ(first->received.first().value(QStringLiteral("type")), QStringLiteral("look"));
    for (qint64 seq = 2; seq <= 5; ++seq)
        server->publish(QStringLiteral("P"), seq, comment(QStringLiteral("P"), seq));
    // Four, for 2 to 5: comment 1 is not sent to a page that starts from now.
    ASSERT_TRUE(first->waitFor(QStringLiteral("comment"), 4));

    // It drops after 3 and comes back: 4 and 5 again would be repeats; 6 to 8 came meanwhile.
    for (qint64 seq = 6; seq <= 8; ++seq)
        server->publish(QStringLiteral("P"), seq, comment(QStringLiteral("P"), seq));
    auto again = page();
    // This page says it shows P up to 5, so the feed owes it 6, 7 and 8.
    again->hello(QStringLiteral("P"), 5);
    // Published straight after the hello. Whether 9 goes out with what was missed or as a live
    // comment, it must arrive once and last.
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
    // One for P in answer to the hello and one for Q.
    ASSERT_EQ(programs.size(), 2);
    EXPECT_EQ(programs.last().value(QStringLiteral("program")), QStringLiteral("Q"));
    EXPECT_EQ(again->received.last().value(QStringLiteral("program")), QStringLiteral("Q"));
    // The first page was never closed, so both are still counted.
    EXPECT_EQ(server->pageCount(), 2);
}

// A page that stops reading is let go once 8 MB wait for it; the others get every comment.
TEST_F(OverlayServerTest, APageThatStopsReadingIsLetGoAndTheOthersGoOn)
{
    server->setLook(R"({"type":"look","layout":"chat"})");
    auto reader = page();
    reader->hello();
    // The reader has to be ready before the flood, since it must receive the comments from number
    // 1 on.
    ASSERT_TRUE(reader->waitFor(QStringLiteral("look"), 1));

    // A bare socket, because this client must not read: the handshake and the hello are written by
    // hand.
    QTcpSocket stuck;
    stuck.setReadBufferSize(1024); // reads no more than that, so the server's output piles up
    stuck.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitUntil([&] { return stuck.state() == QAbstractSocket::ConnectedState; }));
    stuck.write("GET /overlay/socket?token=" + kToken + " HTTP/1.1\r\n" + host
                + "Upgrade: websocket\r\nConnection: Upgrade\r\nOrigin: http://127.0.0.1:" + QByteArray::number(port)
                + "\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    const QByteArray hello = R"({"type":"hello","program":null,"after":0})";
    // A WebSocket server has to refuse unmasked frames from a client, so the payload is masked;
    // any four bytes will do.
    const char mask[4] = { 1, 2, 3, 4 };
    QByteArray frame;
    // A complete text message in a single frame.
    frame += char(0x81);
    // The top bit says that a mask follows; the other seven hold the length, which works up to
    // 125. The hello has 41 bytes, giving 0xA9.
    frame += char(0x80 | hello.size());
    frame.append(mask, 4);
    // Each byte is XORed with the mask byte at its position modulo 4.
    for (qsizetype i = 0; i < hello.size(); ++i)
        frame += char(hello[i] ^ mask[i % 4]);
    stuck.write(frame);
    // The stuck page must be counted before the flood, or the later drop to one page would prove
    // nothing.
    ASSERT_TRUE(waitUntil([&] { return server->pageCount() == 2; }));

    // 15 kB a message, 1.5 MB a batch, 30 MB in all: more than the loopback's buffers take.
    const auto long_ = testkit::CommentBuilder().text(QString(5000, QChar(u'あ'))).build();
    constexpr int kBatches = 20;
    constexpr int kPerBatch = 100;
    qint64 seq = 0;
    for (int b = 0; b < kBatches; ++b) {
        OverlayBatch batch;
        for (int i = 0; i < kPerBatch; ++i)
            batch.add(QStringLiteral("P"), ++seq, *long_, long_->comment(), 0);
        // The reader catches up after each batch, so about 1.5 MB at most waits for it, far from
        // the limit, while the other page's backlog keeps growing.
        server->publish(batch);
        ASSERT_TRUE(reader->waitFor(QStringLiteral("comment"), seq)) << seq;
    }
    // The count falls to one because the server lets the stuck page go; the test itself never
    // closes that socket.
    EXPECT_TRUE(waitUntil([&] { return server->pageCount() == 1; }));
    QList<qint64> got;
    for (const QJsonObject &message : reader->ofType(QStringLiteral("comment")))
        got.append(message.value(QStringLiteral("seq")).toInteger());
    ASSERT_EQ(got.size(), kBatches * kPerBatch);
    // Number and order together: comment i + 1 at place i leaves no room for a gap or a repeat.
    for (qsizetype i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], i + 1);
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
    // Serving in SetUp, stopping, and serving again: each told the listener once, and the stop in
    // the middle came without a port.
    EXPECT_EQ(statuses.size(), 3u);
    EXPECT_FALSE(statuses[1].has_value());
    // A taken port is said, not served.
    OverlayServer second({}, [this](std::optional<quint16> port, const QString &error) {
        statuses.push_back(port);
        EXPECT_FALSE(error.isEmpty());
    });
    // The first server still listens on this port, so listening fails, and the listener is told
    // the reason in place of a port.
    second.serve(server->port(), kToken);
    EXPECT_FALSE(second.isServing());
    EXPECT_FALSE(statuses.back().has_value());
}

} // namespace
} // namespace varnhold
