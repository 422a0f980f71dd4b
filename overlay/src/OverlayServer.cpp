/*
 * Serves a fixed set of files over HTTP on the loopback address and pushes comments to the pages
 * that connect back by WebSocket. A connection goes from acceptTcp() to readRequest(), which
 * either answers and closes it or hands it to openWebSocket(). An accepted page is listed at once
 * but gets nothing until its hello, which brings it up to date from the feed; after that, the
 * publish calls reach it. The pages, the feed and the gathered frames are shared without a lock,
 * so every call belongs on the server's own thread.
 */
#include "OverlayServer.h"

#include "platform/net/WebSocketConnection.h"

#include <varnhold/foundation/JsonText.h>
#include <varnhold/net/LoopbackAccess.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <utility>

namespace varnhold {
namespace {

// Limits how much readRequest() looks at, and is passed on as the WebSocket layer's limit for the
// handshake.
constexpr qsizetype kMaxRequestHead = 8 * 1024;
// A connection that has not sent a whole request by then is closed.
constexpr int kRequestTimeoutMs = 10'000;
// Counts every accepted socket that still exists: pages, requests still coming in and answers
// still going out.
constexpr int kMaxOpenSockets = 32;
// Bytes one page may leave unwritten, 8,388,608, before it is dropped; otherwise a page that stops
// reading would make the queue grow without end.
constexpr qint64 kMaxPendingOutput = 8 * 1024 * 1024;
// The page sends one small hello.
constexpr qint64 kMaxIncomingMessage = 4 * 1024;
const QString kSocketPath = QStringLiteral("/overlay/socket");

// `headBytes` includes the blank line that ends the head, so reading that many bytes from the
// socket leaves just what follows it.
struct Request {
    QByteArray method;
    QByteArray target;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    qsizetype headBytes = 0;
};

// The request's head once it is all there; nullopt while it is not (or is malformed:
// `malformed` says which).
std::optional<Request> parseHead(const QByteArray &data, bool *malformed)
{
    *malformed = false;
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    // Splitting at the line feed leaves a carriage return on each line, which the trimming below
    // removes. "GET /overlay/ HTTP/1.1" must then give exactly three parts.
    const QList<QByteArray> lines = data.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() != 3 || !first[2].startsWith("HTTP/1.")) {
        *malformed = true;
        return std::nullopt;
    }
    Request request { first[0], first[1], {}, end + 4 };
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // A colon in first place would mean an empty name, so it is refused like a missing one.
        if (colon <= 0) {
            *malformed = true;
            return std::nullopt;
        }
        request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    return request;
}

QByteArray statusLine(int status, const QByteArray &reason)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
}

} // namespace

OverlayServer::OverlayServer(Files files, StatusListener status, QObject *parent)
    : QObject(parent)
    , m_files(std::move(files))
    , m_status(std::move(status))
    , m_tcp(this) // a child, so that it moves to the server's thread with it
{
    connect(&m_tcp, &QTcpServer::newConnection, this, &OverlayServer::acceptTcp);
}

// Done here while the members are still whole, since closing sockets can call back into this
// object.
OverlayServer::~OverlayServer()
{
    closeAll();
}

// Calling it again with the same values keeps the connected pages. The comparison uses the port
// asked for, not the one obtained: with port 0 the two differ, and each call would restart the
// server. After a failed listen nothing is listening, so the same values are tried again.
void OverlayServer::serve(quint16 port, const QByteArray &token)
{
    if (m_tcp.isListening() && m_requestedPort == port && token == m_token)
        return;
    // The pages let in with the old token go before the new one takes effect.
    closeAll();
    m_token = token;
    m_requestedPort = port;
    if (!m_tcp.listen(QHostAddress::LocalHost, port)) {
        const QString error = m_tcp.errorString();
        if (m_status)
            m_status(std::nullopt, error);
        return;
    }
    // Reports the port really obtained, which matters when 0 was asked for.
    if (m_status)
        m_status(m_tcp.serverPort(), QString());
}

void OverlayServer::stop()
{
    const bool was = m_tcp.isListening();
    closeAll();
    m_requestedPort.reset();
    // Neither port nor error means a plain stop. It is told only if the server was listening, so
    // an earlier listen error is not overwritten.
    if (was && m_status)
        m_status(std::nullopt, QString());
}

