/*
 * Upper-cases comment text and appends a stored suffix while a flag is on. The menu item's action
 * flips m_shouting, and modifyComment reads it for each comment without taking the mutex, which
 * guards only m_menuItem. Without a bundle the menu title falls back to its key; without user
 * defaults the suffix is empty.
 */
#include "Shout.h"

#include "ShoutPane.h"

#include <varnhold/PluginEntry.h>
#include <varnhold/PluginSkeleton.h>
#include <varnhold/foundation/UserDefaults.h>

namespace varnhold {
namespace {
const QString kShoutTable = QStringLiteral("Shout");
const QString kShoutSuffix = QStringLiteral("ShoutSuffix");
} // namespace

Shout::Shout(std::shared_ptr<Bundle> bundle, const PluginServices &services)
    : m_bundle(std::move(bundle))
    , m_defaults(services.defaults)
{
}

QString Shout::pluginName()
{
    return QStringLiteral("Shout");
}

QString Shout::humanReadablePluginName() const
{
    return QStringLiteral("Shout Example");
}

double Shout::pluginVersion() const
{
    return 0.1;
}

std::optional<QVariantMap> Shout::defaultsDictionary(const std::shared_ptr<Bundle> &)
{
    return readDefaultsResource(m_bundle.get(), QStringLiteral("Shout"));
}

const PreferencePaneClass *Shout::pluginPreferenceClassName() const
{
    // Static, so the returned pointer stays valid after the call.
    static const PreferencePaneClass paneClass { QStringLiteral("ShoutPane"),
                                                 [](const QString &nibName, const std::shared_ptr<Bundle> &bundle,
                                                    const PluginServices &services) -> std::unique_ptr<PreferencePane> {
                                                     return std::make_unique<ShoutPane>(nibName, bundle, services);
                                                 } };
    return &paneClass;
}

std::shared_ptr<MenuItem> Shout::pluginMenuItem()
{
    const QString title = m_bundle ? localizedText(*m_bundle, QStringLiteral("ShoutMenuTitle"), kShoutTable)
                                   : QStringLiteral("ShoutMenuTitle");
    // The action captures this, so it must not run once the plug-in is destroyed.
    auto item = MenuItem::create(title, QStringLiteral("toggleShout"), [this](MenuItem &sender) {
        std::shared_ptr<MenuItem> topLevel;
        {
            // Hold the lock only to copy the pointer; toggleMenuFlag then runs unlocked, with the
            // item kept alive by the copy.
            std::lock_guard lock(m_mutex);
            topLevel = m_menuItem;
        }
        toggleMenuFlag(m_shouting, sender, topLevel.get());
    });
    std::lock_guard lock(m_mutex);
    m_menuItem = item;
    return item;
}

void Shout::modifyComment(const std::shared_ptr<NicoLiveComment> &comment)
{
    if (!comment || !m_shouting.load())
        return;
    // Read afresh for each comment, so a changed suffix applies from the next one. It is added
    // after toUpper and keeps its case: "hi" with "desu" gives "HIdesu".
    const QString suffix = m_defaults ? m_defaults->stringForKey(kShoutSuffix).value_or(QString()) : QString();
    comment->modifyCommentTo(comment->comment().toUpper() + suffix);
}

} // namespace varnhold

VARNHOLD_PLUGIN(varnhold::Shout)
