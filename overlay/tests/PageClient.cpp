/*
 * Drives the overlay's WebSocket from a test and keeps each received message, parsed, in arrival
 * order. Waiting runs the Qt event loop, which is what delivers the socket's signals, so the calls
 * block the test while the lambdas fill `received` and `m_closed`. The constructor returns once
 * the socket is connected or closed, or after the default ten seconds, so callers check
 * `connected()` before `hello()`.
 */
#include "PageClient.h"

#include <QJsonDocument>
#include <QTest>

namespace varnhold::testkit {

bool waitUntil(const std::function<bool()> &done, int ms)
{
    return QTest::qWaitFor(done, ms);
}

QUrl PageClient::socketUrl(quint16 port, const QByteArray &token)
{
    // The token is substituted last, so a percent sign in it cannot be mistaken for a place
    // marker.
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/overlay/socket?token=%2").arg(port).arg(QLatin1String(token)));
}

QString PageClient::ownOrigin(quint16 port)
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

PageClient::PageClient(const QUrl &url, const QString &origin)
    : m_socket(origin)
{
    QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString &message) {
        // Text that is not a JSON object still adds an entry, an empty one.
        received.append(QJsonDocument::fromJson(message.toUtf8()).object());
    });
    QObject::connect(&m_socket, &QWebSocket::disconnected, [this] { m_closed = true; });
    m_socket.open(url);
    waitUntil([this] { return m_closed || connected(); });
}

void PageClient::hello(const std::optional<QString> &program, qint64 after)
{
    QJsonObject hello { { QStringLiteral("type"), QStringLiteral("hello") }, { QStringLiteral("after"), after } };
    // Without a program the key is still sent, as an explicit null.
    hello.insert(QStringLiteral("program"), program ? QJsonValue(*program) : QJsonValue(QJsonValue::Null));
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(hello).toJson(QJsonDocument::Compact)));
}

QList<QJsonObject> PageClient::ofType(const QString &type) const
{
    QList<QJsonObject> found;
    for (const QJsonObject &message : received)
        if (message.value(QStringLiteral("type")).toString() == type)
            found.append(message);
    return found;
}

bool PageClient::waitFor(const QString &type, qsizetype n)
{
    // Counts everything received so far: with one match already in, n = 2 needs just one more. A
    // close ends the wait early, hence the second count.
    return waitUntil([&] { return m_closed || ofType(type).size() >= n; }) && ofType(type).size() >= n;
}

} // namespace varnhold::testkit
