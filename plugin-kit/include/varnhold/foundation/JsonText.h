#pragma once
// JSON written straight into a byte buffer, exactly as QJsonDocument writes the same values
// (compact form): for lines and messages written per comment, where building a document
// each time cost more than the work around it. Rare values still go through a document, so
// the bytes are the same either way.

#include <QByteArray>
#include <QJsonValue>
#include <QString>

namespace varnhold {

// `text` as a JSON string, quotes included.
void appendJsonString(QByteArray &out, const QString &text);
// Any value; arrays and objects through a document.
void appendJsonValue(QByteArray &out, const QJsonValue &value);

} // namespace varnhold
