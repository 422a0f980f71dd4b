#include "NetscapeCookies.h"

#include <QFile>

namespace varnhold {

QList<NetscapeCookie> parseNetscapeCookies(const QString &text)
{
    static const QString kHttpOnly = QStringLiteral("#HttpOnly_");
    QList<NetscapeCookie> cookies;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.startsWith(kHttpOnly))
            line.remove(0, kHttpOnly.size());
        else if (line.startsWith(QLatin1Char('#')) || line.trimmed().isEmpty())
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() != 7 || fields[0].isEmpty() || fields[5].isEmpty())
            continue;
        NetscapeCookie cookie;
        cookie.domain = fields[0].startsWith(QLatin1Char('.')) ? fields[0].mid(1) : fields[0];
        cookie.domain = cookie.domain.toLower();
        cookie.includeSubdomains = fields[1].compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
        cookie.path = fields[2].isEmpty() ? QStringLiteral("/") : fields[2];
        cookie.secure = fields[3].compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
        bool ok = false;
        cookie.expires = fields[4].toLongLong(&ok);
        if (!ok)
            continue;
        cookie.name = fields[5];
        cookie.value = fields[6];
        cookies.append(cookie);
    }
    return cookies;
}

std::optional<QList<NetscapeCookie>> readNetscapeCookiesFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return parseNetscapeCookies(QString::fromUtf8(file.readAll()));
}

bool cookieMatches(const NetscapeCookie &cookie, const QString &host, const QString &path, bool secureLink,
                   const QDateTime &now)
{
    const QString lowerHost = host.toLower();
    const bool domainMatches = lowerHost == cookie.domain
        || (cookie.includeSubdomains && lowerHost.endsWith(QLatin1Char('.') + cookie.domain));
    if (!domainMatches)
        return false;
    if (cookie.secure && !secureLink)
        return false;
    if (cookie.expires != 0 && cookie.expires < now.toSecsSinceEpoch())
        return false;
    if (!path.startsWith(cookie.path))
        return false;
    // "/a" goes with "/a" and "/a/b", not "/ab".
    return cookie.path.endsWith(QLatin1Char('/')) || path.size() == cookie.path.size()
        || path.at(cookie.path.size()) == QLatin1Char('/') || path.at(cookie.path.size()) == QLatin1Char('?');
}

} // namespace varnhold
