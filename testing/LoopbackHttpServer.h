#pragma once
// A real HTTP/1.1 server on 127.0.0.1 (a free port) for tests of the agent's HTTP: it
// answers each path (the query ignored) as the test set, or every request through a
// handler, records every request, and closes each connection after one answer. It runs on
// a thread of its own, so a test may send blocking requests from its own thread. An answer
// may also be hostile: bytes sent as they are (a short body, a broken encoding), or a
// chunked body without end.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>

class QTcpServer;
class QTcpSocket;

namespace varnhold::testkit {

class LoopbackHttpServer {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/html; charset=utf-8";
        bool hang = false; // read the request, never answer
        QByteArray location = {}; // a Location header (for redirects)
        QList<QPair<QByteArray, QByteArray>> headers = {}; // more header lines
        QByteArray raw = {}; // when set, the whole answer as sent, status line included
        bool endless = false; // a chunked body that never ends, sent as fast as it is read
    };
    struct Request {
        QByteArray method;
        QByteArray target; // path and query as sent
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        QByteArray path() const { return target.split('?').first(); }
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();

    // "http://127.0.0.1:PORT"
    QString url() const;
    quint16 port() const { return m_port; }
    // The answer for `path`; a path without one gets 404.
    void setAnswer(const QByteArray &path, Answer answer);
    QList<Request> requests() const;
    // Bytes of endless answers sent so far.
    qint64 endlessBytesSent() const { return m_endlessBytes.load(); }
    // Answers every request instead of the table; called on the server's thread, one
    // request at a time, after the request is recorded.
    using Handler = std::function<Answer(const Request &)>;
    void setHandler(Handler handler);

private:
    void accept();
    void sendEndless(QTcpSocket *socket, const Answer &answer);

    QThread m_thread;
    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    QMap<QByteArray, Answer> m_answers;
    Handler m_handler;
    QList<Request> m_requests;
    std::atomic<qint64> m_endlessBytes { 0 };
};

// `data` in the gzip format (RFC 1952).
QByteArray gzip(const QByteArray &data);

// The fields of a multipart/form-data body as Python's email package reads it (name,
// value), an independent parser; fails the current test when the body is malformed.
QList<QPair<QString, QString>> parseMultipartWithPython(const QByteArray &contentType, const QByteArray &body);

} // namespace varnhold::testkit
