#pragma once
// A program's watch page as the viewer reads it: the element with id="embedded-data"
// carries the program's facts as HTML-escaped JSON in its data-props attribute.

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

namespace varnhold::live {

struct WatchPage {
    QString webSocketUrl; // site.relive.webSocketUrl: empty when not on air (yet)
    QString programId; // program.nicoliveProgramId
    QString title;
    qint64 beginTime = 0; // seconds since 1970; 0 when not given
    qint64 endTime = 0;
    qint64 vposBaseTime = 0;
    QString status; // program.status: ON_AIR, ENDED, BEFORE_RELEASE, RELEASED
    bool loggedIn = false; // user.isLoggedIn
    QString userId; // user.id (a number given as text)
    QString nickname;
    bool broadcaster = false; // user.isBroadcaster
};

struct WatchPageError {
    QString reason;
};

std::variant<WatchPage, WatchPageError> readWatchPage(const QByteArray &html);

// `text` with HTML character references (&quot; &amp; &#39; &#x27; ...) replaced.
QString decodeHtmlEntities(const QString &text);

} // namespace varnhold::live