void OverlayServer::closeAll()
{
    m_tcp.close();
    // The list is emptied first: a signal raised by a delete then finds no page to erase while the
    // loop runs.
    const std::vector<Page> pages = std::exchange(m_pages, {});
    for (const Page &page : pages)
        delete page.socket; // and its TCP socket, at once
}

bool OverlayServer::isOwnHost(const QByteArray &host) const
{
    const QByteArray port = ':' + QByteArray::number(m_tcp.serverPort());
    return host == "127.0.0.1" + port || host.toLower() == "localhost" + port;
}

bool OverlayServer::isOwnOrigin(const QString &origin) const
{
    // Browsers send the Origin with every WebSocket handshake: one without is no page of ours.
    const QString port = QStringLiteral(":%1").arg(m_tcp.serverPort());
    return origin == QLatin1String("http://127.0.0.1") + port
        || origin.compare(QLatin1String("http://localhost") + port, Qt::CaseInsensitive) == 0;
}

void OverlayServer::acceptTcp()
{
    while (QTcpSocket *socket = m_tcp.nextPendingConnection()) {
        if (!loopback::isLoopbackPeer(socket->peerAddress()) || m_openSockets >= kMaxOpenSockets) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Each comment is a small frame that should leave at once, not wait for the next.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        ++m_openSockets;
        // Tied to the socket's destruction, so the count falls once however the socket ends,
        // including after its hand-over to a WebSocket connection.
        connect(socket, &QObject::destroyed, this, [this] { --m_openSockets; });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
        // With the socket as context, the timer lapses if the socket is deleted first. A page's
        // socket outlives the ten seconds by design, hence the property.
        QTimer::singleShot(kRequestTimeoutMs, socket, [socket] {
            if (socket->property("overlayHandedOver").toBool())
                return;
            socket->abort();
            socket->deleteLater();
        });
        // These bytes may have arrived before readyRead was connected, and no further signal need
        // follow.
        if (socket->bytesAvailable() > 0)
            readRequest(socket);
    }
}

void OverlayServer::readRequest(QTcpSocket *socket)
{
    // Peeking leaves the bytes in place: an incomplete head is parsed again from its start when
    // more arrives, and a handshake is still whole for the WebSocket layer.
    const QByteArray data = socket->peek(kMaxRequestHead);
    bool malformed = false;
    const std::optional<Request> request = parseHead(data, &malformed);
    if (!request) {
        // A full 8,192 bytes without the blank line can never become a complete head, so it is
        // refused; anything shorter waits for more.
        if (malformed || data.size() >= kMaxRequestHead)
            answer(socket, 400, "Bad Request");
        return;
    }
    if (request->method != "GET" && request->method != "HEAD")
        return answer(socket, 405, "Method Not Allowed");
    if (!isOwnHost(request->headers.value("host")))
        return answer(socket, 403, "Forbidden");
    const QUrl url(QString::fromLatin1(request->target));
    const QString path = url.path();

    if (request->headers.value("upgrade").toLower() == "websocket") {
        const QString token = QUrlQuery(url).queryItemValue(QStringLiteral("token"));
        if (path != kSocketPath)
            return answer(socket, 404, "Not Found");
        // Both are needed: the origin shows that the page came from this server, the token that it
        // was opened with the right address.
        if (!isOwnOrigin(QString::fromLatin1(request->headers.value("origin")))
            || !loopback::tokensEqual(token.toLatin1(), m_token))
            return answer(socket, 403, "Forbidden");
        openWebSocket(socket);
        return;
    }

    // Only plain requests are taken out of the socket; the branch above leaves the handshake
    // unread.
    socket->read(request->headBytes);
    const bool head = request->method == "HEAD";
    if (path == QLatin1String("/overlay")) // relative URLs of the page need the slash
        return answer(socket, 301, "Moved Permanently", nullptr, head,
                      "/overlay/" + (url.hasQuery() ? '?' + url.query(QUrl::FullyEncoded).toLatin1() : QByteArray()));
    // "/overlay/" has nine characters, so "/overlay/page.js" looks up "page.js". The name is only
    // a key into the files held in memory, never a path on disk.
    QString name = path.startsWith(QLatin1String("/overlay/")) ? path.mid(9) : QString();
    if (name.isEmpty() && path == QLatin1String("/overlay/"))
        name = QStringLiteral("overlay.html");
    const auto it = m_files.constFind(name);
    if (it == m_files.constEnd())
        return answer(socket, 404, "Not Found", nullptr, head);
    answer(socket, 200, "OK", &*it, head);
}

