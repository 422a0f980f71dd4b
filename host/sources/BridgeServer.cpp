/*
 * Accepts loopback WebSocket clients, queues their messages for the viewer and sends the answers
 * back. A new connection waits in m_unauthenticated until acceptWebSocket() either gives it an
 * entry in m_clients or turns it away. receive() parses and checks a message and puts it in
 * m_queue; pump() later takes it out, calls m_deliver and posts the "done" answer. Output to
 * clients goes through send(), which looks the socket up in m_clients first, so a client that has
 * left is passed over. The sockets are children of the server and delete themselves after
 * disconnecting, which is why longer-lived references to them are QPointers.
 */
#include "BridgeServer.h"

#include "BridgeMessage.h"

#include "platform/net/WebSocketConnection.h"

#include <varnhold/foundation/QueuedCall.h>
#include <varnhold/foundation/ThreadRole.h>
#include <varnhold/net/LoopbackAccess.h>
#include <varnhold/time/Clock.h>

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

namespace varnhold {
namespace {

// Gives the word sent back in the "done" answer, the same one the client used as the key of its
// message.
QString kindOf(const ViewerEvent &event)
{
    if (std::holds_alternative<ProgramStarted>(event))
        return QStringLiteral("start");
    if (std::holds_alternative<CommentArrived>(event))
        return QStringLiteral("comment");
    return QStringLiteral("disconnect");
}

QString reply(const char *key, const QString &value)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject { { QLatin1String(key), value } }).toJson(QJsonDocument::Compact));
}

} // namespace

BridgeServer::BridgeServer(std::shared_ptr<Clock> clock, Options options, Deliver deliver, QObject *parent)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_options(std::move(options))
    , m_deliver(std::move(deliver))
    , m_token(loopback::makeToken())
{
    connect(&m_tcp, &QTcpServer::newConnection, this, &BridgeServer::acceptTcp);
}

BridgeServer::~BridgeServer()
{
    // The lists are emptied before the sockets are deleted, so a disconnected signal raised by a
    // deletion finds no entry in m_clients and reports nothing.
    m_queue.clear();
    m_clients.clear();
    m_unauthenticated.clear();
    // The connections, handshakes included, go while this object is whole.
    for (auto *socket : findChildren<WebSocketConnection *>(Qt::FindDirectChildrenOnly))
        delete socket;
    m_tcp.close();
}

bool BridgeServer::listen(QString *error)
{
    if (m_tcp.listen(QHostAddress::LocalHost, m_options.port))
        return true;
    if (error)
        *error = m_tcp.errorString();
    return false;
}

// Asked of the listening socket because m_options.port may be 0, in which case the system picks
// the number. It is 0 until listen() has succeeded, so url() is of use only after that.
quint16 BridgeServer::port() const
{
    return m_tcp.serverPort();
}

QUrl BridgeServer::url() const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/?token=%2").arg(port()).arg(QLatin1String(m_token)));
}

bool BridgeServer::isAllowedPeer(const QHostAddress &address)
{
    return loopback::isLoopbackPeer(address);
}

bool BridgeServer::isAllowedOrigin(const QString &origin) const
{
    // Browsers send an Origin with every WebSocket handshake; other programs need not.
    return origin.isEmpty() || m_options.allowedOrigins.contains(origin, Qt::CaseInsensitive);
}

bool BridgeServer::tokensEqual(QByteArrayView given, QByteArrayView expected)
{
    return loopback::tokensEqual(given, expected);
}

void BridgeServer::acceptTcp()
{
    // One newConnection signal can stand for several waiting peers, so the loop runs until none is
    // left.
    while (QTcpSocket *tcp = m_tcp.nextPendingConnection()) {
        if (!isAllowedPeer(tcp->peerAddress())) {
            emit clientRefused(QStringLiteral("refused a client from %1: only the loopback may connect")
                                   .arg(tcp->peerAddress().toString()));
            tcp->abort();
            tcp->deleteLater();
            continue;
        }
        // Small answers go out at once, not after the peer's delayed acknowledgement.
        tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        WebSocketConnection::Limits limits;
        limits.maxMessageBytes = m_options.maxMessageBytes;
        auto *socket = new WebSocketConnection(tcp, limits, this);
        // deleteLater() puts off the deletion until control is back in the event loop, so the
        // other handlers of disconnected, connected later, still get a live socket.
        connect(socket, &WebSocketConnection::disconnected, socket, &QObject::deleteLater);
        connect(socket, &WebSocketConnection::requested, this, [this, socket] { acceptWebSocket(socket); });
        holdUnauthenticated(socket);
        // The socket is the timer's context object, so the call is dropped if the socket is
        // deleted first.
        QTimer::singleShot(m_options.handshakeTimeout, socket, [this, socket] {
            if (socket->state() != WebSocketConnection::State::Handshake)
                return; // past its handshake
            forgetHandshake(socket);
            emit clientRefused(
                QStringLiteral("dropped a client: no handshake within %1 ms").arg(m_options.handshakeTimeout.count()));
            socket->abort();
        });
    }
}

