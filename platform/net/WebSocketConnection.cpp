/*
 * Runs one WebSocket connection as a state machine over a socket's incoming bytes, which gather in
 * m_in. readHandshake() takes the request from them and leaves the answer to the owner; after
 * accept(), readFrames() cuts out and unmasks frames and handleFrame() joins them into messages or
 * answers control frames. Protocol errors go through fail() into the closing handshake, which
 * m_graceTimer bounds. The way to Closed is through finished(), which lets disconnected() out
 * once.
 */
#include "WebSocketConnection.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <QTcpSocket>

#include <algorithm>

namespace varnhold {
namespace {

constexpr char kAcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

enum Opcode { Continuation = 0x0, Text = 0x1, Binary = 0x2, Close = 0x8, Ping = 0x9, Pong = 0xa };

bool isUtf8(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of holding it for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString decoded = decoder.decode(bytes);
    return !decoder.hasError();
}

// Whether a comma-separated header value holds `token` (case-insensitive).
bool hasToken(QByteArrayView value, QByteArrayView token)
{
    // Browsers may send "keep-alive, Upgrade", so a comparison with the whole value would not do.
    for (QByteArrayView part : QByteArray(value.data(), value.size()).split(',')) {
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Codes a peer may send in a close frame (RFC 6455 section 7.4).
bool isValidCloseCode(quint16 code)
{
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1011) || (code >= 3000 && code <= 4999);
}

} // namespace

WebSocketConnection::WebSocketConnection(QTcpSocket *socket, Limits limits, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_limits(limits)
{
    m_socket->setParent(this);
    m_graceTimer.setSingleShot(true);
    connect(&m_graceTimer, &QTimer::timeout, this, &WebSocketConnection::abort);
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        if (m_state == State::Handshake)
            readHandshake();
        else
            readFrames();
    });
    connect(m_socket, &QTcpSocket::bytesWritten, this, &WebSocketConnection::bytesWritten);
    connect(m_socket, &QTcpSocket::disconnected, this, &WebSocketConnection::finished);
    // Bytes that arrived before the connection above raise no new readyRead. Queued, so that the
    // owner can connect to requested() once the constructor has returned.
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &WebSocketConnection::readHandshake, Qt::QueuedConnection);
}

WebSocketConnection::~WebSocketConnection()
{
    m_ended = true; // no signal from the socket's end while this object goes
    // The socket is deleted later, by QObject's destructor, when this class's members are already
    // gone; its signals must not reach them.
    m_socket->disconnect(this);
}

void WebSocketConnection::readHandshake()
{
    // A key already set means the request is parsed and awaits the owner's answer; further bytes
    // stay in the socket until then.
    if (m_state != State::Handshake || !m_key.isEmpty())
        return;
    // Reads at most one byte past the limit, enough to tell that a header is too long: with the
    // default, m_in stops at 16385 bytes.
    m_in += m_socket->read(m_limits.maxRequestBytes + 1 - m_in.size());
    const qsizetype end = m_in.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_in.size() > m_limits.maxRequestBytes)
            refuse(431, "Request Header Fields Too Large");
        return;
    }
    // Splitting at the line feed leaves a carriage return on each line, which the trimming below
    // takes off.
    const QList<QByteArray> lines = m_in.left(end).split('\n');
    m_in.remove(0, end + 4); // frames the client sent along: read once accepted
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    QByteArray upgrade, connection, version, origin;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "upgrade")
            upgrade = value;
        else if (name == "connection")
            connection = value;
        else if (name == "sec-websocket-version")
            version = value;
        else if (name == "sec-websocket-key")
            m_key = value;
        else if (name == "origin")
            origin = value;
    }
    // The method is compared exactly, the header tokens without regard to case, and the key must
    // decode to 16 bytes.
    if (requestLine.size() != 3 || requestLine[0] != "GET" || !requestLine[2].startsWith("HTTP/1.1")
        || !hasToken(upgrade, "websocket") || !hasToken(connection, "upgrade")
        || QByteArray::fromBase64(m_key).size() != 16) {
        refuse(400, "Bad Request");
        return;
    }
    // Tested last, so that only a request otherwise in order is told which version to use.
    if (version != "13") {
        m_socket->write("HTTP/1.1 426 Upgrade Required\r\nSec-WebSocket-Version: 13\r\nContent-Length: 0\r\n"
                        "Connection: close\r\n\r\n");
        m_state = State::Closing;
        // Lets the buffered answer go out before closing; the timer ends the connection if the
        // peer does not take it.
        m_socket->disconnectFromHost();
        m_graceTimer.start(m_limits.closeGrace);
        return;
    }
    m_request.method = requestLine[0];
    m_request.url = QUrl::fromEncoded(requestLine[1]);
    m_request.origin = QString::fromUtf8(origin);
    // The state stays Handshake until the owner answers, inside this signal or later.
    emit requested();
}

