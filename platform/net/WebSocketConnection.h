#pragma once
// The server side of one WebSocket connection (RFC 6455) on an accepted TCP socket, for the
// viewer's loopback servers. Our own rather than Qt's server: it sees every frame header, so
// a client's frame that breaks the protocol (unmasked, reserved bits or opcodes, a control
// frame too long or fragmented, a continuation of nothing) closes the connection with 1002,
// a text message that is not UTF-8 with 1007, a message over the size limit with 1009; and it
// handles every complete frame as soon as its bytes are in, with no wait of its own.
//
// The handshake: once the request's header is in, requested() is emitted; the owner looks at
// request() and calls accept() (or refuse() for an HTTP refusal). No extension or
// subprotocol is offered. After a close (sent or received) the connection waits for the
// peer's close and ends the TCP connection; a peer that does not answer is cut off after
// closeGrace.
//
// Threads: the socket's thread only.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>

class QTcpSocket;

namespace varnhold {

class WebSocketConnection : public QObject {
    Q_OBJECT
public:
    // Close codes of RFC 6455 section 7.4.1 that this side sends.
    enum CloseCode : quint16 {
        CloseNormal = 1000,
        CloseProtocolError = 1002,
        CloseBadData = 1007,
        ClosePolicyViolated = 1008,
        CloseTooMuchData = 1009,
    };
    struct Limits {
        qint64 maxRequestBytes = 16 * 1024; // the handshake's request header
        qint64 maxMessageBytes = 64 * 1024; // a message, its frames together
        std::chrono::milliseconds closeGrace { 5000 };
    };
    struct Request {
        QByteArray method;
        QUrl url; // path and query of the request target
        QString origin; // empty when the client sent none
    };
    enum class State { Handshake, Open, Closing, Closed };

    // Takes `socket` (made a child of this object).
    WebSocketConnection(QTcpSocket *socket, Limits limits, QObject *parent = nullptr);
    ~WebSocketConnection() override;

    State state() const { return m_state; }
    const Request &request() const { return m_request; }
    QTcpSocket *socket() const { return m_socket; }

    // Answers the handshake with 101 Switching Protocols.
    void accept();
    // Answers the handshake with an HTTP error (`status` such as 403) and ends the connection.
    void refuse(int status, const QByteArray &reason);
    // Queues one text message; returns the bytes handed to the socket (0 unless open).
    qint64 sendText(const QString &text);
    // The same for a text already in UTF-8 (the caller's word that it is valid).
    qint64 sendUtf8Text(QByteArrayView utf8);
    // Messages for several connections framed once: appendTextFrame adds one (UTF-8, as
    // above) to `wire`, sendFrames queues all of them on this connection.
    static void appendTextFrame(QByteArray &wire, QByteArrayView utf8);
    qint64 sendFrames(const QByteArray &wire);
    // Starts the closing handshake with `code` and `reason` (at most 123 bytes of UTF-8).
    void close(quint16 code, const QString &reason = {});
    // Ends the TCP connection at once.
    void abort();
    // The code this side sent, or else the one the peer sent (0: none).
    quint16 closeCode() const { return m_closeCode; }

signals:
    void requested();
    void textMessageReceived(const QString &message);
    void binaryMessageReceived(const QByteArray &message);
    void bytesWritten(qint64 bytes);
    // Once, when the TCP connection has ended (not emitted by the destructor).
    void disconnected();

private:
    void readHandshake();
    void readFrames();
    // False when the frame ended the connection's reading (a close, an error).
    bool handleFrame(int opcode, bool fin, QByteArray payload);
    void writeFrame(int opcode, QByteArrayView payload);
    void fail(quint16 code, const QString &reason);
    void finished();

    QTcpSocket *m_socket;
    Limits m_limits;
    State m_state = State::Handshake;
    Request m_request;
    QByteArray m_key;
    QByteArray m_in;
    // The message being put together from its frames.
    int m_messageOpcode = 0;
    QByteArray m_message;
    quint16 m_closeCode = 0;
    bool m_closeSent = false;
    bool m_ended = false;
    QTimer m_graceTimer;
};

} // namespace varnhold