void BridgeServer::holdUnauthenticated(WebSocketConnection *socket)
{
    std::erase_if(m_unauthenticated, [](const QPointer<WebSocketConnection> &held) { return held.isNull(); });
    // Makes room for one more: with a bound of 16 and 16 held, the oldest goes and the new one is
    // the 16th again. The lower limit of 1 keeps the loop from calling front() on an empty deque
    // when maxHandshakes is 0 or less.
    while (qsizetype(m_unauthenticated.size()) >= std::max(1, m_options.maxHandshakes)) {
        QPointer<WebSocketConnection> oldest = m_unauthenticated.front();
        m_unauthenticated.pop_front();
        emit clientRefused(
            QStringLiteral("dropped a client: %1 connections wait for their handshake").arg(m_options.maxHandshakes));
        oldest->abort();
    }
    m_unauthenticated.push_back(socket);
}

void BridgeServer::forgetHandshake(const WebSocketConnection *socket)
{
    std::erase_if(m_unauthenticated,
                  [socket](const QPointer<WebSocketConnection> &held) { return !held || held == socket; });
}

void BridgeServer::acceptWebSocket(WebSocketConnection *socket)
{
    const QString origin = socket->request().origin;
    // The origin is checked before the token and is answered with a plain HTTP 403, so such a page
    // never gets an open WebSocket. The socket stays in m_unauthenticated and keeps counting
    // against that bound until it is gone.
    if (!isAllowedOrigin(origin)) {
        emit clientRefused(QStringLiteral("refused a page from %1 (see --allow-origin)").arg(origin));
        socket->refuse(403, "Forbidden");
        return;
    }
    forgetHandshake(socket);
    const QString token = QUrlQuery(socket->request().url).queryItemValue(QStringLiteral("token"));
    QString refusal;
    QString closing;
    if (!tokensEqual(token.toUtf8(), m_token)) {
        // The token a client sent is never echoed: it may be a near miss of the real one.
        if (token.isEmpty()) {
            refusal = QStringLiteral("refused a client that sent no token (it needs the whole URL printed above)");
            closing = QStringLiteral("no token: connect to the whole URL the bridge printed, with its ?token=");
        } else {
            refusal = QStringLiteral("refused a client with a wrong token (the bridge's token is in the URL printed "
                                     "above)");
            closing = QStringLiteral("wrong token: connect to the URL the bridge printed at start-up; its token "
                                     "changes at every start");
        }
    } else if (m_clients.size() >= m_options.maxClients) {
        refusal = QStringLiteral("refused a client: %1 are connected already").arg(m_options.maxClients);
        closing = QStringLiteral("too many clients");
    }
    // The handshake is completed even for a client that will be refused, because the reason in
    // `closing` can only be sent in a WebSocket close frame.
    socket->accept();
    if (!refusal.isEmpty()) {
        emit clientRefused(refusal);
        socket->close(WebSocketConnection::ClosePolicyViolated, closing);
        // Back among the held connections, so that a refused client slow to finish closing takes
        // no client's place and can be cut off when newer ones arrive.
        holdUnauthenticated(socket);
        return;
    }
    // The entry has to exist before any message is handled, since send() does nothing for a socket
    // without one.
    m_clients.insert(socket, {});
    connect(socket, &WebSocketConnection::textMessageReceived, this,
            [this, socket](const QString &message) { receive(socket, message); });
    connect(socket, &WebSocketConnection::binaryMessageReceived, this, [this, socket] {
        send(socket, reply("error", QStringLiteral("send JSON text messages, not binary ones")));
    });
    // Takes written bytes off what send() added. The floor of zero keeps bytes that were never
    // counted there from making the total negative and so loosening the limit.
    connect(socket, &WebSocketConnection::bytesWritten, this, [this, socket](qint64 bytes) {
        if (auto it = m_clients.find(socket); it != m_clients.end())
            it->pendingOutput = std::max<qint64>(0, it->pendingOutput - bytes);
    });
    connect(socket, &WebSocketConnection::disconnected, this, [this, socket] {
        // remove() is false for a client that drop() has already taken out, so that one is not
        // reported twice.
        if (m_clients.remove(socket) && socket->closeCode() == WebSocketConnection::CloseTooMuchData)
            emit clientRefused(
                QStringLiteral("dropped a client: a message over %1 bytes").arg(m_options.maxMessageBytes));
    });
}

