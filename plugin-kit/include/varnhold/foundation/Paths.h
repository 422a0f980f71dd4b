#pragma once
// The well-known folders of the viewer. Only this layer knows where they are.

#include <QString>
#include <QStringList>

namespace varnhold::paths {

// $XDG_DATA_HOME/Varnhold (default ~/.local/share/Varnhold).
QString applicationSupportFolder();
// The installed bundles: applicationSupportFolder()/Plugins.
QString pluginsFolder();
// The bundles installed with the viewer: <prefix>/lib/varnhold/plugins, found relative to
// the running program (needs a QCoreApplication).
QString installedPluginsFolder();
// Where the viewer looks for bundles, in order: the user's folder first, so that a bundle
// there wins over one of the same name installed with the viewer.
QStringList pluginSearchFolders();
// $XDG_CONFIG_HOME/Varnhold/Varnhold.plist (default ~/.config/Varnhold/Varnhold.plist).
QString userDefaultsFile();
// Files the viewer may lose at any time (temporary sound files and the like):
// $XDG_CACHE_HOME/Varnhold (default ~/.cache/Varnhold). Always the user's own, also when
// the viewer is installed for the whole system. Not created here.
QString cacheFolder();
// The user's home folder.
QString homeFolder();
// Joins two path pieces with exactly one separator.
QString join(const QString &folder, const QString &name);
// A path as a user typed it into a setting: "~" and a leading "~/" stand for the home
// folder; anything else is returned as it is (so "~user/x" stays relative).
QString expandTilde(const QString &path);

} // namespace varnhold::paths
