#pragma once
// A page of the overlay as its server sees it: a WebSocket client with an origin, that says
// hello and keeps what it receives.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWebSocket>

#include <functional>
#include <optional>

namespace varnhold::testkit {

bool waitUntil(const std::function<bool()> &done, int ms = 10'000);

class PageClient {
public:
    // ws://127.0.0.1:PORT/overlay/socket?token=TOKEN from the page at http://127.0.0.1:PORT.
    static QUrl socketUrl(quint16 port, const QByteArray &token);
    static QString ownOrigin(quint16 port);

    PageClient(const QUrl &url, const QString &origin);
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool closed() const { return m_closed; }
    void hello(const std::optional<QString> &program = std::nullopt, qint64 after = 0);
    // Waits for `n` messages of `type` in all.
    bool waitFor(const QString &type, qsizetype n);
    QList<QJsonObject> ofType(const QString &type) const;
    QList<QJsonObject> received;

private:
    QWebSocket m_socket;
    bool m_closed = false;
};

} // namespace varnhold::testkit
