// The live bridge's server with real clients on the loopback: who may connect (peer, origin,
// token, how many), what a client gets back (the transcript, an answer to each message),
// and clients that misbehave (oversize, cut off mid-message, not reading, flooding), none of
// which disturbs the other clients or the connection to the program.

#include "BridgeServer.h"
#include "BridgeSource.h"
#include "HostSession.h"
#include "PluginHost.h"
#include "Transcript.h"

#include "Application.h"
#include "BuiltPlugins.h"
#include "QtPrinters.h"
#include "ScopedEnvironment.h"
#include "TemporaryProfile.h"
#include <varnhold/ApplicationObject.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/time/ManualClock.h>

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <thread>

using namespace varnhold;
using namespace varnhold::testkit;

namespace {

// An upper limit, not a delay: a wait ends as soon as its condition holds, so the full 20 seconds
// are spent only where the condition stays false.
constexpr int kWaitMs = 20000;

// Keeps the event loop running between checks. Server and clients share the test's thread, so a
// plain sleep or a blocking read here would stop the very traffic being waited for. Returns false
// if the time runs out.
bool waitUntil(const std::function<bool()> &done)
{
    return QTest::qWaitFor(done, kWaitMs);
}

// A WebSocket client that keeps what it receives.
class Client {
public:
    explicit Client(const QUrl &url, const QString &origin = {})
        : m_socket(origin)
    {
        // The handlers are connected before open, so no message and no close can slip by
        // unrecorded. They capture this, so the object has to stay where it was built.
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived,
                         [this](const QString &message) { received.append(message); });
        QObject::connect(&m_socket, &QWebSocket::disconnected, [this] { closed = true; });
        m_socket.open(url);
        // A refusal ends the wait as well as a connection does, so a client that is turned away
        // doesn't use up the whole time limit. The constructor reports nothing; callers learn the
        // outcome from ping or closed.
        waitUntil([this] { return closed || m_socket.state() == QAbstractSocket::ConnectedState; });
    }
    // True once it may talk to the bridge: connected and answered. A refused client is closed.
    bool ping()
    {
        // Counted first so that ping can be used again on the same client. Each successful ping
        // also delivers a start, which shows up in the fixture's events and connects a program, so
        // tests have to count it in.
        const qsizetype before = answers();
        m_socket.sendTextMessage(QStringLiteral(R"({"start": {}})"));
        // The wait ends on an answer or on a close, hence the second check of closed. The last
        // message received must be the start's answer, so ping fails if a broadcast line comes in
        // behind it.
        return waitUntil([&] { return closed || answers() > before; }) && !closed
            && received.last() == QLatin1String(R"({"done":"start"})");
    }
    void send(const QByteArray &message) { m_socket.sendTextMessage(QString::fromUtf8(message)); }
    // Counts answers by how they begin and so passes over broadcast transcript lines, which start
    // with another key. This lets a test wait for its own answers while lines arrive in between.
    qsizetype answers() const
    {
        return std::count_if(received.begin(), received.end(), [](const QString &m) {
            return m.startsWith(QLatin1String("{\"done\"")) || m.startsWith(QLatin1String("{\"error\""));
        });
    }
    // Here n is the total since the client connected, not the number still to come: after one ping
    // and two comments it is 3. The count is checked again because a close also ends the wait.
    bool waitForAnswers(qsizetype n)
    {
        return waitUntil([&] { return closed || answers() >= n; }) && answers() >= n;
    }
    QWebSocket &socket() { return m_socket; }

    QStringList received;
    bool closed = false;

private:
    // Declared last and therefore destroyed first, so a disconnected signal sent while the socket
    // goes down still finds received and closed alive.
    QWebSocket m_socket;
};

// Gives an empty string for an answer that isn't a JSON object or has no "error", so a search for
// a reason in it fails instead of crashing.
QString errorOf(const QString &answer)
{
    return QJsonDocument::fromJson(answer.toUtf8()).object().value(QLatin1String("error")).toString();
}

// A WebSocket opened by hand on a TCP socket, for bytes no WebSocket client sends.
std::unique_ptr<QTcpSocket> rawClient(const QUrl &url)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, quint16(url.port()));
    // The request is written before the connection stands; the socket holds the bytes until it
    // does. Origin is left out, as a program that isn't a browser page would do.
    socket->write("GET /?" + url.query().toUtf8()
                  + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    QByteArray answer;
    // The blank line ends the HTTP headers. Whatever is read along with them is dropped with
    // answer, so a caller sees only the frames that arrive later.
    waitUntil([&] {
        answer += socket->readAll();
        return answer.contains("\r\n\r\n") || socket->state() == QAbstractSocket::UnconnectedState;
    });
    // Status 101 is the switch to the WebSocket protocol. The check doesn't stop the test, so the
    // socket is handed back even if the upgrade was refused.
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 101")) << answer.constData() << socket->errorString().toStdString();
    return socket;
}

