#pragma once
// The overlay's server on 127.0.0.1: the page's static files over HTTP and, on the same
// port (so the page's own origin), a WebSocket at /overlay/socket that pushes every
// comment of the program as it arrives.
//
// Who gets anything: peers on the loopback only; requests for this server's own host
// names (127.0.0.1:PORT, localhost:PORT), so that a page of another site cannot reach it
// under a name of its own; a socket only from a page of this origin and with the token
// (compared in constant time). Anything else is answered 403 before the socket opens.
//
// The page's socket says {"type":"hello","program":P,"after":N} when it opens: P and N are
// what it shows (null and 0 when nothing). It then gets the look, the current program and
// what it missed (OverlayFeed), and from then on every comment once, in order:
//   {"type":"look", ...}                      (OverlaySettings.h)
//   {"type":"program","program":P}            a new program: the page clears its screen
//   {"type":"comment","program":P,"seq":N,...}
// A page that does not read what it is sent (8 MB behind) is dropped; it comes back and
// asks for what it missed.
//
// Threads: the object lives on a thread of its own, with an event loop; call it there
// (invokeQueued from others). Its sockets never wait for the comment thread, nor it for them.

#include "OverlayFeed.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

#include <functional>
#include <optional>
#include <vector>

class QTcpSocket;

namespace varnhold {

class WebSocketConnection;

class OverlayServer : public QObject {
    Q_OBJECT
public:
    struct File {
        QByteArray bytes;
        QByteArray contentType;
    };
    // The page's files by name (overlay.html, overlay.css, overlay.js).
    using Files = QHash<QString, File>;
    // Told after every serve() and stop(): the port served, or none with the reason.
    using StatusListener = std::function<void(std::optional<quint16> port, const QString &error)>;

    explicit OverlayServer(Files files, StatusListener status = {}, QObject *parent = nullptr);
    ~OverlayServer() override;

    // Serves on `port` (0: a free one) with `token`; already serving so, nothing changes.
    void serve(quint16 port, const QByteArray &token);
    void stop();
    bool isServing() const { return m_tcp.isListening(); }
    quint16 port() const { return m_tcp.serverPort(); }

    void startProgram(const QString &program);
    // `message` in UTF-8.
    void publish(const QString &program, qint64 seq, QByteArray message);
    // The batch's program starts and comments, in order.
    void publish(const OverlayBatch &batch);
    void setLook(const QByteArray &look);

    int pageCount() const;
    const OverlayFeed &feed() const { return m_feed; }

    static QByteArray programMessage(const QString &program);

private:
    struct Page {
        WebSocketConnection *socket;
        bool ready = false; // said hello: gets comments
        qint64 pendingOutput = 0;
    };

    void acceptTcp();
    void readRequest(QTcpSocket *socket);
    void answer(QTcpSocket *socket, int status, const QByteArray &reason, const File *file = nullptr,
                bool headOnly = false, const QByteArray &location = {});
    void openWebSocket(QTcpSocket *socket);
    void hello(WebSocketConnection *socket, const QString &message);
    void send(WebSocketConnection *socket, QByteArrayView utf8);
    // To every ready page, or into m_wire while a batch is being gathered.
    void sendToPages(QByteArrayView utf8);
    void listReadyPages();
    // Counts `bytes` more waiting for `page`; true when it is too far behind to keep.
    static bool addPending(Page &page, qint64 bytes);
    void drop(WebSocketConnection *socket);
    bool isOwnHost(const QByteArray &host) const;
    bool isOwnOrigin(const QString &origin) const;
    void closeAll();

    Files m_files;
    StatusListener m_status;
    QByteArray m_token;
    std::optional<quint16> m_requestedPort;
    OverlayFeed m_feed;
    QByteArray m_look;
    int m_openSockets = 0;
    QTcpServer m_tcp;
    Page *findPage(const WebSocketConnection *socket);
    void forgetPage(const WebSocketConnection *socket);

    // A few at most (a browser source or two): a list is the quickest to go through.
    std::vector<Page> m_pages;
    std::vector<WebSocketConnection *> m_readyPages; // sendToPages' list, kept for its capacity
    bool m_gathering = false; // publish(batch) frames what it sends into m_wire
    QByteArray m_wire;
};

} // namespace varnhold