void WebSocketConnection::accept()
{
    // Does nothing before the request is parsed, or once it has been answered.
    if (m_state != State::Handshake || m_key.isEmpty())
        return;
    // The key goes in as the Base64 text the client sent, not as its decoded bytes.
    const QByteArray accepted = QCryptographicHash::hash(m_key + kAcceptGuid, QCryptographicHash::Sha1).toBase64();
    m_socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Accept: "
                    + accepted + "\r\n\r\n");
    m_state = State::Open;
    // Frames sent along with the request may raise no further readyRead. Queued, so that accept()
    // returns before the first message is emitted.
    if (!m_in.isEmpty() || m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &WebSocketConnection::readFrames, Qt::QueuedConnection);
}

void WebSocketConnection::refuse(int status, const QByteArray &reason)
{
    if (m_state != State::Handshake)
        return;
    m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
                    + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    m_state = State::Closing;
    m_socket->disconnectFromHost();
    m_graceTimer.start(m_limits.closeGrace);
}

void WebSocketConnection::readFrames()
{
    // Closing still reads, as the peer's close frame has to be found.
    if (m_state != State::Open && m_state != State::Closing)
        return;
    m_in += m_socket->readAll();
    // Moves past whole frames only, and m_in is trimmed once after the loop. A frame still
    // incomplete stays from its first byte and is parsed again when more arrives.
    qsizetype at = 0;
    bool reading = true;
    while (reading) {
        const qsizetype available = m_in.size() - at;
        if (available < 2)
            break;
        const auto *p = reinterpret_cast<const uchar *>(m_in.constData() + at);
        const bool fin = p[0] & 0x80;
        const int opcode = p[0] & 0x0f;
        const bool masked = p[1] & 0x80;
        quint64 length = p[1] & 0x7f;
        qsizetype header = 2;
        if (p[0] & 0x70) {
            fail(CloseProtocolError, QStringLiteral("reserved bits set"));
            reading = false;
            break;
        }
        if (!masked) {
            // Every frame from a client is masked (RFC 6455 section 5.1).
            fail(CloseProtocolError, QStringLiteral("unmasked frame"));
            reading = false;
            break;
        }
        const bool control = opcode & 0x8;
        // Turns down 0x3 to 0x7 by the first test and 0xb to 0xf by the second.
        if ((opcode > Binary && !control) || opcode > Pong) {
            fail(CloseProtocolError, QStringLiteral("unknown opcode"));
            reading = false;
            break;
        }
        // The 7-bit field is enough here: 126 and 127 announce a longer length, which a control
        // frame may not have.
        if (control && (!fin || length > 125)) {
            fail(CloseProtocolError, QStringLiteral("bad control frame"));
            reading = false;
            break;
        }
        // Up to 125 the field is the length itself. 126 puts it in the next two bytes, high byte
        // first (01 2C is 300), and 127 in the next eight.
        if (length == 126) {
            if (available < 4)
                break;
            length = (quint64(p[2]) << 8) | p[3];
            header = 4;
        } else if (length == 127) {
            if (available < 10)
                break;
            length = 0;
            for (int i = 2; i < 10; ++i)
                length = (length << 8) | p[i];
            header = 10;
            if (length >> 63) {
                fail(CloseProtocolError, QStringLiteral("bad length"));
                reading = false;
                break;
            }
        }
        // Judged from the header, before the payload is waited for or stored. Earlier fragments
        // count: with 60000 bytes held, a frame of 6000 passes the default 65536. The sum cannot
        // wrap, since the length is below 2^63.
        if (!control && length + quint64(m_message.size()) > quint64(m_limits.maxMessageBytes)) {
            fail(CloseTooMuchData, QStringLiteral("message too large"));
            reading = false;
            break;
        }
        // The 4 is the masking key between header and payload.
        if (quint64(available) < quint64(header) + 4 + length)
            break;
        const uchar *key = p + header;
        QByteArray payload(reinterpret_cast<const char *>(key + 4), qsizetype(length));
        // The four key bytes are used in rotation; the same XOR that masked the payload unmasks
        // it.
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = char(payload[i] ^ key[i & 3]);
        at += header + 4 + qsizetype(length);
        reading = handleFrame(opcode, fin, std::move(payload));
    }
    if (reading)
        m_in.remove(0, at);
    else
        m_in.clear();
}

