// The live bridge as a comment source meets it: one comment sent, its {"done"} awaited,
// the next sent (the transcript lines in between read and passed over), against a bare
// WebSocket echo server (Python's websockets) answering the same client in the same run:
//   BM_BridgeRoundTrip/audio:0|1   `varnhold listen` with every built plug-in, --audio
//                                  null (0) or the real backend (1, skipped without a
//                                  sound server); "ratio" = the bridge's comments/s over
//                                  the echo server's (target at least 0.5)
// Rounds of each take turns, so a busy machine slows both alike. The client is a plain
// blocking socket of the bench's own, the same for both servers.

#include "BuiltPlugins.h"
#include "Median.h"
#include "TemporaryProfile.h"

#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace varnhold;

// An echo server on a free port of the loopback that prints the port, then echoes every
// message back on the connection it came on.
const char *const kEchoServer = R"(
import asyncio, sys
import websockets
async def echo(ws, path=None):
    async for message in ws:
        await ws.send(message)
async def main():
    async with websockets.serve(echo, "127.0.0.1", 0, compression=None) as server:
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.Future()
asyncio.run(main())
)";

// A blocking WebSocket client for one exchange at a time. open() must succeed before send() and
// receive(); whatever a read brings beyond the current message stays in m_in for the next
// receive(). The descriptor belongs to the object, also after a failed open().
class Client {
public:
    ~Client()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool open(quint16 port, const QByteArray &target)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return false;
        // Without this the kernel may hold a small frame back until earlier data is acknowledged,
        // and the round trip would measure that wait.
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const QByteArray request = "GET " + target
            + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        if (!writeAll(request))
            return false;
        while (!m_in.contains("\r\n\r\n")) {
            if (!fill())
                return false;
        }
        // The read that brought the end of the headers may have brought the first frames too, so
        // only the headers are removed and receive() finds the rest.
        const qsizetype end = m_in.indexOf("\r\n\r\n") + 4;
        const bool upgraded = m_in.startsWith("HTTP/1.1 101");
        m_in.remove(0, end);
        return upgraded;
    }
    // Sends `text` as a single masked text frame. The length goes into the second byte below 126,
    // otherwise into two more bytes, high byte first: 300 becomes 126, 0x01, 0x2c. That form holds
    // at most 65535 bytes, which is the limit for a message here.
    bool send(const QByteArray &text)
    {
        QByteArray frame;
        frame += char(0x81);
        if (text.size() < 126) {
            frame += char(0x80 | text.size());
        } else {
            frame += char(0x80 | 126);
            frame += char(text.size() >> 8);
            frame += char(text.size() & 0xff);
        }
        // The key travels in the frame and the server undoes the XOR with it, so a constant one
        // works for every message.
        const char key[4] = { 0x12, 0x34, 0x56, 0x78 };
        frame.append(key, 4);
        for (qsizetype i = 0; i < text.size(); ++i)
            frame += char(text[i] ^ key[i % 4]);
        return writeAll(frame);
    }
    // The next text message (server frames are unmasked and, here, never fragmented).
    std::optional<QByteArray> receive()
    {
        // Each turn either takes one whole frame off the front of m_in or reads more. A close
        // frame or a failed read ends it with nothing; frames that are neither text nor close are
        // dropped and the search goes on.
        for (;;) {
            if (m_in.size() >= 2) {
                qint64 length = quint8(m_in[1]) & 0x7f;
                qsizetype header = 2;
                if (length == 126 && m_in.size() >= 4) {
                    length = (qint64(quint8(m_in[2])) << 8) | quint8(m_in[3]);
                    header = 4;
                } else if (length == 127 && m_in.size() >= 10) {
                    length = 0;
                    for (int i = 2; i < 10; ++i)
                        length = (length << 8) | quint8(m_in[i]);
                    header = 10;
                } else if (length >= 126) {
                    // The extended length has not fully arrived: with 126 in the second byte and
                    // only three bytes buffered, the size is still unknown, so more must be read
                    // first.
                    header = -1;
                }
                // A frame is taken only when complete. With 126, 0x01, 0x2c the length is 300 and
                // the header 4, so nothing is removed before 304 bytes are there.
                if (header > 0 && m_in.size() >= header + length) {
                    const int opcode = m_in[0] & 0x0f;
                    QByteArray payload = m_in.mid(header, length);
                    m_in.remove(0, header + length);
                    if (opcode == 0x8)
                        return std::nullopt;
                    if (opcode == 0x1)
                        return payload;
                    continue;
                }
            }
            if (!fill())
                return std::nullopt;
        }
    }

private:
    // A write may accept only part of the bytes, so it goes on from `done` until all are out.
    bool writeAll(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }
    // Blocks until at least one byte arrives and appends it to m_in. False means an error or that
    // the server closed the connection.
    bool fill()
    {
        char buffer[65536];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        m_in.append(buffer, n);
        return true;
    }

    int m_fd = -1;
    QByteArray m_in;
};

