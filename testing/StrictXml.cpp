#include "StrictXml.h"

#include <QProcess>

namespace varnhold::testkit {

StrictReading readPropertyListStrictly(const QString &path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 { QStringLiteral("-c"),
                   QStringLiteral("import json, plistlib, sys\n"
                                  "value = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                  "print(json.dumps(value, default=str, ensure_ascii=True, sort_keys=True))\n"),
                   path });
    StrictReading reading;
    if (!python.waitForFinished(30'000)) {
        reading.error = QStringLiteral("python3 did not run: %1").arg(python.errorString());
        return reading;
    }
    reading.ok = python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
    reading.json = python.readAllStandardOutput().trimmed();
    if (!reading.ok) {
        const QList<QByteArray> lines = python.readAllStandardError().trimmed().split('\n');
        reading.error = QString::fromUtf8(lines.last());
    }
    return reading;
}

} // namespace varnhold::testkit
