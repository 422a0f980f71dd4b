#pragma once
// The settings keys of the overlay, and what is read from them in more than one place.

#include <QByteArray>
#include <QString>

namespace varnhold {

class UserDefaults;

// Serving: on/off, the port on 127.0.0.1 (0: a free one) and the page's token, made once.
extern const QString PrefKeyOverlayEnabled;
extern const QString PrefKeyOverlayPort;
extern const QString PrefKeyOverlayToken;
// Which comments: those of owner and of listener connections, with texts other plug-ins
// replaced (modifyCommentTo) or as posted.
extern const QString PrefKeyOverlayOwnerConnection;
extern const QString PrefKeyOverlayListenerConnection;
extern const QString PrefKeyOverlayReplacedTexts;
// The look, read by the page: layout (0 a chat list that fades, 1 scrolling right to
// left), font family, size in px, text and outline colours (CSS colours), seconds a comment
// stays, handles and the broadcaster's own posts shown, at most so many on screen.
extern const QString PrefKeyOverlayLayout;
extern const QString PrefKeyOverlayFont;
extern const QString PrefKeyOverlayFontSize;
extern const QString PrefKeyOverlayTextColor;
extern const QString PrefKeyOverlayOutlineColor;
extern const QString PrefKeyOverlayDuration;
extern const QString PrefKeyOverlayShowHandles;
extern const QString PrefKeyOverlayShowOwnComments;
extern const QString PrefKeyOverlayMaxOnScreen;

// The keys the page's look is made of (it is sent again when one changes).
const QStringList &overlayLookKeys();
// The look as the page reads it: {"type":"look", ...} in compact JSON.
QByteArray overlayLookMessage(const UserDefaults &defaults);
// The stored token; made and stored on first use.
QByteArray overlayToken(UserDefaults &defaults);
// http://127.0.0.1:PORT/overlay/?token=TOKEN
QString overlayUrl(quint16 port, const QByteArray &token);
// The configured port, 0 when it is out of range.
quint16 overlayPort(const UserDefaults &defaults);

} // namespace varnhold
