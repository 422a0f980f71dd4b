#pragma once
// JSON written straight into a byte buffer, exactly as QJsonDocument writes the same values
// (compact form): for lines and messages written per comment, where building a document
// each time cost more than the work around it. Rare values still go through a document, so
// the bytes are the same either way.

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringView>

namespace varnhold {

// `text` as a JSON string, quotes included.
void appendJsonString(QByteArray &out, const QString &text);
// The most bytes writeJsonString takes for `text` (six a UTF-16 unit, as \u001f, and the quotes).
constexpr qsizetype jsonStringRoom(QStringView text)
{
    return text.size() * 6 + 2;
}
// `text` as a JSON string written at `out`, which has jsonStringRoom(text) bytes of room: for
// a message put together through a pointer. Returns the end of what it wrote.
char *writeJsonString(char *out, QStringView text);
// Any value; arrays and objects through a document.
void appendJsonValue(QByteArray &out, const QJsonValue &value);

// A number read as a whole one, truncated toward zero: NaN reads as 0 and values beyond the
// range as its nearest end, where a plain conversion of what a peer sent would be undefined.
qint64 truncatedInt64(double d);

} // namespace varnhold
