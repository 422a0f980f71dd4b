#pragma once
// One text message of a bridge client, read as a line of the play script (Script.h):
//   {"start": {"owner": B, "program": {...}}}
//   {"comment": {...}}            a comment; "history": true marks backlog (shown, not handed
//                                 to the plug-ins)
//   {"disconnect": {}}
// Every other line kind of a script (clock, defaults, advance, menu) is refused: a live
// broadcast runs on the real clock, and settings and menus belong to the user.

#include "ViewerEvents.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <variant>

namespace varnhold::bridge {

struct MessageError {
    QString reason;
};

// `defaultOwner` is the connection kind of a start that does not say; `now` the date of a
// comment that gives none.
std::variant<ViewerEvent, MessageError> parseMessage(const QByteArray &text, bool defaultOwner, const QDateTime &now);

// `text` (a JSON object holding one object member) with every member named `key` of that
// inner object left out, everything else byte for byte; `text` itself when there is no
// such object. The numbers keep their digits, which a script's dates are read from.
QByteArray withoutInnerMember(const QByteArray &text, const QString &key);

} // namespace varnhold::bridge