void OverlayServer::answer(QTcpSocket *socket, int status, const QByteArray &reason, const File *file, bool headOnly,
                           const QByteArray &location)
{
    const QByteArray body = file ? file->bytes : reason + '\n';
    const QByteArray ownPort = QByteArray::number(m_tcp.serverPort());
    QByteArray head = statusLine(status, reason);
    head += "Content-Type: " + (file ? file->contentType : QByteArray("text/plain; charset=utf-8")) + "\r\n";
    // A HEAD request gets the length of the body it does not receive, as HTTP asks.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\n";
    head += "X-Content-Type-Options: nosniff\r\n";
    // The token is in the page's address: it must not leave with a referrer.
    head += "Referrer-Policy: no-referrer\r\n";
    head += "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; connect-src "
            "ws://127.0.0.1:"
        + ownPort + " ws://localhost:" + ownPort + "; base-uri 'none'; form-action 'none'\r\n";
    if (!location.isEmpty())
        head += "Location: " + location + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    if (!headOnly)
        socket->write(body);
    // Closes only after the queued bytes are written; the disconnected signal then deletes the
    // socket.
    socket->disconnectFromHost();
}

void OverlayServer::openWebSocket(QTcpSocket *socket)
{
    // The WebSocket layer reads the handshake itself: it is still in the socket.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    // Left connected, these would parse WebSocket frames as HTTP requests and delete a socket that
    // the connection still uses.
    disconnect(socket, &QTcpSocket::disconnected, socket, nullptr); // the connection owns it now
    socket->setProperty("overlayHandedOver", true);
    WebSocketConnection::Limits limits;
    limits.maxRequestBytes = kMaxRequestHead;
    limits.maxMessageBytes = kMaxIncomingMessage;
    auto *connection = new WebSocketConnection(socket, limits, this);
    connect(connection, &WebSocketConnection::requested, this, [this, connection] {
        // Checked on the same bytes before the hand-over; said once more where it counts.
        const WebSocketConnection::Request &request = connection->request();
        if (request.url.path() != kSocketPath || !isOwnOrigin(request.origin))
            return connection->refuse(403, "Forbidden");
        connection->accept();
        // Listed with `ready` unset: comments pass it by until its hello says what it already
        // shows. Adding may move the list, so a pointer from findPage() must not be kept across
        // it.
        m_pages.push_back({ connection });
    });
    connect(connection, &WebSocketConnection::textMessageReceived, this,
            [this, connection](const QString &message) { hello(connection, message); });
    connect(connection, &WebSocketConnection::bytesWritten, this, [this, connection](qint64 bytes) {
        // Held at zero, so that a report of more bytes than were counted leaves no credit: 100
        // pending and 150 written gives 0, not -50.
        if (Page *page = findPage(connection))
            page->pendingOutput = std::max<qint64>(0, page->pendingOutput - bytes);
    });
    connect(connection, &WebSocketConnection::disconnected, this, [this, connection] {
        forgetPage(connection);
        connection->deleteLater();
    });
}

OverlayServer::Page *OverlayServer::findPage(const WebSocketConnection *socket)
{
    const auto it
        = std::find_if(m_pages.begin(), m_pages.end(), [socket](const Page &page) { return page.socket == socket; });
    return it == m_pages.end() ? nullptr : &*it;
}

void OverlayServer::forgetPage(const WebSocketConnection *socket)
{
    std::erase_if(m_pages, [socket](const Page &page) { return page.socket == socket; });
}

// Forgotten first, so nothing more is sent to it. Deletion waits for the event loop because a drop
// can happen inside a signal of this very socket, as when hello() sends the backlog.
void OverlayServer::drop(WebSocketConnection *socket)
{
    forgetPage(socket);
    socket->abort();
    socket->deleteLater();
}