bool WebSocketConnection::handleFrame(int opcode, bool fin, QByteArray payload)
{
    switch (opcode) {
    case Ping:
        // Once closing there is no answer, because no frame may follow a close frame.
        if (m_state == State::Open)
            writeFrame(Pong, payload);
        return true;
    case Pong:
        return true;
    case Close: {
        // Stands when the peer gives no code: an empty close is answered with an empty one, while
        // closeCode() reads 1000.
        quint16 code = CloseNormal;
        if (payload.size() == 1) {
            fail(CloseProtocolError, QStringLiteral("bad close frame"));
            return false;
        }
        if (payload.size() >= 2) {
            // High byte first: 03 E8 is 1000.
            code = quint16((quint8(payload[0]) << 8) | quint8(payload[1]));
            if (!isValidCloseCode(code)) {
                fail(CloseProtocolError, QStringLiteral("bad close code"));
                return false;
            }
            if (!isUtf8(QByteArrayView(payload).sliced(2))) {
                fail(CloseBadData, QStringLiteral("close reason not UTF-8"));
                return false;
            }
        }
        // If this side closed first, this frame is the peer's answer: no second close goes out,
        // and m_closeCode keeps the code sent. Otherwise the code is echoed without the reason.
        if (!m_closeSent) {
            m_closeCode = code;
            const char echo[2] = { char(code >> 8), char(code & 0xff) };
            writeFrame(Close, payload.isEmpty() ? QByteArrayView() : QByteArrayView(echo, 2));
            m_closeSent = true;
        }
        // Both closes are through: the server ends the TCP connection.
        m_state = State::Closing;
        m_socket->disconnectFromHost();
        m_graceTimer.start(m_limits.closeGrace);
        return false;
    }
    default:
        break;
    }
    if (m_state != State::Open)
        return true; // closing: data frames are passed over
    if (opcode == Continuation) {
        // Zero means no message is in progress; it can, as Continuation itself is 0 and does not
        // start one.
        if (!m_messageOpcode) {
            fail(CloseProtocolError, QStringLiteral("continuation of no message"));
            return false;
        }
        m_message += payload;
    } else {
        if (m_messageOpcode) {
            fail(CloseProtocolError, QStringLiteral("a new message inside another"));
            return false;
        }
        m_messageOpcode = opcode;
        m_message = std::move(payload);
    }
    if (!fin)
        return true;
    // Emptied before the signal goes out, so the next frame starts afresh whatever the slot does.
    const int messageOpcode = std::exchange(m_messageOpcode, 0);
    const QByteArray message = std::exchange(m_message, {});
    if (messageOpcode == Binary) {
        emit binaryMessageReceived(message);
        // The slot may have closed or aborted the connection; the frames left in the buffer are
        // then dropped.
        return m_state == State::Open;
    }
    // Checked over the whole message, since a character may be split between two frames.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(message);
    if (decoder.hasError()) {
        fail(CloseBadData, QStringLiteral("text not UTF-8"));
        return false;
    }
    emit textMessageReceived(text);
    return m_state == State::Open;
}

