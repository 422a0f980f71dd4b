#pragma once
// Which addresses the live connection follows: every address the service hands over (the
// watch socket, the message server's view, segment and backward URIs) must be on the
// service's domain or one of its subdomains over https/wss, or on the host of --service
// (the loopback fake in tests), over plain http/ws only when --service itself is plain http.

#include <QString>
#include <QUrl>

#include <optional>

namespace varnhold::live {

class LiveAddresses {
public:
    LiveAddresses(QUrl service, QString serviceDomain);

    // Nullopt when `url` may be followed; otherwise why not, for the user.
    std::optional<QString> refusal(const QUrl &url) const;
    // True when `host` is the service domain or one of its subdomains.
    bool onServiceDomain(const QString &host) const;

private:
    QUrl m_service;
    QString m_domain;
};

} // namespace varnhold::live
