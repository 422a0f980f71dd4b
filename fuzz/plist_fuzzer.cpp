// Property-list loading as the settings file, a bundle's Info.plist and a defaults file
// meet it: the bytes parsed, a value read back written and read again, and a dictionary
// loaded as the user defaults file with every typed read of every key.

#include <varnhold/foundation/PropertyList.h>
#include <varnhold/foundation/UserDefaults.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace varnhold;

namespace {

const QString &settingsFolder()
{
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/varnhold-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/varnhold-fuzz-XXXXXX"));
    static const QString path = dir.path();
    return path;
}

void loadAsSettings(const QByteArray &bytes)
{
    const QString path = settingsFolder() + QStringLiteral("/Varnhold.plist");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::abort();
    }
    {
        const UserDefaults defaults(path, std::chrono::hours(1));
        const QVariantMap values = defaults.persistentValues();
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
            (void)defaults.integerForKey(it.key());
            (void)defaults.doubleForKey(it.key());
            (void)defaults.floatForKey(it.key());
            (void)defaults.boolForKey(it.key());
            (void)defaults.stringForKey(it.key());
        }
    }
    // An unreadable file was moved aside: clear the folder for the next input.
    QDir folder(settingsFolder());
    for (const QString &name : folder.entryList(QDir::Files))
        folder.remove(name);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Every unreadable input would log a warning; they only slow the run.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QString reason;
    const auto value = parsePropertyList(bytes, &reason);
    if (value) {
        // What was read and can be written must read back: settings written once are read
        // at every later start.
        if (const auto written = serializePropertyList(*value); written && !parsePropertyList(*written))
            std::abort();
    }
    // Through the settings file only when it holds settings: an unreadable file takes the
    // same parse and is then only moved aside, and the file work costs five runs in six.
    if (value && value->typeId() == QMetaType::QVariantMap)
        loadAsSettings(bytes);
    return 0;
}
