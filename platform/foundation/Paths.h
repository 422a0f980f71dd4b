#pragma once
// The well-known folders of the viewer. Only this layer knows where they are.

#include <QString>

namespace varnhold::paths {

// $XDG_DATA_HOME/Varnhold (default ~/.local/share/Varnhold).
QString applicationSupportFolder();
// The installed bundles: applicationSupportFolder()/Plugins.
QString pluginsFolder();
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

} // namespace varnhold::paths