// A client's frame (masked with a zero key): FIN bit, opcode, the length it declares, the
// payload bytes that follow.
QByteArray frame(bool fin, int opcode, qint64 declared, const QByteArray &payload)
{
    // The declared length is independent of the payload's real size, which lets a test announce 22
    // bytes and send 5. A final text frame starts with 0x80 | 1 = 0x81.
    QByteArray bytes;
    bytes += char((fin ? 0x80 : 0) | opcode);
    if (declared < 126) {
        bytes += char(0x80 | declared);
    } else {
        // The value 126 announces a length in the next two bytes, high byte first: 300 gives 0xFE,
        // 0x01, 0x2C. The eight-byte form isn't written, so declared must stay below 65536.
        bytes += char(0x80 | 126);
        bytes += char(declared >> 8);
        bytes += char(declared & 0xff);
    }
    bytes += QByteArray(4, '\0');
    return bytes + payload;
}

class Bridge : public ::testing::Test {
protected:
    // Sockets and the event loop need an application object, so it has to exist before a test
    // builds its first client or server.
    void SetUp() override { ensureCoreApplication(); }

    BridgeServer &start(BridgeServer::Options options = {})
    {
        // Calling start again replaces the server and with it the URL and token, so clients need a
        // fresh urlWithToken afterwards. Each event is recorded before onDeliver runs, so a hook
        // already finds its own event in events and can go by events.size().
        server = std::make_unique<BridgeServer>(clock, options, [this](const ViewerEvent &event) {
            events.push_back(event);
            if (onDeliver)
                onDeliver(event);
        });
        QString error;
        EXPECT_TRUE(server->listen(&error)) << error.toStdString();
        return *server;
    }
    QUrl urlWithToken(const QString &token) const
    {
        QUrl url = server->url();
        // A null token leaves the query out altogether, while an empty one that isn't null gives
        // "token=". The two are different requests, and the refusal table tries both.
        url.setQuery(token.isNull() ? QString() : QStringLiteral("token=") + token);
        return url;
    }
    // Taken from the running server's own URL, so start must have been called first.
    QString token() const { return QUrlQuery(server->url()).queryItemValue(QStringLiteral("token")); }
    std::vector<QString> kinds() const
    {
        std::vector<QString> result;
        for (const ViewerEvent &event : events)
            result.push_back(std::holds_alternative<ProgramStarted>(event)       ? QStringLiteral("start")
                                 : std::holds_alternative<CommentArrived>(event) ? QStringLiteral("comment")
                                                                                 : QStringLiteral("disconnect"));
        return result;
    }

    // Shared by the server, the transcript and the plug-ins. It moves only when a test advances
    // it, which keeps the times in transcript lines fixed.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<BridgeServer> server;
    std::vector<ViewerEvent> events;
    // Optional extra work during a delivery. It runs inside the server's delivery call, before the
    // message is answered, and may be set after start because it is looked up at each event.
    std::function<void(const ViewerEvent &)> onDeliver;
};

TEST_F(Bridge, ListensOnTheLoopbackAndTakesLoopbackPeersOnly)
{
    start();
    EXPECT_EQ(server->url().host(), QStringLiteral("127.0.0.1"));
    // No address of this machine but the loopback reaches the port.
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        QTcpSocket socket;
        // Straight to the address: a system proxy would answer for it.
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(address, server->port());
        // Fails to connect either by refusal or by running out of five seconds; both count as
        // unreachable.
        EXPECT_FALSE(socket.waitForConnected(5000)) << address.toString().toStdString();
    }
    const std::vector<std::pair<const char *, bool>> peers = {
        { "127.0.0.1", true },        { "127.8.9.10", true },    { "::1", true },          { "::ffff:127.0.0.1", true },
        { "10.0.0.1", false },        { "192.168.1.20", false }, { "0.0.0.0", false },     { "::", false },
        { "::ffff:10.0.0.1", false }, { "fe80::1", false },      { "2001:db8::1", false }, { "128.0.0.1", false },
    };
    for (const auto &[address, allowed] : peers)
        EXPECT_EQ(BridgeServer::isAllowedPeer(QHostAddress(QLatin1String(address))), allowed) << address;
}