namespace {

// A frame's head as this side sends it (a server's frames are not masked); its size.
int frameHead(char (&head)[10], int opcode, qsizetype length)
{
    int size = 0;
    // The top bit marks a final frame: messages go out unfragmented.
    head[size++] = char(0x80 | opcode);
    // The shortest form that fits: 5 is one byte, 300 becomes 126, 01, 2C. The longest takes 2 + 8
    // bytes, which fills the array.
    if (length < 126) {
        head[size++] = char(length);
    } else if (length <= 0xffff) {
        head[size++] = char(126);
        head[size++] = char(length >> 8);
        head[size++] = char(length & 0xff);
    } else {
        head[size++] = char(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            head[size++] = char((quint64(length) >> shift) & 0xff);
    }
    return size;
}

} // namespace

void WebSocketConnection::writeFrame(int opcode, QByteArrayView payload)
{
    char head[10];
    const int size = frameHead(head, opcode, payload.size());
    // Both into the socket's buffer, which goes out in one write: no frame put together first.
    m_socket->write(head, size);
    m_socket->write(payload.data(), payload.size());
}

void WebSocketConnection::appendTextFrame(QByteArray &wire, QByteArrayView utf8)
{
    char head[10];
    const int size = frameHead(head, Text, utf8.size());
    wire.append(head, size);
    wire.append(utf8);
}

qint64 WebSocketConnection::sendFrames(const QByteArray &wire)
{
    if (m_state != State::Open || m_closeSent)
        return 0;
    const qint64 before = m_socket->bytesToWrite();
    m_socket->write(wire); // a large one is kept as it is, not copied
    return m_socket->bytesToWrite() - before;
}

qint64 WebSocketConnection::sendText(const QString &text)
{
    // Tested here as well, to spare the conversion to UTF-8 when nothing can be sent.
    if (m_state != State::Open || m_closeSent)
        return 0;
    return sendUtf8Text(text.toUtf8());
}

qint64 WebSocketConnection::sendUtf8Text(QByteArrayView utf8)
{
    if (m_state != State::Open || m_closeSent)
        return 0;
    // The growth of the socket's queue includes the frame head, so a text of 5 bytes counts as 7.
    const qint64 before = m_socket->bytesToWrite();
    writeFrame(Text, utf8);
    return m_socket->bytesToWrite() - before;
}

void WebSocketConnection::close(quint16 code, const QString &reason)
{
    // Before the upgrade the peer understands no close frame, so the connection is simply cut.
    if (m_state == State::Handshake) {
        abort();
        return;
    }
    if (m_closeSent || m_state == State::Closed)
        return;
    QByteArray payload;
    payload += char(code >> 8);
    payload += char(code & 0xff);
    QByteArray text = reason.toUtf8();
    // At most 125 bytes in a control frame, the code's two included; not inside a character.
    if (text.size() > 123) {
        qsizetype cut = 123;
        // Steps back over continuation bytes (10xxxxxx) to the start of a character. If one takes
        // bytes 122 to 124, the cut moves from 123 to 122 and it is left out whole.
        while (cut > 0 && (quint8(text[cut]) & 0xc0) == 0x80)
            --cut;
        text.truncate(cut);
    }
    payload += text;
    writeFrame(Close, payload);
    m_closeSent = true;
    m_closeCode = code;
    // The socket stays open for the peer's close frame. The half-built message can go, since data
    // frames are passed over from here on.
    m_state = State::Closing;
    m_messageOpcode = 0;
    m_message.clear();
    m_graceTimer.start(m_limits.closeGrace);
}

void WebSocketConnection::fail(quint16 code, const QString &reason)
{
    close(code, reason);
}

void WebSocketConnection::abort()
{
    if (m_state == State::Closed)
        return;
    m_socket->abort();
    // The socket's abort may already have run this through its disconnected signal; the state test
    // there makes a second call do nothing.
    finished();
}

void WebSocketConnection::finished()
{
    if (m_state == State::Closed)
        return;
    // Set before the signal, so that close() or abort() called from a slot returns at once.
    m_state = State::Closed;
    m_graceTimer.stop();
    if (!m_ended) {
        m_ended = true;
        emit disconnected();
    }
}

} // namespace varnhold
