#pragma once
// A small plug-in built against the installed kit: a menu toggle that, while on, shows
// every comment in capital letters followed by the suffix set in its pane.
//
// Threads: pluginMenuItem and the toggle on the main thread; modifyComment on the comment
// thread (the flag is atomic, the suffix is read from the thread-safe user defaults).

#include <varnhold/VarnholdPluginProtocol.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace varnhold {

class UserDefaults;

class Shout : public VarnholdPluginProtocol {
public:
    Shout(std::shared_ptr<Bundle> bundle, const PluginServices &services);

    static QString pluginName();
    QString humanReadablePluginName() const override;
    double pluginVersion() const override;
    std::optional<QVariantMap> defaultsDictionary(const std::shared_ptr<Bundle> &bundle) override;
    const PreferencePaneClass *pluginPreferenceClassName() const override;
    std::optional<QString> nibName() const override { return QStringLiteral("ShoutPane"); }
    std::shared_ptr<MenuItem> pluginMenuItem() override;

    void modifyComment(const std::shared_ptr<NicoLiveComment> &comment) override;

private:
    std::shared_ptr<Bundle> m_bundle;
    std::shared_ptr<UserDefaults> m_defaults;
    std::atomic<bool> m_shouting { false };
    std::mutex m_mutex;
    std::shared_ptr<MenuItem> m_menuItem;
};

} // namespace varnhold