TEST_F(Bridge, NeedsTheTokenAndRefusesPagesOfOtherOrigins)
{
    BridgeServer::Options options;
    options.allowedOrigins = { QStringLiteral("chrome-extension://abcdefgh") };
    start(options);
    const QString right = token();
    QString wrongLast = right;
    // Picks a digit that differs from the one replaced: a token ending in 0 gets 1, any other
    // ending gets 0. Without the choice, a token that happened to end in 0 would stay right.
    wrongLast[wrongLast.size() - 1] = right.back() == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    struct Case {
        const char *name;
        QString token; // null: no query
        QString origin;
        bool admitted;
    };
    const std::vector<Case> cases = {
        { "a program with the token", right, {}, true },
        { "an allowed extension", right, QStringLiteral("chrome-extension://abcdefgh"), true },
        { "an allowed origin in capitals", right, QStringLiteral("CHROME-EXTENSION://ABCDEFGH"), true },
        { "no token", QString(), {}, false },
        { "an empty token", QStringLiteral(""), {}, false },
        { "the last digit wrong", wrongLast, {}, false },
        { "the token and more", right + QLatin1Char('0'), {}, false },
        { "half the token", right.left(16), {}, false },
        { "a web page with the token", right, QStringLiteral("https://evil.example"), false },
        { "a page of no origin", right, QStringLiteral("null"), false },
        { "a look-alike origin", right, QStringLiteral("chrome-extension://abcdefgh.evil.example"), false },
    };
    QStringList refusals;
    // Connected after start, since that is what creates the server, and before the first client,
    // so that each refusal is collected.
    QObject::connect(server.get(), &BridgeServer::clientRefused,
                     [&refusals](const QString &reason) { refusals.append(reason); });
    for (const Case &c : cases) {
        events.clear();
        Client client(urlWithToken(c.token), c.origin);
        EXPECT_EQ(client.ping(), c.admitted) << c.name;
        // The one event of an admitted client is the start sent by ping. For a refused client the
        // count shows that its start never got as far as the delivery.
        EXPECT_EQ(events.size(), c.admitted ? 1u : 0u) << c.name;
    }
    for (const QString &refusal : refusals)
        EXPECT_FALSE(refusal.contains(right)) << "the token is never said";
    // Eleven cases less the three admitted ones: each refused client is reported once.
    EXPECT_EQ(refusals.size(), 8);

    EXPECT_TRUE(BridgeServer::tokensEqual("abc", "abc"));
    EXPECT_FALSE(BridgeServer::tokensEqual("abd", "abc"));
    EXPECT_FALSE(BridgeServer::tokensEqual("ab", "abc"));
}