void OverlayServer::hello(WebSocketConnection *socket, const QString &message)
{
    Page *page = findPage(socket);
    // Only the first hello counts; a second would send the backlog again.
    if (!page || page->ready)
        return;
    const QJsonObject hello = QJsonDocument::fromJson(message.toUtf8()).object();
    if (hello.value(QStringLiteral("type")).toString() != QLatin1String("hello"))
        return;
    std::optional<QString> shows;
    if (hello.value(QStringLiteral("program")).isString())
        shows = hello.value(QStringLiteral("program")).toString();
    // A missing number reads as 0, which asks for the whole backlog. With comments 1 to 50 kept, a
    // page showing this program up to 47 gets 48, 49 and 50, and one showing another program gets
    // all 50.
    const qint64 after = truncatedInt64(hello.value(QStringLiteral("after")).toDouble());
    // `page` is not used below this: a send may drop the page and leave the pointer dangling.
    // Later sends look it up again and do nothing once it is gone.
    page->ready = true;
    if (!m_look.isEmpty())
        send(socket, m_look);
    if (!m_feed.program().isEmpty())
        send(socket, programMessage(m_feed.program()));
    for (const OverlayFeed::Entry *entry : m_feed.missedBy(shows, after))
        send(socket, entry->message);
}

QByteArray OverlayServer::programMessage(const QString &program)
{
    QByteArray out = "{\"program\":";
    appendJsonString(out, program);
    out += ",\"type\":\"program\"}";
    return out;
}

// The feed says whether the program is new, so repeated calls, one per comment, announce it once.
void OverlayServer::startProgram(const QString &program)
{
    if (m_feed.startProgram(program))
        sendToPages(programMessage(program));
}

void OverlayServer::publish(const QString &program, qint64 seq, QByteArray message)
{
    // Must come before the append, which would start the program in the feed silently: the pages
    // would then never be told of it.
    startProgram(program);
    sendToPages(m_feed.append(program, seq, std::move(message)));
}

void OverlayServer::publish(const OverlayBatch &batch)
{
    // The batch's messages go to every page as one piece, framed once: a socket write and a
    // wake-up of the page for the batch, not for each comment. (No page, no frames.)
    listReadyPages();
    // While set, sendToPages() adds frames to m_wire instead of sending. A new program with three
    // comments and two pages makes four frames and two sends, not eight.
    m_gathering = !m_readyPages.empty();
    batch.forEach([this](const QString &program, qint64 seq, const OverlayComment *comment) {
        startProgram(program);
        if (!comment)
            return;
        // Refers to a slot of the feed that a later add may reuse or move, so it is filled and
        // passed on before the next comment.
        QByteArray &message = m_feed.add(program, seq);
        writeOverlayCommentMessage(message, program, seq, *comment);
        sendToPages(message);
    });
    m_gathering = false;
    // Empty when no page is ready or the batch brought nothing to tell.
    if (m_wire.isEmpty())
        return;
    // Gathering sent nothing, so the pages listed above are the ones to send to.
    for (WebSocketConnection *socket : m_readyPages) {
        // Looked up again by pointer value alone, so a page that has gone meanwhile is skipped
        // without touching its socket.
        if (Page *page = findPage(socket); page && addPending(*page, socket->sendFrames(m_wire)))
            drop(socket);
    }
    m_wire.clear(); // the sockets keep what they were given
}

void OverlayServer::setLook(const QByteArray &look)
{
    if (look == m_look)
        return;
    // Kept even with no page connected, since hello() sends it first to each newcomer.
    m_look = look;
    sendToPages(m_look);
}

int OverlayServer::pageCount() const
{
    return int(std::count_if(m_pages.begin(), m_pages.end(), [](const Page &page) { return page.ready; }));
}

void OverlayServer::listReadyPages()
{
    // Sending may drop a page that fell behind: the ready ones are listed first.
    m_readyPages.clear();
    for (const Page &page : m_pages)
        if (page.ready)
            m_readyPages.push_back(page.socket);
}

void OverlayServer::sendToPages(QByteArrayView utf8)
{
    if (m_gathering) {
        // All ready pages get the same bytes, so one framing serves them all.
        WebSocketConnection::appendTextFrame(m_wire, utf8);
        return;
    }
    listReadyPages();
    for (WebSocketConnection *socket : m_readyPages)
        send(socket, utf8);
}

// Counts first, then tests: exactly 8 MiB pending is still allowed, one byte more is not. The
// bytesWritten handler takes off what has left.
bool OverlayServer::addPending(Page &page, qint64 bytes)
{
    page.pendingOutput += bytes;
    return page.pendingOutput > kMaxPendingOutput;
}

void OverlayServer::send(WebSocketConnection *socket, QByteArrayView utf8)
{
    // For a page no longer listed the test stops before the socket is used, so callers may go on
    // sending after a drop.
    if (Page *page = findPage(socket); page && addPending(*page, socket->sendUtf8Text(utf8)))
        drop(socket);
}

} // namespace varnhold
