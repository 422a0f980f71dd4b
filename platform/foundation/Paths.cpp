#include "Paths.h"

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
    if (folder.isEmpty())
        return name;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

} // namespace varnhold::paths
