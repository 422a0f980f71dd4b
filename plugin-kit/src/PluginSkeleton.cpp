/*
 * Helpers for plug-ins: one reads a dictionary of defaults from a plist in the bundle, the other
 * flips a flag and shows it in the menu. A missing bundle or resource gives nullopt silently, an
 * unreadable one also logs a warning.
 */
#include <varnhold/PluginSkeleton.h>

#include <varnhold/foundation/PropertyList.h>

namespace varnhold {

std::optional<QVariantMap> readDefaultsResource(const Bundle *bundle, const QString &name)
{
    if (!bundle)
        return std::nullopt;
    const auto path = bundle->pathForResource(name, QStringLiteral("plist"));
    if (!path)
        return std::nullopt;
    QString problem;
    const auto value = readPropertyListFile(*path, &problem);
    if (!value || value->typeId() != QMetaType::QVariantMap) {
        qWarning("defaults file %s is unreadable (%s); its defaults are not registered", qPrintable(*path),
                 qPrintable(value ? QStringLiteral("not a dictionary") : problem));
        return std::nullopt;
    }
    return value->toMap();
}

bool toggleMenuFlag(std::atomic<bool> &flag, MenuItem &sender, MenuItem *topLevelItem)
{
    const bool now = !flag.load();
    flag = now;
    const MenuItem::State state = now ? MenuItem::On : MenuItem::Off;
    sender.setState(state);
    // The sender can itself be the top-level item; it is then set once.
    if (topLevelItem && topLevelItem != &sender)
        topLevelItem->setState(state);
    return now;
}

} // namespace varnhold