void BridgeServer::receive(WebSocketConnection *socket, const QString &message)
{
    const QByteArray text = message.toUtf8();
    auto parsed = bridge::parseMessage(text, m_options.defaultOwner, m_clock->now());
    if (const auto *error = std::get_if<bridge::MessageError>(&parsed)) {
        send(socket, reply("error", error->reason));
        return;
    }
    ViewerEvent &event = std::get<ViewerEvent>(parsed);
    const bool starts = std::holds_alternative<ProgramStarted>(event);
    // m_connected follows the accepted messages, not the delivered ones, so a comment sent right
    // behind its start passes even while the start still waits in the queue.
    if (!starts && !m_connected) {
        send(socket, reply("error", QStringLiteral("no program is connected: send a start first")));
        return;
    }
    // Whichever limit is reached first counts. With the defaults, 128 messages of 64 KiB fill the
    // 8 MiB exactly, and the next one is refused long before 4096 messages wait.
    if (qsizetype(m_queue.size()) >= m_options.maxQueuedMessages
        || m_queuedBytes + text.size() > m_options.maxQueuedBytes) {
        send(socket,
             reply("error",
                   QStringLiteral("the viewer is busy: %1 messages wait; this one was dropped").arg(m_queue.size())));
        return;
    }
    // Set only once the message is sure of its place, so a start refused for a full queue leaves
    // the state as it was. A comment gets here only when connected and keeps it true.
    m_connected = starts || !std::holds_alternative<ProgramEnded>(event);
    // Taken before the event is moved into the queue.
    const QString kind = kindOf(event);
    m_queue.push_back({ std::move(event), kind, text.size(), socket });
    m_queuedBytes += text.size();
    // Posted rather than called, so receive() returns before any delivery starts. While pump()
    // runs its loop picks up the new item by itself, and a pump() that finds the queue empty does
    // nothing.
    if (!m_delivering)
        QMetaObject::invokeMethod(this, &BridgeServer::pump, Qt::QueuedConnection);
}

void BridgeServer::pump()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    // A delivery runs the main thread's events while it waits for the comment thread,
    // messages arriving meanwhile included: they wait for this loop.
    if (m_delivering)
        return;
    m_delivering = true;
    while (!m_queue.empty()) {
        // The item leaves the queue and the byte count before it is delivered, because receive()
        // may run during the delivery and add to both.
        Queued item = std::move(m_queue.front());
        m_queue.pop_front();
        m_queuedBytes -= item.bytes;
        if (m_deliver)
            m_deliver(item.event);
        // Queued behind the transcript lines the delivery wrote, which come the same way.
        QMetaObject::invokeMethod(
            this, [this, from = item.from, kind = item.kind] { send(from, reply("done", kind)); },
            Qt::QueuedConnection);
    }
    m_delivering = false;
}

void BridgeServer::broadcast(const QByteArray &line)
{
    QString text = QString::fromUtf8(line);
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    // From any thread: the lines of the comment thread and timers too.
    invokeQueued(this, [this, text] {
        // Works on a copy of the keys because send() can drop a client, which changes m_clients
        // during the loop.
        const QList<WebSocketConnection *> sockets = m_clients.keys();
        for (WebSocketConnection *socket : sockets)
            send(socket, text);
    });
}

void BridgeServer::send(WebSocketConnection *socket, const QString &text)
{
    // The pointer is only looked up here, not followed, so a null one from a QPointer whose client
    // has gone is simply not found.
    auto it = m_clients.find(socket);
    if (it == m_clients.end())
        return;
    it->pendingOutput += socket->sendText(text);
    // This has to stay the last step: drop() removes the entry, after which `it` must not be used.
    if (it->pendingOutput > m_options.maxPendingOutputBytes)
        drop(socket, QStringLiteral("it does not read what the bridge sends"));
}

void BridgeServer::drop(WebSocketConnection *socket, const QString &reason)
{
    emit clientRefused(QStringLiteral("dropped a client: %1").arg(reason));
    // The entry goes before the abort, so the handler of disconnected finds nothing to remove.
    m_clients.remove(socket);
    socket->abort();
}

} // namespace varnhold
