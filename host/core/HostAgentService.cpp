// The agent's operations on the live service: the request each one sends and what it
// makes of the answer.

#include "HostObjects.h"
#include "ServiceClient.h"

#include <QUrl>

#include <cstdio>

namespace varnhold {
namespace {

// The boundary name matters only for a multipart body. It has to match the one the body's parts
// were built with: requestStream() reads it from the same m_boundary that makeFormData() uses, so
// the boundary must not be reset between building a body and posting it.
QByteArray contentType(bool urlencoded, const QString &boundaryName)
{
    return urlencoded ? QByteArrayLiteral("application/x-www-form-urlencoded")
                      : QByteArrayLiteral("multipart/form-data; boundary=") + boundaryName.toUtf8();
}

// Keeps a missing answer apart from an empty one: nullopt stays nullopt, while zero bytes become
// an empty string.
std::optional<QString> text(const std::optional<QByteArray> &body)
{
    if (!body)
        return std::nullopt;
    return QString::fromUtf8(*body);
}

// Escapes everything except letters, digits and "-._~", so a slash or an ampersand stays part of
// the value: "a/b&c" becomes "a%2Fb%26c".
QString pathSegment(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

std::optional<QString> HostAgent::editstream()
{
    if (!m_service)
        return std::nullopt;
    return text(m_service->send({ "GET", QStringLiteral("/editstream"), {}, {}, {} }));
}

std::optional<QString> HostAgent::editstream(const QString &body, bool urlencoded)
{
    // The empty action selects /editstream, and the absent token leaves out the X-CSRF-Token
    // header.
    return requestStream(body, QString(), std::nullopt, urlencoded);
}

namespace {

// The path and query of `page` as the agent sends them to the service's base.
QString pathAndQueryOf(const QUrl &page)
{
    QString pathAndQuery = page.path(QUrl::FullyEncoded);
    // A URL that ends at its host has an empty path, but a request needs at least "/".
    if (pathAndQuery.isEmpty())
        pathAndQuery = QStringLiteral("/");
    if (page.hasQuery())
        pathAndQuery += QLatin1Char('?') + page.query(QUrl::FullyEncoded);
    return pathAndQuery;
}

} // namespace

std::optional<QString> HostAgent::requestStream(const QString &body, const QString &action,
                                                const std::optional<QString> &token, bool urlencoded)
{
    if (!m_service)
        return std::nullopt;
    // A form's action is a path or a whole URL of the service ("https://live.DOMAIN/editstream");
    // a URL is sent as its path on the base, and a URL of another host is never posted to.
    QString path = action.isEmpty() ? QStringLiteral("/editstream") : action;
    const QUrl actionUrl(action, QUrl::StrictMode);
    // The scheme tells a whole URL from a path. "editstream?x=1" has none and only gains its
    // leading slash; an empty action also ends in the other branch, where the default already
    // starts with one.
    if (!action.isEmpty() && !actionUrl.scheme().isEmpty()) {
        if (!actionUrl.isValid() || !m_service->isServiceHost(actionUrl.host())) {
            std::fprintf(stderr, "varnhold: a form whose action is outside the service domain is not posted\n");
            return std::nullopt;
        }
        path = pathAndQueryOf(actionUrl);
    } else if (!path.startsWith(QLatin1Char('/'))) {
        path.prepend(QLatin1Char('/'));
    }
    ServiceClient::Request request { "POST", path, body.toUtf8(), contentType(urlencoded, m_boundary.name()), {} };
    // Only nullopt leaves the header out; a token that is present but empty is still sent.
    if (token)
        request.headers.append({ "X-CSRF-Token", token->toUtf8() });
    return text(m_service->send(request));
}

namespace {

// A plain byte search, not an XML parse: the double quotes and the spacing must match exactly, and
// a missing or empty body counts as failure.
bool statusOk(const std::optional<QByteArray> &body)
{
    return body && body->contains("status=\"ok\"");
}

// `key` goes into the query unescaped, so it must be URL-safe already; the callers pass fixed
// words. With "lv1", "hq" and "a/b" the path is
// "/api/configurestream/lv1?key=hq&value=0&token=a%2Fb".
ServiceClient::Request configureRequest(const QString &lv, const QString &key, const QString &token)
{
    return { "GET",
             QStringLiteral("/api/configurestream/") + pathSegment(lv) + QStringLiteral("?key=") + key
                 + QStringLiteral("&value=0&token=") + pathSegment(token),
             {},
             {},
             {} };
}

} // namespace

bool HostAgent::configureStream(const QString &lv, const QString &token)
{
    return m_service && statusOk(m_service->send(configureRequest(lv, QStringLiteral("hq"), token)));
}

// Differs from configureStream() only in the key it sets to 0.
bool HostAgent::startStream(const QString &lv, const QString &token)
{
    return m_service && statusOk(m_service->send(configureRequest(lv, QStringLiteral("exclude"), token)));
}

std::optional<QString> HostAgent::getLivePage(const QString &url)
{
    if (!m_service)
        return std::nullopt;
    const QUrl page(url, QUrl::StrictMode);
    if (!page.isValid() || !m_service->isServiceHost(page.host())) {
        std::fprintf(stderr, "varnhold: a page outside the service domain is not fetched\n");
        return std::nullopt;
    }
    return text(m_service->send({ "GET", pathAndQueryOf(page), {}, {}, {} }));
}

bool HostAgent::startStremForNew(const QString &broadcastId, const QString &token)
{
    if (!m_service)
        return false;
    ServiceClient::Request request { "POST",
                                     QStringLiteral("/api/broadcast/") + pathSegment(broadcastId)
                                         + QStringLiteral("/start"),
                                     QByteArray(),
                                     {},
                                     { { "X-CSRF-Token", token.toUtf8() } } };
    // The body is not examined, unlike in startStream(): even an empty answer counts as success.
    return m_service->send(request).has_value();
}

} // namespace varnhold