// Comments come from 50 users in turn, user0 to user49. Number 51 is from user1 and has
// firstComment true, as have 1 and 101.
QByteArray comment(int no)
{
    return QStringLiteral("{\"comment\": {\"no\": %1, \"text\": \"コメント %1 です\", \"firstComment\": %2, "
                          "\"user\": {\"handlename\": \"user%3\", \"acquaintance\": 5}}}")
        .arg(no)
        .arg(no % 50 == 1 ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(no % 50)
        .toUtf8();
}

// The first line of the child's `stream` that matches, within 20 s.
std::optional<QString> awaitLine(QProcess &child, QProcess::ProcessChannel channel, const QRegularExpression &pattern)
{
    // canReadLine() and readLine() look at the current read channel only, so it is chosen before
    // the loop. `pattern` needs a capture group, since its first capture is what is returned.
    child.setReadChannel(channel);
    QByteArray seen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        // Waiting in steps of 200 ms lets the loop notice both the deadline and a child that has
        // exited.
        if (!child.canReadLine() && !child.waitForReadyRead(200)) {
            if (child.state() != QProcess::Running)
                return std::nullopt;
            continue;
        }
        while (child.canReadLine()) {
            const QString line = QString::fromUtf8(child.readLine());
            const auto match = pattern.match(line);
            if (match.hasMatch())
                return match.captured(1);
        }
    }
    return std::nullopt;
}

void BM_BridgeRoundTrip(benchmark::State &state)
{
    const bool realAudio = state.range(0) != 0;
    testkit::TemporaryProfile profile;
    QProcess bridge;
    bridge.setStandardOutputFile(QProcess::nullDevice());
    bridge.start(testkit::varnholdProgram(),
                 { QStringLiteral("listen"), QStringLiteral("--plugins"), testkit::builtPluginsFolder(),
                   QStringLiteral("--audio"), realAudio ? QStringLiteral("real") : QStringLiteral("null") });
    const auto url = awaitLine(bridge, QProcess::StandardError, QRegularExpression(QStringLiteral("(ws://\\S+)")));
    QProcess echo;
    // Python's own error messages reach the bench's standard error, which shows why the server did
    // not start.
    echo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    echo.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), QString::fromUtf8(kEchoServer) });
    const auto echoPort = awaitLine(echo, QProcess::StandardOutput, QRegularExpression(QStringLiteral("^(\\d+)")));
    const auto stop = [&] {
        bridge.kill();
        echo.kill();
        bridge.waitForFinished();
        echo.waitForFinished();
    };
    if (!url || !echoPort) {
        stop();
        state.SkipWithError(!url ? "varnhold listen did not start (no sound server for --audio real?)"
                                 : "the echo server did not start (python3-websockets)");
        return;
    }
    const QUrl bridgeUrl(*url);
    Client toBridge;
    Client toEcho;
    // The query of the printed address is passed on to the bridge; the path is always "/".
    if (!toBridge.open(quint16(bridgeUrl.port()), "/?" + bridgeUrl.query().toUtf8())
        || !toEcho.open(quint16(echoPort->toUInt()), "/")) {
        stop();
        state.SkipWithError("cannot open the WebSockets");
        return;
    }
    // Reads until the reply to `message` has come, so that no leftover "done" can be taken for the
    // answer to the next one. An error reply or a closed connection gives false.
    const auto answered = [&toBridge](const QByteArray &message) {
        if (!toBridge.send(message))
            return false;
        while (auto reply = toBridge.receive()) {
            if (reply->startsWith("{\"done\""))
                return true;
            if (reply->startsWith("{\"error\""))
                return false;
        }
        return false;
    };
    if (!answered(R"({"start": {"owner": false, "program": {"title": "bench"}}})")) {
        stop();
        state.SkipWithError("the bridge refused the start");
        return;
    }
    constexpr int kRound = 200;
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    double bridgeSeconds = 0;
    double echoSeconds = 0;
    int no = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kRound; ++i) {
            // `no` runs on across the rounds, so the bridge never gets the same number twice.
            if (!answered(comment(++no))) {
                stop();
                state.SkipWithError("the bridge did not answer a comment");
                return;
            }
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < kRound; ++i) {
            // Starts from the last number without advancing it: after the first round these are
            // 200 to 399, nearly the same sizes as the bridge got. A closed connection yields no
            // value, which differs from any message and so counts as a failure.
            const QByteArray message = comment(no + i);
            if (!toEcho.send(message) || toEcho.receive() != message) {
                stop();
                state.SkipWithError("the echo server did not answer");
                return;
            }
        }
        const auto t2 = Clock::now();
        const double b = std::chrono::duration<double>(t1 - t0).count();
        const double e = std::chrono::duration<double>(t2 - t1).count();
        bridgeSeconds += b;
        echoSeconds += e;
        // Both halves send kRound messages, so the ratio of rates is the inverse ratio of times:
        // 0.02 s for the echo and 0.04 s for the bridge give 0.5.
        ratios.push_back(e / b);
    }
    stop();
    state.counters["bridge/s"] = double(kRound) * double(state.iterations()) / bridgeSeconds;
    state.counters["echo/s"] = double(kRound) * double(state.iterations()) / echoSeconds;
    // The median over the rounds, so it need not equal the two rates above divided, which come
    // from the summed times.
    state.counters["ratio"] = median(ratios);
}
// Fifteen rounds for each audio setting, 3000 comments in all; the odd count gives the median a
// true middle value.
BENCHMARK(BM_BridgeRoundTrip)->ArgName("audio")->Arg(0)->Arg(1)->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
