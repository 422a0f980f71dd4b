/*
 * Works out the per-user and installed folders from the environment, with fallbacks below the home
 * folder. xdgFolder picks the base folder and join adds the pieces. The paths are computed afresh
 * on each call and nothing here creates or checks a folder.
 */
#include <varnhold/foundation/Paths.h>

#include <QCoreApplication>
#include <QDir>

namespace varnhold::paths {
namespace {
QString xdgFolder(const char *variable, const char *fallbackBelowHome)
{
    const QString value = qEnvironmentVariable(variable);
    // The XDG rules ignore relative values.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return join(homeFolder(), QString::fromLatin1(fallbackBelowHome));
}
} // namespace

QString homeFolder()
{
    // HOME wins over Qt's own answer, which serves only when the variable is unset or empty.
    const QString home = qEnvironmentVariable("HOME");
    return home.isEmpty() ? QDir::homePath() : QDir::cleanPath(home);
}

QString applicationSupportFolder()
{
    return join(xdgFolder("XDG_DATA_HOME", ".local/share"), QStringLiteral("Varnhold"));
}

QString pluginsFolder()
{
    return join(applicationSupportFolder(), QStringLiteral("Plugins"));
}

QString installedPluginsFolder()
{
    // The program's own folder is known only once the QCoreApplication exists. cleanPath folds any
    // ".." in the configured part.
    return QDir::cleanPath(join(QCoreApplication::applicationDirPath(), QStringLiteral(VARNHOLD_INSTALLED_PLUGINS)));
}

QStringList pluginSearchFolders()
{
    return { pluginsFolder(), installedPluginsFolder() };
}

QString userDefaultsFile()
{
    return join(join(xdgFolder("XDG_CONFIG_HOME", ".config"), QStringLiteral("Varnhold")),
                QStringLiteral("Varnhold.plist"));
}

QString cacheFolder()
{
    return join(xdgFolder("XDG_CACHE_HOME", ".cache"), QStringLiteral("Varnhold"));
}

QString join(const QString &folder, const QString &name)
{
    // Without this an empty folder would turn a relative name into one below the root.
    if (folder.isEmpty())
        return name;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

// Expands only "~" and a leading "~/": "~/a" becomes "a" joined to the home folder, while
// "~name/a" comes back unchanged.
QString expandTilde(const QString &path)
{
    if (path == QLatin1String("~"))
        return homeFolder();
    if (path.startsWith(QLatin1String("~/")))
        return join(homeFolder(), path.mid(2));
    return path;
}

} // namespace varnhold::paths