TEST_F(Bridge, SendsEveryTranscriptLineAndAnAnswerToEachMessage)
{
    start();
    Transcript transcript(clock, nullptr);
    // The listener captures the fixture and passes lines on to the server, so it is taken off
    // again at the end of the test.
    const int listener = transcript.addListener([this](const QByteArray &line) { server->broadcast(line); });
    // As on the comment thread: the plug-ins' lines come from another thread.
    onDeliver = [&transcript](const ViewerEvent &event) {
        if (const auto *comment = std::get_if<CommentArrived>(&event)) {
            // The text is copied into the thread's closure. Because join comes before the delivery
            // returns, the line is broadcast before the comment is answered, and that fixes the
            // order expected below: lineA, then its "done".
            std::thread([&transcript, text = comment->comment.comment] {
                transcript.event(QStringLiteral("Rejoinly"), QStringLiteral("postOwnerComment"),
                                 { { QStringLiteral("text"), text } });
            }).join();
        }
    };
    Client first(urlWithToken(token()));
    Client second(urlWithToken(token()));
    ASSERT_TRUE(first.ping());
    ASSERT_TRUE(second.ping());
    first.send(R"({"comment": {"no": 1, "text": "a"}})");
    first.send(R"({"comment": {"no": 2, "text": "b"}})");
    // Three answers: one for the ping and one for each comment. The refused "advance" then makes
    // the fourth.
    ASSERT_TRUE(first.waitForAnswers(3));
    first.send(R"({"advance": 1})");
    ASSERT_TRUE(first.waitForAnswers(4));
    // The second client is waited for separately, as its copy of the lines travels over its own
    // connection: its start's answer and two lines make three.
    ASSERT_TRUE(waitUntil([&] { return second.received.size() >= 3; }));
    const QString lineA
        = QStringLiteral(R"({"t":"2026-01-01T00:00:00Z","plugin":"Rejoinly","event":"postOwnerComment","text":"a"})");
    const QString lineB
        = QStringLiteral(R"({"t":"2026-01-01T00:00:00Z","plugin":"Rejoinly","event":"postOwnerComment","text":"b"})");
    EXPECT_EQ(
        first.received,
        QStringList({ R"({"done":"start"})", lineA, R"({"done":"comment"})", lineB, R"({"done":"comment"})",
                      R"({"error":"\"advance\" is not taken over the bridge: send start, comment or disconnect"})" }));
    // Answers go to the client that sent; the transcript to every client.
    EXPECT_EQ(second.received, QStringList({ R"({"done":"start"})", lineA, lineB }));
    transcript.removeListener(listener);
}

TEST_F(Bridge, RefusesMessagesItCannotTakeAndKeepsTheClient)
{
    start();
    Client client(urlWithToken(token()));
    // The client must not ping before these rows, because a ping is a start and the first two
    // expect that no program is connected. None of the five changes that, so their order among
    // themselves is free.
    const std::vector<std::pair<QByteArray, QString>> cases = {
        { R"({"comment": {"no": 1}})", "no program is connected: send a start first" },
        { R"({"disconnect": {}})", "no program is connected: send a start first" },
        { "not json", "bad JSON" },
        { R"({"menu": {"plugin": "Speech", "action": "dictionaryManager"}})", "\"menu\" is not taken" },
        { R"({"start": {"owner": "yes"}})", "\"owner\" in \"start\" must be a boolean" },
    };
    for (const auto &[message, reason] : cases) {
        const qsizetype before = client.answers();
        client.send(message);
        ASSERT_TRUE(client.waitForAnswers(before + 1)) << message.constData();
        EXPECT_TRUE(errorOf(client.received.last()).contains(reason)) << client.received.last().toStdString();
    }
    client.socket().sendBinaryMessage("{\"start\": {}}");
    // One answer for each of the five rows and one for the binary message, which holds a valid
    // start but is refused for its type.
    ASSERT_TRUE(client.waitForAnswers(qsizetype(cases.size()) + 1));
    EXPECT_EQ(client.received.last(), QStringLiteral(R"({"error":"send JSON text messages, not binary ones"})"));
    EXPECT_TRUE(events.empty());
    // A ping at the end shows that six refusals in a row left the connection open and usable.
    EXPECT_TRUE(client.ping());
}

TEST_F(Bridge, DropsAClientWhoseMessageIsTooLarge)
{
    BridgeServer::Options options;
    options.maxMessageBytes = 1024;
    start(options);
    Client big(urlWithToken(token()));
    Client other(urlWithToken(token()));
    ASSERT_TRUE(big.ping());
    ASSERT_TRUE(other.ping());
    const QByteArray prefix = R"({"comment": {"text": ")";
    const QByteArray suffix = "\"}}";
    // The filler brings the message to exactly the limit: 22 bytes of prefix, 999 letters and 3
    // bytes of suffix make 1024, which is still accepted.
    const QByteArray fits = prefix + QByteArray(1024 - prefix.size() - suffix.size(), 'a') + suffix;
    big.send(fits);
    ASSERT_TRUE(big.waitForAnswers(2));
    EXPECT_EQ(big.received.last(), QStringLiteral(R"({"done":"comment"})"));
    // One byte over, as one frame and as many small frames.
    const QByteArray over = prefix + QByteArray(1025 - prefix.size() - suffix.size(), 'a') + suffix;
    big.send(over);
    ASSERT_TRUE(waitUntil([&] { return big.closed; }));
    EXPECT_EQ(big.socket().closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    Client fragmented(urlWithToken(token()));
    ASSERT_TRUE(fragmented.ping());
    // Splits the 1025 bytes into eleven frames of at most 100, each far below the limit, so the
    // client can be dropped only if the server adds up the fragments. Set after the ping, which
    // goes out whole.
    fragmented.socket().setOutgoingFrameSize(100);
    fragmented.send(over);
    ASSERT_TRUE(waitUntil([&] { return fragmented.closed; }));
    // The connection to the program stays: a comment needs no new start.
    other.send(R"({"comment": {"no": 2}})");
    ASSERT_TRUE(other.waitForAnswers(2));
    EXPECT_EQ(other.received.last(), QStringLiteral(R"({"done":"comment"})"));
    // The deliveries in order: the starts of big and other, the comment that fits, the start of
    // fragmented, and the comment of other. Neither oversized message appears.
    EXPECT_EQ(kinds(), (std::vector<QString> { "start", "start", "comment", "start", "comment" }));
    EXPECT_TRUE(waitUntil([&] { return server->clientCount() == 1; }));
}

TEST_F(Bridge, ForgetsAMessageCutOffByItsClient)
{
    const QByteArray startMessage = R"({"start": {}})";
    const QByteArray comment = R"({"comment": {"no": 7}})";
    struct Case {
        const char *name;
        QByteArray bytes;
        std::vector<QString> delivered;
    };
    // Each row cuts the stream at another point. The declared 22 bytes get 5; the long frame stops
    // after the first of its two length bytes; four bytes of a short frame are its two header
    // bytes and half of the mask. Only a message complete before the cut may be delivered.
    const std::vector<Case> cases = {
        { "after a first fragment", frame(false, 1, 10, comment.left(10)), {} },
        { "inside a frame", frame(true, 1, comment.size(), comment.left(5)), {} },
        { "inside a long frame's length", frame(true, 1, 300, {}).left(3), {} },
        { "inside the mask", frame(true, 1, comment.size(), {}).left(4), {} },
        { "after a whole message",
          frame(true, 1, startMessage.size(), startMessage) + frame(false, 1, 10, comment.left(10)),
          { "start" } },
    };
    for (const Case &c : cases) {
        events.clear();
        start();
        Client other(urlWithToken(token()));
        {
            std::unique_ptr<QTcpSocket> raw = rawClient(server->url());
            // Both clients must be counted before the cut. Otherwise the later wait for one client
            // could succeed before the server had even taken in the raw one.
            ASSERT_TRUE(waitUntil([&] { return server->clientCount() == 2; })) << c.name;
            raw->write(c.bytes);
            raw->flush();
            // Drops the connection with no closing handshake. abort also throws away what the
            // socket still holds, so the flush before it has to hand the bytes to the system
            // first.
            raw->abort();
        }
        ASSERT_TRUE(waitUntil([&] { return server->clientCount() == 1; })) << c.name;
        EXPECT_EQ(kinds(), c.delivered) << c.name;
        // Comes after the check of kinds, because the ping adds a start of its own.
        ASSERT_TRUE(other.ping()) << c.name;
    }
}

TEST_F(Bridge, ClosesAClientThatBreaksTheProtocolWithItsCode)
{
    const QByteArray startMessage = R"({"start": {}})";
    struct Case {
        const char *name;
        QByteArray bytes;
        int code;
    };
    // In the WebSocket protocol 1002 stands for a protocol error and 1007 for data that doesn't
    // fit the message type. The first row's length byte lacks the mask bit; 0xC1 is 0x81 with a
    // reserved bit set; 0xC3 opens a two-byte character that 0x28 can't continue.
    const std::vector<Case> cases = {
        { "an unmasked frame", QByteArray("\x81") + char(startMessage.size()) + startMessage, 1002 },
        { "a reserved bit", QByteArray(frame(true, 1, startMessage.size(), startMessage)).replace(0, 1, "\xc1"), 1002 },
        { "an unknown opcode", frame(true, 3, 2, "ab"), 1002 },
        { "a fragmented ping", frame(false, 9, 2, "ab"), 1002 },
        { "a continuation of nothing", frame(true, 0, 2, "ab"), 1002 },
        { "a text message in another", frame(false, 1, 2, "ab") + frame(true, 1, 2, "cd"), 1002 },
        { "text that is not UTF-8", frame(true, 1, 2, "\xc3\x28"), 1007 },
    };
    start();
    Client other(urlWithToken(token()));
    ASSERT_TRUE(other.ping());
    for (const Case &c : cases) {
        std::unique_ptr<QTcpSocket> raw = rawClient(server->url());
        ASSERT_TRUE(waitUntil([&] { return server->clientCount() == 2; })) << c.name;
        raw->write(c.bytes);
        // The server's close frame: FIN and opcode 8, its length, the code.
        QByteArray answer;
        // Four bytes are enough: two of header and two of code. A server's frames carry no mask,
        // so the code begins at index 2.
        waitUntil([&] {
            answer += raw->readAll();
            return answer.size() >= 4 || raw->state() == QAbstractSocket::UnconnectedState;
        });
        ASSERT_GE(answer.size(), 4) << c.name;
        EXPECT_EQ(quint8(answer[0]), 0x88) << c.name;
        // The code is sent high byte first: 0x03 and 0xEA give 3 * 256 + 234 = 1002.
        EXPECT_EQ((quint8(answer[2]) << 8) | quint8(answer[3]), c.code) << c.name;
        // The client's answer to the close: the server ends the connection.
        raw->write(frame(true, 8, 2, answer.mid(2, 2)));
        // The raw socket never closes by itself here, so reaching this state shows that the server
        // ended the connection.
        EXPECT_TRUE(waitUntil([&] { return raw->state() == QAbstractSocket::UnconnectedState; })) << c.name;
        EXPECT_TRUE(waitUntil([&] { return server->clientCount() == 1; })) << c.name;
    }
    // Nothing of theirs was delivered, and the other client carries on.
    EXPECT_EQ(kinds(), (std::vector<QString> { "start" }));
    EXPECT_TRUE(other.ping());
}

TEST_F(Bridge, RefusesMessagesWhileItsQueueIsFullAndNeverReentersTheDelivery)
{
    BridgeServer::Options options;
    options.maxQueuedMessages = 2;
    start(options);
    Client client(urlWithToken(token()));
    ASSERT_TRUE(client.ping());
    // The first comment's delivery runs the event loop (as waiting for the comment thread
    // does) while four more arrive.
    int depth = 0;
    int deepest = 0;
    onDeliver = [&](const ViewerEvent &) {
        deepest = std::max(deepest, ++depth);
        // The ping's start is the first event, recorded before this hook was set, so a size of 2
        // means the delivery of comment 1. Later deliveries skip the block and send nothing more.
        if (events.size() == 2) {
            for (int no = 2; no <= 5; ++no)
                client.send(QStringLiteral(R"({"comment": {"no": %1}})").arg(no).toUtf8());
            // Runs the event loop inside the delivery. Comments 2 and 3 fill the two places in the
            // queue, 4 and 5 are refused at once, and with the ping's answer that makes three.
            // Comment 1 isn't answered until this delivery returns.
            EXPECT_TRUE(client.waitForAnswers(3));
            EXPECT_EQ(client.received.mid(1),
                      QStringList({ R"({"error":"the viewer is busy: 2 messages wait; this one was dropped"})",
                                    R"({"error":"the viewer is busy: 2 messages wait; this one was dropped"})" }));
        }
        --depth;
    };
    client.send(R"({"comment": {"no": 1}})");
    // The ping, two refusals and the "done" for comments 1, 2 and 3 make six.
    ASSERT_TRUE(client.waitForAnswers(6));
    EXPECT_EQ(client.received.mid(3),
              QStringList({ R"({"done":"comment"})", R"({"done":"comment"})", R"({"done":"comment"})" }));
    std::vector<quint64> numbers;
    for (const ViewerEvent &event : events) {
        if (const auto *comment = std::get_if<CommentArrived>(&event))
            numbers.push_back(comment->comment.no);
    }
    EXPECT_EQ(numbers, (std::vector<quint64> { 1, 2, 3 }));
    // A depth of 2 would mean that a waiting comment was delivered from within the delivery of
    // comment 1.
    EXPECT_EQ(deepest, 1);
}

TEST_F(Bridge, DropsAClientThatDoesNotReadAndBoundsHowManyConnect)
{
    BridgeServer::Options options;
    options.maxPendingOutputBytes = 1024 * 1024;
    options.maxClients = 3;
    start(options);
    Client reader(urlWithToken(token()));
    ASSERT_TRUE(reader.ping());
    std::unique_ptr<QTcpSocket> sleeper = rawClient(server->url());
    ASSERT_TRUE(waitUntil([&] { return server->clientCount() == 2; }));
    // Once its one-byte buffer is full, the socket stops taking data from the system, so the
    // system's buffers fill up and the rest has to wait on the server's side.
    sleeper->setReadBufferSize(1); // reads no more than a byte, ever

    // A socket in its handshake holds no client's place: a third client fits beside it, a
    // fourth is refused.
    QTcpSocket handshaking;
    handshaking.connectToHost(QHostAddress::LocalHost, server->port());
    ASSERT_TRUE(handshaking.waitForConnected(kWaitMs));
    // Reader, sleeper and this one make the three clients allowed. If the open handshake counted
    // too, this client would be the one refused.
    Client third(urlWithToken(token()));
    EXPECT_TRUE(third.ping());
    Client refused(urlWithToken(token()));
    EXPECT_FALSE(refused.ping());
    handshaking.abort();
    // Refused handshakes give their place back, and so does a client that goes.
    for (int i = 0; i < 4; ++i) {
        Client page(urlWithToken(token()), QStringLiteral("https://evil.example"));
        EXPECT_FALSE(page.ping());
    }
    // The count must fall back to 2 before the next client comes, or that one could be refused for
    // want of a place.
    third.socket().close();
    ASSERT_TRUE(waitUntil([&] { return server->clientCount() == 2; }));
    Client late(urlWithToken(token()));
    EXPECT_TRUE(late.ping());
    late.socket().close();
    ASSERT_TRUE(waitUntil([&] { return server->clientCount() == 2; }));

    // About 16 KiB a line, so a burst of 16 lines is roughly 256 KiB, a quarter of the output
    // limit. The loop's cap of 8192 lines, about 128 MiB, ends the test if the sleeper is never
    // dropped.
    const QByteArray line = "{\"event\":\"x\",\"text\":\"" + QByteArray(16 * 1024, 'x') + "\"}\n";
    int sent = 0;
    // Kernel buffers take a few megabytes before the sleeper's output waits in the server;
    // the reader keeps up, reading each burst before the next.
    while (server->clientCount() == 2 && sent < 8192) {
        for (int i = 0; i < 16; ++i, ++sent)
            server->broadcast(line);
        // One answer from the ping plus each line so far. Waiting here keeps the reader's own
        // output below the limit, and it also runs the event loop in which the server writes and
        // drops clients.
        ASSERT_TRUE(waitUntil([&] { return reader.received.size() == sent + 1; })) << sent;
    }
    // The one left has to be the reader, which the ping on the next line confirms.
    EXPECT_EQ(server->clientCount(), 1) << sent << " lines broadcast";
    EXPECT_TRUE(reader.ping());
}

TEST_F(Bridge, PlacesComeBackAndHalfOpenSocketsKeepNoClientOut)
{
    BridgeServer::Options options;
    options.maxClients = 2;
    options.maxHandshakes = 4;
    options.handshakeTimeout = std::chrono::milliseconds(300);
    start(options);
    // Many more clients than places, one after the other, with and without the token.
    for (int i = 0; i < 6; ++i) {
        Client wrong(urlWithToken(QStringLiteral("0")));
        EXPECT_FALSE(wrong.ping()) << i;
        Client right(urlWithToken(token()));
        EXPECT_TRUE(right.ping()) << i;
        right.socket().close();
        ASSERT_TRUE(waitUntil([&] { return server->clientCount() == 0; })) << i;
    }

    // More sockets that never send a byte than handshakes may wait: a client still gets in,
    // and the silent ones are cut off, the oldest at once, the others when their time is up.
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    // Six silent sockets against four handshakes. waitForConnected needs only the system to accept
    // the connection; the server gets to them when the event loop runs, which happens while the
    // next client connects.
    for (int i = 0; i < 6; ++i) {
        silent.push_back(std::make_unique<QTcpSocket>());
        silent.back()->connectToHost(QHostAddress::LocalHost, server->port());
        ASSERT_TRUE(silent.back()->waitForConnected(kWaitMs));
    }
    Client client(urlWithToken(token()));
    EXPECT_TRUE(client.ping());
    // The sockets notice that they were cut off only while the event loop runs, so their states
    // are polled in a wait that lasts well beyond the 300 ms timeout.
    EXPECT_TRUE(waitUntil([&] {
        return std::all_of(silent.begin(), silent.end(), [](const std::unique_ptr<QTcpSocket> &socket) {
            return socket->state() == QAbstractSocket::UnconnectedState;
        });
    }));
    EXPECT_EQ(server->clientCount(), 1);
    // The second ping shows that the handshake timeout no longer applies to a client that has been
    // admitted.
    EXPECT_TRUE(client.ping());
}

TEST_F(Bridge, KeepsACommentsTextExactly)
{
    start();
    Client client(urlWithToken(token()));
    ASSERT_TRUE(client.ping());
    // U+FEFF is also the byte order mark, which text decoders may strip. It stands at the start
    // and the end of the text, once as raw UTF-8 and, in the second comment, as a JSON escape.
    const QString text = QStringLiteral("\uFEFFhello \uFEFF");
    client.send(R"({"comment": {"no": 1, "text": ")" + text.toUtf8() + R"("}})");
    client.send(R"({"comment": {"no": 2, "text": "\ufeffescaped"}})");
    ASSERT_TRUE(client.waitForAnswers(3));
    // The ping's start is events[0], so the two comments are at 1 and 2.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(std::get<CommentArrived>(events[1]).comment.comment, text);
    EXPECT_EQ(std::get<CommentArrived>(events[2]).comment.comment, QStringLiteral("\uFEFFescaped"));
}

TEST_F(Bridge, AStartEndsTheProgramBeforeItForThePlugins)
{
    TemporaryProfile profile;
    ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    session::HostServices shared;
    shared.clock = clock;
    shared.defaults = std::make_shared<UserDefaults>();
    shared.application = std::make_shared<ApplicationObject>(clock);
    shared.transcript = std::make_shared<Transcript>(clock, nullptr);
    shared.nullAudio = true;
    PluginHost host(shared.servicesFor(true), shared.transcript);
    host.load({ pluginFolderWith(profile.root(), { QStringLiteral("Notification") }) });
    ASSERT_EQ(host.plugins().size(), 1u);
    for (const char *key : { "NotifyBannerRemain3minAtOwner", "NotifyBannerRemain1minAtOwner" })
        shared.defaults->setObject(true, QLatin1String(key));
    start();
    // Each event now goes to the plug-in host as well, and the transcript listener set next sends
    // what the plug-ins write back to the client.
    onDeliver = [&host](const ViewerEvent &event) { host.deliver(event); };
    const int listener = shared.transcript->addListener([this](const QByteArray &line) { server->broadcast(line); });

    // Program A ends in ten minutes; B, on the air before A's three-minute mark, in two.
    const std::int64_t now = clock->nowNanos() / kNanosPerSecond;
    Client client(urlWithToken(token()));
    client.send(QStringLiteral(R"({"start": {"owner": true, "program": {"title": "A", "endTime": %1}}})")
                    .arg(now + 600)
                    .toUtf8());
    client.send(QStringLiteral(R"({"start": {"owner": true, "program": {"title": "B", "endTime": %1}}})")
                    .arg(now + 120)
                    .toUtf8());
    // Both starts must be delivered before the clock moves; otherwise the jump could pass the
    // marks while no program is on the air.
    ASSERT_TRUE(client.waitForAnswers(2));
    // The jump passes B's one-minute mark at now + 60 and the marks A would have had at now + 420
    // and now + 540. B's three-minute mark lies before its start, as it has only two minutes left.
    clock->advanceTo((now + 600) * kNanosPerSecond);
    ASSERT_TRUE(waitUntil([&] {
        return client.received.filter(QStringLiteral("\"title\":\"B\",\"description\":\"1 minute left\"")).size() == 1;
    })) << client.received.join('\n').toStdString();
    client.send(R"({"disconnect": {}})");
    // Messages arrive in order, so with the third answer in hand a notice for A sent earlier would
    // already have been received. Checking for its absence before that could pass too soon.
    ASSERT_TRUE(client.waitForAnswers(3));
    EXPECT_TRUE(client.received.filter(QStringLiteral("\"title\":\"A\"")).isEmpty())
        << client.received.join('\n').toStdString();
    shared.transcript->removeListener(listener);
}

TEST_F(Bridge, AsTheWindowsSourceHandsEventsOnUntilItStops)
{
    auto transcript = std::make_shared<Transcript>(clock, nullptr);
    BridgeSource source(clock, transcript, {});
    std::vector<ViewerEvent> taken;
    QString error;
    ASSERT_TRUE(source.start([&taken](ViewerEvent event) { taken.push_back(std::move(event)); }, &error))
        << error.toStdString();
    const quint16 port = quint16(source.url().port());
    EXPECT_EQ(source.description(), QStringLiteral("bridge on 127.0.0.1:%1").arg(port));

    // The source's URL is used as it stands and is enough to be admitted, so it carries the token.
    Client client(source.url());
    client.send(R"({"start": {"program": {"title": "T"}}})");
    client.send(R"({"comment": {"no": 1, "history": true}})");
    ASSERT_TRUE(client.waitForAnswers(2));
    transcript->event(QStringLiteral("Rejoinly"), QStringLiteral("postOwnerComment"), {});
    // Two answers and the transcript line. No listener is added in this test: the source itself
    // passes the transcript on to its clients.
    ASSERT_TRUE(waitUntil([&] { return client.received.size() == 3; }));
    EXPECT_TRUE(client.received.last().contains(QLatin1String("\"event\":\"postOwnerComment\"")));
    ASSERT_EQ(taken.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<CommentArrived>(taken[1]));
    EXPECT_TRUE(std::get<CommentArrived>(taken[1]).history);

    BridgeServer::Options samePort;
    samePort.port = port;
    // The first source still holds the port, so the second can't listen. start then returns false
    // and puts the reason, with address and port, in error.
    BridgeSource second(clock, transcript, samePort);
    EXPECT_FALSE(second.start([](ViewerEvent) {}, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot listen on 127.0.0.1 port %1: ").arg(port)))
        << error.toStdString();

    source.stop();
    // Stopping the source also closes the clients already connected, not just the port.
    ASSERT_TRUE(waitUntil([&] { return client.closed; }));
    // An event written after stop must do no harm: the transcript outlives the bridge and other
    // parts may go on writing to it. The source then has no URL, and nothing more reaches taken.
    transcript->event(QStringLiteral("Rejoinly"), QStringLiteral("postOwnerComment"), {});
    EXPECT_TRUE(source.url().isEmpty());
    EXPECT_EQ(taken.size(), 2u);
}

} // namespace
