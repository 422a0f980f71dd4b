#pragma once
// The live bridge: a WebSocket server on 127.0.0.1 through which a comment source (a
// browser extension, a script reading a service's API) drives the plug-ins on a live
// broadcast. A client sends JSON text messages (BridgeMessage.h) and receives every
// transcript line (broadcast()), and for each message either {"done": KIND} once the
// viewer has handled it or {"error": REASON} when it was refused.
//
// Who may talk to it: peers on the loopback only; no page of a browser unless its origin
// is one the user allowed (a client that sends no Origin header is not a browser page);
// and only with the token made at start-up, in the URL (url(): ws://127.0.0.1:PORT/?token=T).
// A client that breaks the rules (wrong token, a message over the size limit, more pending
// output than it reads, no handshake within its time) is dropped; the others and the
// connection to the program carry on. A client's place is given back when it goes.
// A message it cannot take (bad JSON, another kind of script line, a comment before any
// start) is only refused: the client stays.
//
// Accepted messages wait in a bounded queue and are handed to `deliver` one at a time, in
// order, on the thread of the server (the main thread), never re-entered. A message that
// finds the queue full is refused ("the viewer is busy") and the client keeps its socket.
//
// Threads: everything on the thread that owns the server, except broadcast().

#include "ViewerEvents.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

class QHostAddress;

namespace varnhold {

class Clock;
class WebSocketConnection;

class BridgeServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        quint16 port = 0; // 0: a free port
        // Origins (scheme://host[:port], compared exactly) whose pages may connect.
        QStringList allowedOrigins;
        bool defaultOwner = false; // the connection kind of a start that does not say
        qint64 maxMessageBytes = 64 * 1024;
        qsizetype maxQueuedMessages = 4096;
        qint64 maxQueuedBytes = 8 * 1024 * 1024;
        // Output a client has not read yet beyond this drops it.
        qint64 maxPendingOutputBytes = 8 * 1024 * 1024;
        int maxClients = 16; // clients past the token check at once
        // Connections that have not passed the token check yet (handshakes, refused clients
        // closing): beyond this the oldest is cut off, so a flood of them cannot keep a
        // client out; and a handshake not done in time is cut off too.
        int maxHandshakes = 16;
        std::chrono::milliseconds handshakeTimeout { 5000 };
    };
    using Deliver = std::function<void(const ViewerEvent &event)>;

    BridgeServer(std::shared_ptr<Clock> clock, Options options, Deliver deliver, QObject *parent = nullptr);
    ~BridgeServer() override;

    // Starts listening on 127.0.0.1; false with the reason in `error`.
    bool listen(QString *error);
    quint16 port() const;
    // ws://127.0.0.1:PORT/?token=TOKEN
    QUrl url() const;
    // Clients past the token check.
    int clientCount() const { return int(m_clients.size()); }
    // Accepted messages not handed to `deliver` yet.
    qsizetype waiting() const { return qsizetype(m_queue.size()); }

    // Sends one transcript line (a JSON object, line feed optional) to every client. Safe
    // from any thread: the line goes out on the server's thread, in the order given. A
    // transcript listener that calls it is removed before the server goes.
    void broadcast(const QByteArray &line);

    static bool isAllowedPeer(const QHostAddress &address);
    bool isAllowedOrigin(const QString &origin) const;
    // Compares in a time that does not depend on where the two differ.
    static bool tokensEqual(QByteArrayView given, QByteArrayView expected);

signals:
    // A client was refused or dropped (never says the token).
    void clientRefused(const QString &reason);

private:
    struct Client {
        qint64 pendingOutput = 0;
    };
    struct Queued {
        ViewerEvent event;
        QString kind;
        qint64 bytes;
        QPointer<WebSocketConnection> from;
    };

    void acceptTcp();
    // Keeps `socket` (in its handshake, or refused and closing) among the connections
    // without a client's place, cutting off the oldest beyond the bound.
    void holdUnauthenticated(WebSocketConnection *socket);
    void forgetHandshake(const WebSocketConnection *socket);
    void acceptWebSocket(WebSocketConnection *socket);
    void receive(WebSocketConnection *socket, const QString &message);
    void send(WebSocketConnection *socket, const QString &text);
    void drop(WebSocketConnection *socket, const QString &reason);
    void pump();

    std::shared_ptr<Clock> m_clock;
    Options m_options;
    Deliver m_deliver;
    QByteArray m_token;
    QTcpServer m_tcp;
    std::deque<QPointer<WebSocketConnection>> m_unauthenticated; // oldest first
    QHash<WebSocketConnection *, Client> m_clients;
    // The connection to the program as the accepted messages leave it.
    bool m_connected = false;
    std::deque<Queued> m_queue;
    qint64 m_queuedBytes = 0;
    bool m_delivering = false;
};

} // namespace varnhold
