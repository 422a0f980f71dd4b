/*
 * Listens on a loopback port and answers HTTP requests on a separate thread, while the test's
 * thread sets the answers and reads the record. Each connection gathers bytes until parseRequest
 * finds a whole request; accept then records it, takes an answer from the table or the handler,
 * and writes it or hands the socket to sendEndless. The table, the handler and the record are
 * shared between the threads under one mutex. Two helpers stand apart from the server: one packs
 * gzip data, the other has Python read a multipart body.
 */
#include "LoopbackHttpServer.h"

#include <varnhold/foundation/QueuedCall.h>

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace varnhold::testkit {
namespace {

// Parses one request out of `data`; false while it is incomplete.
bool parseRequest(const QByteArray &data, LoopbackHttpServer::Request &request)
{
    const qsizetype headerEnd = data.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() drops.
    // "GET /a?b=1 HTTP/1.1" gives the method GET and the target /a?b=1.
    const QList<QByteArray> lines = data.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Only the first colon divides name from value, so a Host value keeps its port. A repeated
        // header keeps its last value.
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // Without a Content-Length the body counts as empty, so a plain GET is complete at its blank
    // line.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // With the header end at 50 and a length of 10, the request is complete once 64 bytes are in.
    if (data.size() - headerEnd - 4 < length)
        return false;
    request.body = data.mid(headerEnd + 4, length);
    return true;
}

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer()
{
    m_thread.setObjectName(QStringLiteral("loopback-http"));
    // Moved before the thread starts, so that the thread's start orders the move before
    // anything the thread does with it.
    auto *anchor = new QObject;
    anchor->moveToThread(&m_thread);
    // The server is the anchor's child and the sockets are the server's, so deleting the anchor as
    // the thread finishes takes them all along, on the thread they belong to.
    QObject::connect(&m_thread, &QThread::finished, anchor, &QObject::deleteLater);
    m_thread.start();
    std::promise<quint16> port;
    // The socket objects must be made on the thread whose event loop serves them. Capturing the
    // local promise by reference works because the constructor waits for its value below.
    invokeQueued(anchor, [this, anchor, &port] {
        m_server = new QTcpServer(anchor);
        // Port 0 lets the system choose a free port, which is known only after listen.
        m_server->listen(QHostAddress::LocalHost, 0);
        QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] { accept(); });
        port.set_value(m_server->serverPort());
    });
    m_port = port.get_future().get();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The thread must have ended before the members go, since its callbacks use the mutex, the
    // table and the record.
    m_thread.quit();
    m_thread.wait();
}

QString LoopbackHttpServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void LoopbackHttpServer::setAnswer(const QByteArray &path, Answer answer)
{
    std::lock_guard lock(m_mutex);
    m_answers.insert(path, std::move(answer));
}

void LoopbackHttpServer::setHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    // Setting an empty handler brings the table back into use.
    m_handler = std::move(handler);
}

QList<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void LoopbackHttpServer::sendEndless(QTcpSocket *socket, const Answer &answer)
{
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + answer.contentType + "\r\nTransfer-Encoding: chunked\r\n";
    for (const auto &[name, value] : answer.headers)
        head += name + ": " + value + "\r\n";
    socket->write(head + "\r\n");
    // An empty body stands for a default piece of 64 KiB, framed as "10000", a line break, the
    // 65536 bytes and another line break: 65545 bytes in all.
    const QByteArray piece = answer.body.isEmpty() ? QByteArray(64 * 1024, 'x') : answer.body;
    const QByteArray chunk = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    // Keeps a little in the socket's buffer, so the client's reading sets the pace.
    auto more = [this, socket, chunk] {
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * chunk.size()) {
            socket->write(chunk);
            // Counts bytes handed to the socket, chunk framing included, whether or not the client
            // has read them yet.
            m_endlessBytes += chunk.size();
        }
    };
    // Each time the socket passes bytes on, this tops the buffer up again; the loop's state check
    // ends the sending once the client has gone.
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}

void LoopbackHttpServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // The callback holds the buffer, so a request that arrives in several pieces is joined
        // across calls, and the buffer goes with its connection.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            Request request;
            if (!parseRequest(*buffer, request))
                return;
            buffer->clear();
            Answer answer { 404, "not found", "text/plain", false, {} };
            Handler handler;
            {
                // The answer and the handler are copied under the lock and used after it. A
                // handler may therefore call requests() or setAnswer() without a deadlock.
                std::lock_guard lock(m_mutex);
                m_requests.append(request);
                answer = m_answers.value(request.path(), answer);
                handler = m_handler;
            }
            if (handler)
                answer = handler(request);
            // The flags are tried in a fixed order: hang, then raw, then endless. A hanging
            // connection stays open until the client gives up.
            if (answer.hang)
                return;
            if (!answer.raw.isEmpty()) {
                socket->write(answer.raw);
                // The socket closes only after its pending bytes are written, so the answer is not
                // cut short.
                socket->disconnectFromHost();
                return;
            }
            if (answer.endless) {
                sendEndless(socket, answer);
                return;
            }
            QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status)
                + "\r\nContent-Type: " + answer.contentType
                + "\r\nContent-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n";
            if (!answer.location.isEmpty())
                head += "Location: " + answer.location + "\r\n";
            for (const auto &[name, value] : answer.headers)
                head += name + ": " + value + "\r\n";
            socket->write(head + "\r\n" + answer.body);
            socket->disconnectFromHost();
        });
    }
}

QByteArray gzip(const QByteArray &data)
{
    // qCompress gives a zlib stream after a 4-byte length: its deflate data lies between the
    // 2-byte zlib header and the 4-byte checksum.
    const QByteArray zlib = qCompress(data, 9);
    const QByteArray deflate = zlib.mid(4 + 2, zlib.size() - 4 - 2 - 4);
    // The zlib stream ends in a different checksum, so gzip's CRC-32 is worked out afresh, bit by
    // bit. The subtraction gives a mask of all ones when the low bit is set, and zero otherwise.
    quint32 crc = 0xffffffffu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    // Lowest byte first, as gzip's trailer needs: 0x12345678 becomes 78 56 34 12.
    auto le32 = [](quint32 v) {
        const char bytes[4] = { char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24) };
        return QByteArray(bytes, 4);
    };
    // The length is given because the header holds zero bytes, at which a plain C string would
    // end.
    return QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + deflate + le32(crc)
        + le32(quint32(data.size()));
}

QList<QPair<QString, QString>> parseMultipartWithPython(const QByteArray &contentType, const QByteArray &body)
{
    QProcess python;
    python.start(QStringLiteral("python3"), { QStringLiteral("-c"), QStringLiteral(R"py(
import sys, json
from email.parser import BytesParser
from email import policy
message = BytesParser(policy=policy.HTTP).parsebytes(sys.stdin.buffer.read())
assert message.get_content_type() == 'multipart/form-data', message.get_content_type()
assert message.is_multipart() and not message.defects, message.defects
fields = []
for part in message.iter_parts():
    assert not part.defects, part.defects
    assert part.get_content_disposition() == 'form-data'
    fields.append([part.get_param('name', header='content-disposition'),
                   part.get_payload(decode=True).decode('utf-8')])
print(json.dumps(fields))
)py") });
    // The parser expects a message with headers, and finds the multipart boundary in this one.
    python.write("Content-Type: " + contentType + "\r\n\r\n" + body);
    // Python reads to the end of its input, so it would wait forever if the channel stayed open.
    python.closeWriteChannel();
    python.waitForFinished(30000);
    // A failed assertion in the script ends Python with a nonzero code, and its message becomes
    // the test's.
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QList<QPair<QString, QString>> fields;
    for (const QJsonValue &field : QJsonDocument::fromJson(python.readAllStandardOutput()).array())
        fields.append({ field[0].toString(), field[1].toString() });
    return fields;
}

} // namespace varnhold::testkit
