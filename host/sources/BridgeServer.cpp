#include "BridgeServer.h"

#include "BridgeMessage.h"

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
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <algorithm>

namespace varnhold {
namespace {

// A refused client that does not answer the closing handshake is cut off after this.
constexpr int kCloseGraceMs = 5000;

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
    , m_server(new QWebSocketServer(QStringLiteral("Varnhold"), QWebSocketServer::NonSecureMode, this))
{
    connect(&m_tcp, &QTcpServer::newConnection, this, &BridgeServer::acceptTcp);
    connect(m_server, &QWebSocketServer::newConnection, this, &BridgeServer::acceptWebSocket);
    connect(m_server, &QWebSocketServer::originAuthenticationRequired, this,
            [this](QWebSocketCorsAuthenticator *authenticator) {
                const bool allowed = isAllowedOrigin(authenticator->origin());
                authenticator->setAllowed(allowed);
                if (!allowed)
                    emit clientRefused(
                        QStringLiteral("refused a page from %1 (see --allow-origin)").arg(authenticator->origin()));
            });
}

BridgeServer::~BridgeServer()
{
    m_queue.clear();
    m_clients.clear();
    // The sockets, handshakes included, go with the server, while this object is whole.
    delete m_server;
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
    while (QTcpSocket *socket = m_tcp.nextPendingConnection()) {
        if (!isAllowedPeer(socket->peerAddress())) {
            emit clientRefused(QStringLiteral("refused a client from %1: only the loopback may connect")
                                   .arg(socket->peerAddress().toString()));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Small answers go out at once, not after the peer's delayed acknowledgement.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        holdUnauthenticated(socket);
        QTimer::singleShot(m_options.handshakeTimeout, this, [this, tcp = QPointer<QTcpSocket>(socket)] {
            const auto it = std::find(m_unauthenticated.begin(), m_unauthenticated.end(), tcp);
            if (!tcp || it == m_unauthenticated.end())
                return; // gone, or past its handshake
            m_unauthenticated.erase(it);
            emit clientRefused(
                QStringLiteral("dropped a client: no handshake within %1 ms").arg(m_options.handshakeTimeout.count()));
            tcp->abort();
            tcp->deleteLater();
        });
        m_server->handleConnection(socket);
    }
}

void BridgeServer::holdUnauthenticated(QObject *socket)
{
    std::erase_if(m_unauthenticated, [](const QPointer<QObject> &held) { return held.isNull(); });
    while (qsizetype(m_unauthenticated.size()) >= std::max(1, m_options.maxHandshakes)) {
        QPointer<QObject> oldest = m_unauthenticated.front();
        m_unauthenticated.pop_front();
        emit clientRefused(
            QStringLiteral("dropped a client: %1 connections wait for their handshake").arg(m_options.maxHandshakes));
        if (auto *webSocket = qobject_cast<QWebSocket *>(oldest))
            webSocket->abort();
        else if (auto *tcp = qobject_cast<QTcpSocket *>(oldest))
            tcp->abort();
        oldest->deleteLater();
    }
    m_unauthenticated.push_back(socket);
}

void BridgeServer::forgetHandshake(const QWebSocket *socket)
{
    // The WebSocket keeps the TCP socket it came on, with the same peer.
    std::erase_if(m_unauthenticated, [socket](const QPointer<QObject> &held) {
        const auto *tcp = qobject_cast<const QTcpSocket *>(held.data());
        return !held || (tcp && tcp->peerPort() == socket->peerPort() && tcp->peerAddress() == socket->peerAddress());
    });
}

void BridgeServer::acceptWebSocket()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        forgetHandshake(socket);
        socket->setMaxAllowedIncomingFrameSize(quint64(m_options.maxMessageBytes));
        socket->setMaxAllowedIncomingMessageSize(quint64(m_options.maxMessageBytes));
        const QString token = QUrlQuery(socket->requestUrl()).queryItemValue(QStringLiteral("token"));
        QString refusal;
        QString closing;
        if (!tokensEqual(token.toUtf8(), m_token)) {
            // The token a client sent is never echoed: it may be a near miss of the real one.
            if (token.isEmpty()) {
                refusal = QStringLiteral("refused a client that sent no token (it needs the whole URL printed above)");
                closing = QStringLiteral("no token: connect to the whole URL the bridge printed, with its ?token=");
            } else {
                refusal = QStringLiteral("refused a client with a wrong token (the bridge's token is in the URL "
                                         "printed above)");
                closing = QStringLiteral("wrong token: connect to the URL the bridge printed at start-up; its "
                                         "token changes at every start");
            }
        } else if (m_clients.size() >= m_options.maxClients) {
            refusal = QStringLiteral("refused a client: %1 are connected already").arg(m_options.maxClients);
            closing = QStringLiteral("too many clients");
        }
        if (!refusal.isEmpty()) {
            emit clientRefused(refusal);
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, closing);
            holdUnauthenticated(socket);
            QTimer::singleShot(kCloseGraceMs, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
            continue;
        }
        m_clients.insert(socket, {});
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString &message) { receive(socket, message); });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket] {
            send(socket, reply("error", QStringLiteral("send JSON text messages, not binary ones")));
        });
        connect(socket, &QWebSocket::bytesWritten, this, [this, socket](qint64 bytes) {
            if (auto it = m_clients.find(socket); it != m_clients.end())
                it->pendingOutput = std::max<qint64>(0, it->pendingOutput - bytes);
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            if (m_clients.remove(socket) && socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
                emit clientRefused(
                    QStringLiteral("dropped a client: a message over %1 bytes").arg(m_options.maxMessageBytes));
            socket->deleteLater();
        });
    }
}

void BridgeServer::receive(QWebSocket *socket, const QString &message)
{
    const QByteArray text = message.toUtf8();
    auto parsed = bridge::parseMessage(text, m_options.defaultOwner, m_clock->now());
    if (const auto *error = std::get_if<bridge::MessageError>(&parsed)) {
        send(socket, reply("error", error->reason));
        return;
    }
    ViewerEvent &event = std::get<ViewerEvent>(parsed);
    const bool starts = std::holds_alternative<ProgramStarted>(event);
    if (!starts && !m_connected) {
        send(socket, reply("error", QStringLiteral("no program is connected: send a start first")));
        return;
    }
    if (qsizetype(m_queue.size()) >= m_options.maxQueuedMessages
        || m_queuedBytes + text.size() > m_options.maxQueuedBytes) {
        send(socket,
             reply("error",
                   QStringLiteral("the viewer is busy: %1 messages wait; this one was dropped").arg(m_queue.size())));
        return;
    }
    m_connected = starts || !std::holds_alternative<ProgramEnded>(event);
    const QString kind = kindOf(event);
    m_queue.push_back({ std::move(event), kind, text.size(), socket });
    m_queuedBytes += text.size();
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
        const QList<QWebSocket *> sockets = m_clients.keys();
        for (QWebSocket *socket : sockets)
            send(socket, text);
    });
}

void BridgeServer::send(QWebSocket *socket, const QString &text)
{
    auto it = m_clients.find(socket);
    if (it == m_clients.end())
        return;
    it->pendingOutput += socket->sendTextMessage(text);
    if (it->pendingOutput > m_options.maxPendingOutputBytes)
        drop(socket, QStringLiteral("it does not read what the bridge sends"));
}

void BridgeServer::drop(QWebSocket *socket, const QString &reason)
{
    emit clientRefused(QStringLiteral("dropped a client: %1").arg(reason));
    m_clients.remove(socket);
    socket->abort();
    socket->deleteLater();
}

} // namespace varnhold
