#pragma once
// A real HTTP/1.1 server on 127.0.0.1 (a free port) for tests of the agent's HTTP: it
// answers each path (the query ignored) as the test set, or every request through a
// handler, records every request, and closes each connection after one answer. It runs on a thread of its own, so a
// test may send blocking requests from its own thread.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QThread>

#include <functional>
#include <mutex>

class QTcpServer;

namespace varnhold::testkit {

class LoopbackHttpServer {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/html; charset=utf-8";
        bool hang = false; // read the request, never answer
        QByteArray location = {}; // a Location header (for redirects)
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
    // Answers every request instead of the table; called on the server's thread, one
    // request at a time, after the request is recorded.
    using Handler = std::function<Answer(const Request &)>;
    void setHandler(Handler handler);

private:
    void accept();

    QThread m_thread;
    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    QMap<QByteArray, Answer> m_answers;
    Handler m_handler;
    QList<Request> m_requests;
};

// The fields of a multipart/form-data body as Python's email package reads it (name,
// value), an independent parser; fails the current test when the body is malformed.
QList<QPair<QString, QString>> parseMultipartWithPython(const QByteArray &contentType, const QByteArray &body);

} // namespace varnhold::testkit
