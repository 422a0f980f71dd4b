#pragma once
// The agent's HTTP: requests to the live service at a base URL, with the user's login
// cookies for the service's domain, a User-Agent of ours, a time limit and a size limit;
// only status 200 within them is an answer. Redirects are not followed, so nothing is
// fetched from another host than the base's.
//
// Cookies and tokens never reach a log line: a failure is said on standard error with the
// method and the path only.
//
// Threads: requests are sent and their answers read on a thread of the client's own;
// send() may be called from any other thread and waits for the answer.

#include "NetscapeCookies.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QObject;

namespace varnhold {

struct ServiceSettings {
    QUrl base; // scheme, host, port and an optional path prefix
    QString domain; // the service's domain: cookies and getLivePage hosts
    QList<NetscapeCookie> cookies;
    std::chrono::milliseconds timeout { 10000 };
    qint64 maxAnswerBytes = 4 * 1024 * 1024;
};

class ServiceClient {
public:
    struct Request {
        QByteArray method = "GET";
        QString pathAndQuery; // below the base, starting with "/"
        QByteArray body;
        QByteArray contentType; // empty: none
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    explicit ServiceClient(ServiceSettings settings);
    ~ServiceClient();
    ServiceClient(const ServiceClient &) = delete;
    ServiceClient &operator=(const ServiceClient &) = delete;

    // What came back, whatever the status; `failure` says why nothing did (no answer in
    // time, too large, no service), without the query or a header. Says nothing itself.
    struct Answer {
        int status = 0;
        QByteArray body;
        QString failure;
    };
    Answer exchange(const Request &request);
    // The body of a 200 answer; nullopt (and one line on standard error) otherwise.
    std::optional<QByteArray> send(const Request &request);

    const ServiceSettings &settings() const { return m_settings; }
    // True when `host` is the service domain or one of its subdomains.
    bool isServiceHost(const QString &host) const;

private:
    QByteArray cookieHeader(const QUrl &url) const;

    ServiceSettings m_settings;
    QThread m_thread;
    QObject *m_worker = nullptr;
};

} // namespace varnhold
