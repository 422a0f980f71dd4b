#include "varnhold/PluginLoader.h"

#include "platform/foundation/Bundle.h"
#include "varnhold/PluginEntry.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <dlfcn.h>

Q_LOGGING_CATEGORY(lcLoader, "varnhold.loader", QtWarningMsg)

namespace varnhold {

QStringList findBundles(const QString &folder)
{
    QStringList result;
    const QDir dir(folder);
    for (const QString &name :
         dir.entryList({ QStringLiteral("*.plugin") }, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        result.append(dir.absoluteFilePath(name));
    return result;
}

std::optional<LoadedPlugin> loadPluginBundle(const QString &path, const PluginServices &services, QString *refused)
{
    return loadPluginBundle(
        path, [&services](const QString &) { return services; }, refused);
}

std::optional<LoadedPlugin> loadPluginBundle(const QString &path, const ServicesFor &servicesFor, QString *refused)
{
    auto refuse = [refused](const QString &reason) -> std::optional<LoadedPlugin> {
        if (refused)
            *refused = reason;
        return std::nullopt;
    };

    std::shared_ptr<Bundle> bundle = Bundle::open(path);
    if (!bundle)
        return refuse(QStringLiteral("not a bundle folder"));
    if (!bundle->infoDictionaryReadable())
        return refuse(QStringLiteral("Contents/Info.plist is missing or is not a readable property list (%1)")
                          .arg(bundle->infoDictionaryProblem()));
    const QString executable = bundle->executablePath();
    if (executable.isEmpty()) {
        const QString named = bundle->infoDictionary().value(QStringLiteral("CFBundleExecutable")).toString();
        return refuse(named.isEmpty() ? QStringLiteral("Info.plist names no executable (CFBundleExecutable)")
                                      : QStringLiteral("executable Contents/Linux/%1 is missing").arg(named));
    }

    void *handle = dlopen(QFile::encodeName(executable).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return refuse(QStringLiteral("cannot load %1: %2").arg(executable, QString::fromLocal8Bit(dlerror())));

    using VersionFn = int (*)();
    using EntryFn = const VarnholdPluginEntry *(*)();
    auto version = reinterpret_cast<VersionFn>(dlsym(handle, kKitVersionSymbol));
    if (!version)
        return refuse(
            QStringLiteral("missing entry point %1 (not a plug-in library)").arg(QLatin1String(kKitVersionSymbol)));
    if (const int built = version(); built != kVarnholdKitVersion)
        return refuse(QStringLiteral("built against plug-in kit version %1; this viewer uses version %2")
                          .arg(built)
                          .arg(kVarnholdKitVersion));
    auto entryFn = reinterpret_cast<EntryFn>(dlsym(handle, kEntrySymbol));
    const VarnholdPluginEntry *entry = entryFn ? entryFn() : nullptr;
    if (!entry || !entry->create || !entry->pluginName)
        return refuse(QStringLiteral("missing entry point %1").arg(QLatin1String(kEntrySymbol)));
    const QString principal = bundle->principalClassName();
    // The class is named without the C++ namespace it lives in.
    const QString provided = QString::fromLatin1(entry->principalClass).section(QStringLiteral("::"), -1);
    if (!principal.isEmpty() && principal != provided)
        return refuse(
            QStringLiteral("Info.plist names principal class %1 but the library provides %2").arg(principal, provided));

    LoadedPlugin plugin;
    plugin.bundle = bundle;
    plugin.entry = entry;
    plugin.pluginName = entry->pluginName();
    try {
        plugin.instance = entry->create(bundle, servicesFor(plugin.pluginName));
    } catch (const std::exception &e) {
        return refuse(QStringLiteral("principal class failed to start: %1").arg(QString::fromLocal8Bit(e.what())));
    }
    if (!plugin.instance)
        return refuse(QStringLiteral("principal class could not be created"));
    return plugin;
}

LoadResult loadPlugins(const QString &folder, const ServicesFor &servicesFor)
{
    LoadResult result;
    for (const QString &path : findBundles(folder)) {
        QString reason;
        if (auto plugin = loadPluginBundle(path, servicesFor, &reason)) {
            result.plugins.push_back(std::move(*plugin));
        } else {
            qCWarning(lcLoader, "refused %s: %s", qPrintable(path), qPrintable(reason));
            result.refused.push_back({ path, reason });
        }
    }
    return result;
}

} // namespace varnhold
