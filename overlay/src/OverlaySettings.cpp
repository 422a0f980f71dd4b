/*
 * Holds the names under which the overlay's preferences are stored and turns the stored values
 * into what the rest of the program uses: the look as JSON, the token, the port and the page's
 * address. Numbers are brought into range here, when they are read, so a bad stored value stays in
 * the preferences but goes no further. The token is the one value written back, by the first
 * caller that finds none long enough.
 */
#include "OverlaySettings.h"

#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/net/LoopbackAccess.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <mutex>

namespace varnhold {

const QString PrefKeyOverlayEnabled = QStringLiteral("OverlayEnabled");
const QString PrefKeyOverlayPort = QStringLiteral("OverlayPort");
const QString PrefKeyOverlayToken = QStringLiteral("OverlayToken");
const QString PrefKeyOverlayOwnerConnection = QStringLiteral("OverlayOwnerConnection");
const QString PrefKeyOverlayListenerConnection = QStringLiteral("OverlayListenerConnection");
const QString PrefKeyOverlayReplacedTexts = QStringLiteral("OverlayReplacedTexts");
const QString PrefKeyOverlayLayout = QStringLiteral("OverlayLayout");
const QString PrefKeyOverlayFont = QStringLiteral("OverlayFont");
const QString PrefKeyOverlayFontSize = QStringLiteral("OverlayFontSize");
const QString PrefKeyOverlayTextColor = QStringLiteral("OverlayTextColor");
const QString PrefKeyOverlayOutlineColor = QStringLiteral("OverlayOutlineColor");
const QString PrefKeyOverlayDuration = QStringLiteral("OverlayDuration");
const QString PrefKeyOverlayShowHandles = QStringLiteral("OverlayShowHandles");
const QString PrefKeyOverlayShowOwnComments = QStringLiteral("OverlayShowOwnComments");
const QString PrefKeyOverlayMaxOnScreen = QStringLiteral("OverlayMaxOnScreen");

// These nine keys are the ones overlayLookMessage reads. A key added to that message belongs here
// too, or a change of it does not count as a change of the look.
const QStringList &overlayLookKeys()
{
    static const QStringList keys { PrefKeyOverlayLayout,       PrefKeyOverlayFont,
                                    PrefKeyOverlayFontSize,     PrefKeyOverlayTextColor,
                                    PrefKeyOverlayOutlineColor, PrefKeyOverlayDuration,
                                    PrefKeyOverlayShowHandles,  PrefKeyOverlayShowOwnComments,
                                    PrefKeyOverlayMaxOnScreen };
    return keys;
}

// A layout other than 1 is sent as "chat", and a missing font or colour as an empty string.
// Numbers are clamped: a stored maximum of 5000 goes out as 1000, a font size of 0 as 8.
QByteArray overlayLookMessage(const UserDefaults &defaults)
{
    // The page checks every value again (a colour it cannot parse is left as it was).
    const QJsonObject look {
        { QStringLiteral("type"), QStringLiteral("look") },
        { QStringLiteral("layout"),
          defaults.integerForKey(PrefKeyOverlayLayout) == 1 ? QStringLiteral("scroll") : QStringLiteral("chat") },
        { QStringLiteral("font"), defaults.stringForKey(PrefKeyOverlayFont).value_or(QString()) },
        { QStringLiteral("size"), std::clamp<qint64>(defaults.integerForKey(PrefKeyOverlayFontSize), 8, 200) },
        { QStringLiteral("color"), defaults.stringForKey(PrefKeyOverlayTextColor).value_or(QString()) },
        { QStringLiteral("outline"), defaults.stringForKey(PrefKeyOverlayOutlineColor).value_or(QString()) },
        { QStringLiteral("duration"), std::clamp<double>(defaults.doubleForKey(PrefKeyOverlayDuration), 1, 600) },
        { QStringLiteral("handles"), defaults.boolForKey(PrefKeyOverlayShowHandles) },
        { QStringLiteral("ownComments"), defaults.boolForKey(PrefKeyOverlayShowOwnComments) },
        { QStringLiteral("max"), std::clamp<qint64>(defaults.integerForKey(PrefKeyOverlayMaxOnScreen), 1, 1000) },
    };
    return QJsonDocument(look).toJson(QJsonDocument::Compact);
}

QByteArray overlayToken(UserDefaults &defaults)
{
    // The pane and the plug-in may both be first; one token for both.
    static std::mutex making;
    // Held over the read, the making and the store: otherwise two first callers could each make a
    // token, and the later store would replace one already handed out.
    std::lock_guard lock(making);
    const QByteArray stored = defaults.stringForKey(PrefKeyOverlayToken).value_or(QString()).toLatin1();
    // A missing token has size 0 and is replaced like one that is too short.
    if (stored.size() >= 32)
        return stored;
    const QByteArray token = loopback::makeToken();
    defaults.setString(QString::fromLatin1(token), PrefKeyOverlayToken);
    return token;
}

QString overlayUrl(quint16 port, const QByteArray &token)
{
    // The token goes in without percent-encoding, so it must consist of characters a query can
    // carry as they are.
    return QStringLiteral("http://127.0.0.1:%1/overlay/?token=%2").arg(port).arg(QLatin1String(token));
}

quint16 overlayPort(const UserDefaults &defaults)
{
    const qint64 port = defaults.integerForKey(PrefKeyOverlayPort);
    // Compared before narrowing: 70000 cast straight to quint16 would become port 4464.
    return port >= 0 && port <= 65535 ? quint16(port) : 0;
}

} // namespace varnhold
