// Stands in for the speech command: records its working folder and arguments, and writes a
// tone where "-o" says. Driven by the environment:
//   VARNHOLD_FAKE_SAY_LOG     file that receives the record (appended)
//   VARNHOLD_FAKE_SAY_OUTPUT  "tone" (default), "garbage" or "none"
//   VARNHOLD_FAKE_SAY_SECONDS length of the tone (default 0.3)

#include "platform/audio/tests/ToneFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdlib>

int main(int argc, char **argv)
{
    if (const char *log = std::getenv("VARNHOLD_FAKE_SAY_LOG")) {
        QFile file(QString::fromLocal8Bit(log));
        if (file.open(QIODevice::Append)) {
            QByteArray record = QDir::currentPath().toUtf8();
            for (int i = 1; i < argc; ++i)
                record += '\x1f' + QByteArray(argv[i]);
            file.write(record + '\x1e');
        }
    }
    QString output;
    // Options end at "--", as the speech command reads them.
    for (int i = 1; i + 1 < argc && QByteArray(argv[i]) != "--"; ++i) {
        if (QByteArray(argv[i]) == "-o") {
            output = QString::fromLocal8Bit(argv[i + 1]);
            break;
        }
    }
    if (output.isEmpty())
        return 1;
    const QByteArray mode = qgetenv("VARNHOLD_FAKE_SAY_OUTPUT");
    if (mode == "none")
        return 0;
    if (mode == "garbage") {
        QFile file(output);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write("FORM....AIFFnot really");
        return 0;
    }
    varnhold::testkit::Tone tone;
    tone.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    tone.seconds = qEnvironmentVariableIsSet("VARNHOLD_FAKE_SAY_SECONDS")
        ? qgetenv("VARNHOLD_FAKE_SAY_SECONDS").toDouble()
        : 0.3;
    tone.amplitude = 0.8;
    return varnhold::testkit::writeTone(output, tone) ? 0 : 1;
}
