#pragma once
// A strict, standard XML reader for checking the property lists we write: Python's
// plistlib (expat underneath), which refuses any document that is not well-formed XML 1.0.

#include <QByteArray>
#include <QString>

namespace varnhold::testkit {

struct StrictReading {
    bool ok = false;
    QString error; // the reader's complaint when not ok
    QByteArray json; // the value read, as JSON (data and dates as strings)
};

StrictReading readPropertyListStrictly(const QString &path);

} // namespace varnhold::testkit
