#pragma once
// Auto reply in the broadcaster's own program: a welcome for every user's first comment
// and an announcement for every NG comment, both as owner VIP comments.
//
// Holds no state between comments; runs on the comment thread.

#include <varnhold/PluginServices.h>
#include <varnhold/VarnholdPluginProtocol.h>

namespace varnhold {

class UserDefaults;

class Rejoinly final : public VarnholdPluginProtocol {
public:
    Rejoinly(std::shared_ptr<Bundle> bundle, const PluginServices &services);

    static QString pluginName() { return QStringLiteral("Rejoinly"); }
    QString humanReadablePluginName() const override { return QStringLiteral("Rejoinly processor at owner"); }
    double pluginVersion() const override { return 0.1; }
    std::optional<QVariantMap> defaultsDictionary(const std::shared_ptr<Bundle> &bundle) override;
    const PreferencePaneClass *pluginPreferenceClassName() const override;
    std::optional<QString> nibName() const override { return QStringLiteral("RejoinlyPreferencesView"); }
    std::shared_ptr<MenuItem> pluginMenuItem() override { return nullptr; }

    void processCommentWithClass(const std::shared_ptr<CommentVector> &vector,
                                 const std::shared_ptr<NicoLiveComment> &comment, bool owner) override;

    void autoWelcomeWithComment(const NicoLiveComment &comment, CommentVector &vector);
    void autoNGWithCommentNumber(quint64 number, CommentVector &vector);

private:
    // The settings store; reading it is all the plug-in does between comments.
    std::shared_ptr<UserDefaults> m_defaults;
};

} // namespace varnhold
