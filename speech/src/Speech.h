#pragma once
// The Speech plug-in: reads comments aloud with a voice engine per speaker class. So far it
// offers its description, defaults, menu toggle and engines. The comment pipeline, the
// preference pane and the dictionary manager (with its menu item) come with the work that
// builds them: until then the plug-in names no pane layout and shows no dictionary item.
//
// Threads: describing operations and menu actions on the main thread; engines are made and
// used on the comment thread.

#include "SpeechTask.h"

#include "varnhold/PluginSkeleton.h"
#include "varnhold/VarnholdPluginProtocol.h"

#include <atomic>
#include <memory>

namespace varnhold {

class UserDefaults;

class Speech : public VarnholdPluginProtocol {
public:
    Speech(std::shared_ptr<Bundle> bundle, const PluginServices &services);

    static QString pluginName() { return QStringLiteral("Speech"); }
    QString humanReadablePluginName() const override { return QStringLiteral("Speech Plugin"); }
    double pluginVersion() const override { return kSinglePrecisionVersion; }
    std::optional<QVariantMap> defaultsDictionary(const std::shared_ptr<Bundle> &bundle) override;
    std::shared_ptr<MenuItem> pluginMenuItem() override;

    void toggleSpeechMenu(MenuItem &sender);
    // A new engine for the method name ("Apple", "AquesTalk"); nullptr for any other name.
    std::shared_ptr<SpeechTask> allocateVoiceTask(const QString &method) const;

    bool speechEnabled() const { return m_speechEnabled.load(); }

private:
    QString localized(const QString &key) const;

    PluginServices m_services;
    std::shared_ptr<Bundle> m_pluginBundle;
    std::shared_ptr<UserDefaults> m_defaults;
    std::shared_ptr<MenuItem> m_pluginMenuItem;
    std::atomic<bool> m_speechEnabled { false };
};

} // namespace varnhold
