#pragma once
// Auto reply in the broadcaster's own program: a welcome for every user's first comment
// and an announcement for every NG comment, both as owner VIP comments.
//
// Holds no state between comments but the cap on welcome floods; runs on the comment
// thread, the flood's summary on the clock's executor.

#include <varnhold/PluginServices.h>
#include <varnhold/VarnholdPluginProtocol.h>

#include <varnhold/time/FloodCap.h>

namespace varnhold {

class UserDefaults;

// The summary template when none is set ("#count#": how many).
QString defaultSummaryMessage();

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

    // `kept`: the connection a summary for a welcome held back goes to (none: no summary).
    void autoWelcomeWithComment(const NicoLiveComment &comment, CommentVector &vector,
                                const std::shared_ptr<CommentVector> &kept = nullptr);
    void autoNGWithCommentNumber(quint64 number, CommentVector &vector);
    // The summary posted for `held` first comments that were not welcomed one by one.
    void postWelcomeSummary(int held, CommentVector &vector);

private:
    // The settings store; reading it is all the plug-in does between comments.
    std::shared_ptr<UserDefaults> m_defaults;
    FloodCap m_welcomeCap;
};

} // namespace varnhold
