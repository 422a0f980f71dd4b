#include "RejoinlyPreferencesViewController.h"

#include "Rejoinly.h"

#include <varnhold/PluginSkeleton.h>

#include <QSpinBox>

namespace varnhold {
namespace {
const QString kTable = QStringLiteral("RejoinlyPreference");
}

RejoinlyPreferencesViewController::RejoinlyPreferencesViewController(const QString &nibName,
                                                                     const std::shared_ptr<Bundle> &bundle,
                                                                     const PluginServices &services)
    : PreferencePane(nibName, bundle, services.defaults)
    // The bundle handed in, wherever it is installed: the texts and the icon come from it.
    , pluginBundle(bundle)
{
}

QString RejoinlyPreferencesViewController::preferenceTitle() const
{
    return pluginBundle ? localizedText(*pluginBundle, QStringLiteral("PreferenceTitle"), kTable)
                        : QStringLiteral("PreferenceTitle");
}

QImage RejoinlyPreferencesViewController::preferenceIcon() const
{
    return pluginBundle ? bundleImage(*pluginBundle, QStringLiteral("Rejoinly")) : QImage();
}

void RejoinlyPreferencesViewController::viewDidLoad()
{
    boxWelcomeMessage = outlet<QGroupBox>("boxWelcomeMessage");
    chkboxRejoinlyFirstComment = outlet<QCheckBox>("chkboxRejoinlyFirstComment");
    chkboxMessageOnlyHandledUser = outlet<QCheckBox>("chkboxMessageOnlyHandledUser");
    labelRejoinlyColor = outlet<QLabel>("labelRejoinlyColor");
    popupWelcomeColor = outlet<ColorPopUpButton>("popupWelcomeColor");
    labelWelcomeVIPName = outlet<QLabel>("labelWelcomeVIPName");
    txtfldWelcomeVIPName = outlet<QLineEdit>("txtfldWelcomeVIPName");
    labelMessageToNewbie = outlet<QLabel>("labelMessageToNewbie");
    txtfldNewbieMessage = outlet<QLineEdit>("txtfldNewbieMessage");
    labelMeaageToRepeater = outlet<QLabel>("labelMeaageToRepeater");
    txtfldKnownUserMessage = outlet<QLineEdit>("txtfldKnownUserMessage");
    boxNGMessage = outlet<QGroupBox>("boxNGMessage");
    chkboxNotifyNGMessage = outlet<QCheckBox>("chkboxNotifyNGMessage");
    labelNGColor = outlet<QLabel>("labelNGColor");
    popupNGMessageColor = outlet<ColorPopUpButton>("popupNGMessageColor");
    labelNGMessageVIPName = outlet<QLabel>("labelNGMessageVIPName");
    txtfldNGVIPName = outlet<QLineEdit>("txtfldNGVIPName");
    labelNGMessageContents = outlet<QLabel>("labelNGMessageContents");
    txtfldNGMessage = outlet<QLineEdit>("txtfldNGMessage");
    labelWelcomePlaceholders = outlet<QLabel>("labelWelcomePlaceholders");
    labelNGPlaceholders = outlet<QLabel>("labelNGPlaceholders");
    localize();
}

void RejoinlyPreferencesViewController::localize()
{
    if (!pluginBundle)
        return;
    const std::pair<QWidget *, const char *> texts[] = {
        { boxWelcomeMessage, "BoxWelcomeMessage" },
        { chkboxRejoinlyFirstComment, "RejoinlyFirstComment" },
        { chkboxMessageOnlyHandledUser, "MessageOnlyHandledUser" },
        { labelRejoinlyColor, "RejoinlyColor" },
        { labelWelcomeVIPName, "WelcomeVIPName" },
        { labelMessageToNewbie, "MessageToNewbie" },
        { labelMeaageToRepeater, "MeaageToRepeater" },
        { boxNGMessage, "BoxNGMessage" },
        { chkboxNotifyNGMessage, "NotifyNGMessage" },
        { labelNGColor, "NGColor" },
        { labelNGMessageVIPName, "NGMessageVIPName" },
        { labelNGMessageContents, "NGMessageContents" },
    };
    for (const auto &[control, key] : texts)
        setLocalizedText(control, localizedText(*pluginBundle, QString::fromLatin1(key), kTable));

    const QString welcomePlaceholders = localizedText(*pluginBundle, QStringLiteral("WelcomePlaceholders"), kTable);
    const QString ngPlaceholders = localizedText(*pluginBundle, QStringLiteral("NGPlaceholders"), kTable);
    setLocalizedText(labelWelcomePlaceholders, welcomePlaceholders);
    setLocalizedText(labelNGPlaceholders, ngPlaceholders);
    for (QWidget *field : { txtfldNewbieMessage.data(), txtfldKnownUserMessage.data() }) {
        if (field)
            field->setToolTip(welcomePlaceholders);
    }
    if (txtfldNGMessage)
        txtfldNGMessage->setToolTip(ngPlaceholders);

    setLocalizedText(outlet<QLabel>("labelMaxWelcomes"), localizedText(*pluginBundle, QStringLiteral("MaxWelcomesPerMinute"), kTable));
    setLocalizedText(outlet<QLabel>("labelSummaryMessage"), localizedText(*pluginBundle, QStringLiteral("SummaryMessage"), kTable));
    if (auto spin = outlet<QSpinBox>("spinMaxWelcomes")) {
        spin->setSuffix(localizedText(*pluginBundle, QStringLiteral("PerMinuteSuffix"), kTable));
        spin->setSpecialValueText(localizedText(*pluginBundle, QStringLiteral("NoCap"), kTable));
    }
    if (auto summary = outlet<QLineEdit>("txtfldSummaryMessage")) {
        summary->setPlaceholderText(defaultSummaryMessage());
        summary->setToolTip(localizedText(*pluginBundle, QStringLiteral("SummaryPlaceholders"), kTable));
    }
}

} // namespace varnhold
