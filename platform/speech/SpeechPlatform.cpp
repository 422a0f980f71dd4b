#include <varnhold/speech/SpeechPlatform.h>

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace varnhold {
namespace {

// The folder holding the kit library this code is part of.
QString kitLibraryFolder()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<const void *>(&speechCommandPath), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalPath();
}

QString locate(const char *variable, const char *installedRelative, const char *built)
{
    const QString overridden = qEnvironmentVariable(variable);
    if (!overridden.isEmpty())
        return overridden;
    const QString libraryFolder = kitLibraryFolder();
    const QString builtLibraryFolder = QFileInfo(QStringLiteral(VARNHOLD_BUILT_LIBRARY_DIR)).canonicalFilePath();
    // Relative to the library, so that an installed tree may be moved as a whole.
    if (!libraryFolder.isEmpty() && libraryFolder != builtLibraryFolder)
        return QDir::cleanPath(libraryFolder + QLatin1Char('/') + QLatin1String(installedRelative));
    return QString::fromUtf8(built);
}

} // namespace

QString speechCommandPath()
{
    return locate("VARNHOLD_SAY_COMMAND", VARNHOLD_INSTALLED_SAY, VARNHOLD_BUILT_SAY);
}

QString systemVoicesFolder()
{
    return locate("VARNHOLD_VOICES_FOLDER", VARNHOLD_INSTALLED_VOICES, VARNHOLD_BUILT_VOICES);
}

} // namespace varnhold
