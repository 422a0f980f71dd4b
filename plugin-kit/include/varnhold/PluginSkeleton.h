#pragma once
// What the plug-ins share beyond the protocol: localised texts, the defaults resource,
// the menu toggle.

#include <varnhold/foundation/Bundle.h>
#include <varnhold/ui/MenuItem.h>

#include <QVariantMap>

#include <atomic>
#include <memory>
#include <optional>

namespace varnhold {

// The version 0.1 held in single precision, as three of the plug-ins report it.
inline constexpr double kSinglePrecisionVersion = double(0.1f);

// The text of `key` in `table` of `bundle` with an empty default: a missing entry
// yields the key.
inline QString localizedText(const Bundle &bundle, const QString &key, const QString &table)
{
    return bundle.localizedString(key, QString(), table);
}

// The dictionary in the bundle's resource "<name>.plist"; nullopt when missing or not a
// dictionary.
std::optional<QVariantMap> readDefaultsResource(const Bundle *bundle, const QString &name);

// The toggle action: inverts `flag`, shows it on the sending item and on the kept
// top-level item. Returns the new value.
bool toggleMenuFlag(std::atomic<bool> &flag, MenuItem &sender, MenuItem *topLevelItem);

} // namespace varnhold
