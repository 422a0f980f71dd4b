#pragma once
// Finds plug-in bundles, checks them and creates their principal class.
//
// A bundle is refused, with a reason, when its Info.plist is unreadable, its executable
// is missing or cannot be loaded, an entry point is missing, it was built against another
// kit version, or its principal class differs from Info.plist's. The kit version named in
// Info.plist ("VarnholdKitVersion") is checked before the library is loaded, so that no
// code of a bundle built for another kit runs. Refusing one bundle
// never stops the others. Libraries stay loaded for the rest of the process.

#include <varnhold/VarnholdPluginProtocol.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace varnhold {

struct VarnholdPluginEntry;

struct LoadedPlugin {
    std::shared_ptr<Bundle> bundle;
    const VarnholdPluginEntry *entry = nullptr;
    QString pluginName;
    std::unique_ptr<VarnholdPluginProtocol> instance;
};

struct RefusedBundle {
    QString path;
    QString reason;
};

struct LoadResult {
    std::vector<LoadedPlugin> plugins;
    std::vector<RefusedBundle> refused;
};

// The "*.plugin" folders directly inside `folder`, sorted by name.
QStringList findBundles(const QString &folder);

// The services to hand to the plug-in named `pluginName` (the viewer gives each its own
// view of them, so that what a plug-in does can be told apart).
using ServicesFor = std::function<PluginServices(const QString &pluginName)>;

// Loads one bundle; on failure `refused` holds the reason and the result is empty.
std::optional<LoadedPlugin> loadPluginBundle(const QString &path, const ServicesFor &servicesFor, QString *refused);
std::optional<LoadedPlugin> loadPluginBundle(const QString &path, const PluginServices &services, QString *refused);

// Loads every bundle in `folder`.
LoadResult loadPlugins(const QString &folder, const ServicesFor &servicesFor);
// Loads every bundle in `folders`, in order; a bundle whose folder name came in an earlier
// folder is skipped, so that the first folder wins.
LoadResult loadPlugins(const QStringList &folders, const ServicesFor &servicesFor);

} // namespace varnhold
