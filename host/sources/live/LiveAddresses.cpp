/*
 * Decides by scheme and host name whether a URL may be followed, giving either nothing or a
 * sentence that says why not.
 */
#include "LiveAddresses.h"

namespace varnhold::live {

LiveAddresses::LiveAddresses(QUrl service, QString serviceDomain)
    : m_service(std::move(service))
    , m_domain(serviceDomain.toLower())
{
}

bool LiveAddresses::onServiceDomain(const QString &host) const
{
    const QString lower = host.toLower();
    // The dot is part of the suffix, so with the domain example.com, live.example.com matches and
    // notexample.com does not; an empty domain matches nothing.
    return !m_domain.isEmpty() && (lower == m_domain || lower.endsWith(QLatin1Char('.') + m_domain));
}

std::optional<QString> LiveAddresses::refusal(const QUrl &url) const
{
    // The query can carry a token and the user info a password, so both are cut before the address
    // goes into a message.
    const QString shown = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment).toString();
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return QStringLiteral("refused the address %1 the service handed over: not a usable URL").arg(shown);
    const QString scheme = url.scheme().toLower();
    const bool secure = scheme == QLatin1String("https") || scheme == QLatin1String("wss");
    const bool plain = scheme == QLatin1String("http") || scheme == QLatin1String("ws");
    const bool serviceHost = url.host().compare(m_service.host(), Qt::CaseInsensitive) == 0;
    if (secure && (onServiceDomain(url.host()) || serviceHost))
        return std::nullopt;
    if (plain && serviceHost && m_service.scheme().toLower() == QLatin1String("http"))
        return std::nullopt;
    return QStringLiteral("refused the address %1 the service handed over: only https and wss on %2 are followed")
        .arg(shown, m_domain);
}

} // namespace varnhold::live
