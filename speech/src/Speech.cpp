#include "Speech.h"

#include "SpeechAppleVoice.h"
#include "SpeechAquesTalk.h"
#include "SpeechSettings.h"

#include "platform/ui/MenuItem.h"
#include "varnhold/PluginEntry.h"
#include "varnhold/PluginSkeleton.h"

namespace varnhold {

Speech::Speech(std::shared_ptr<Bundle> bundle, const PluginServices &services)
    : m_services(services)
    , m_pluginBundle(bundle ? Bundle::open(bundle->bundlePath()) : nullptr)
    , m_defaults(services.defaults)
{
}

std::optional<QVariantMap> Speech::defaultsDictionary(const std::shared_ptr<Bundle> &)
{
    return readDefaultsResource(m_pluginBundle.get(), QStringLiteral("SpeechDefaults"));
}

QString Speech::localized(const QString &key) const
{
    if (!m_pluginBundle)
        return key;
    return localizedText(*m_pluginBundle, key, QStringLiteral("Speech"));
}

std::shared_ptr<MenuItem> Speech::pluginMenuItem()
{
    if (m_pluginMenuItem)
        return m_pluginMenuItem;
    const QString title = localized(QStringLiteral("SpeechMenuTitle"));
    auto item = MenuItem::create(title);
    auto submenu = Menu::create(title);
    auto toggle = MenuItem::create(title, QStringLiteral("toggleSpeechMenu"),
                                   [this](MenuItem &sender) { toggleSpeechMenu(sender); });
    submenu->addItem(toggle);
    item->setSubmenu(submenu);
    m_speechEnabled = true;
    item->setState(MenuItem::On);
    toggle->setState(MenuItem::On);
    m_pluginMenuItem = item;
    return item;
}

void Speech::toggleSpeechMenu(MenuItem &sender)
{
    toggleMenuFlag(m_speechEnabled, sender, m_pluginMenuItem.get());
}

std::shared_ptr<SpeechTask> Speech::allocateVoiceTask(const QString &method) const
{
    if (method == SpeechMethodAquesTalk)
        return std::make_shared<SpeechAquesTalk>(m_pluginBundle, m_services);
    if (method == SpeechMethodApple)
        return std::make_shared<SpeechAppleVoice>(m_pluginBundle, m_services);
    return nullptr;
}

} // namespace varnhold

VARNHOLD_PLUGIN(varnhold::Speech)
