#pragma once
// The Speech plug-in: reads comments aloud with a voice engine per speaker class. For now
// it offers its description, defaults, menu and engines; the comment pipeline and the pane
// come later.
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
    std::optional<QString> nibName() const override { return QStringLiteral("SpeechPreferenceView"); }
    std::shared_ptr<MenuItem> pluginMenuItem() override;

    void toggleSpeechMenu(MenuItem &sender);
    void dictionaryManager();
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
