/*
 * Fills the preference pane with texts from the plug-in's own bundle. viewDidLoad looks up the
 * controls by their layout names and then calls localize, which writes labels, tool tips and hints
 * into them. No setting is read or written here. The title and the icon come from the same bundle,
 * with a fallback when there is none.
 */
#include "RejoinlyPreferencesViewController.h"

#include "Rejoinly.h"

#include <varnhold/PluginSkeleton.h>

#include <QSpinBox>

namespace varnhold {
namespace {
// Shared by the title and the pane's texts, so both are looked up in the same strings table.
const QString kTable = QStringLiteral("RejoinlyPreference");
}

RejoinlyPreferencesViewController::RejoinlyPreferencesViewController(const QString &nibName,
                                                                     const std::shared_ptr<Bundle> &bundle,
                                                                     const PluginServices &services)
    : PreferencePane(nibName, bundle, services.defaults)
    // The bundle handed in, wherever it is installed: the texts and the icon come from it.
    , m_pluginBundle(bundle)
{
}

QString RejoinlyPreferencesViewController::preferenceTitle() const
{
    // Without a bundle the bare key serves as the title, the same text that a bundle without
    // strings tables gives.
    return m_pluginBundle ? localizedText(*m_pluginBundle, QStringLiteral("PreferenceTitle"), kTable)
                          : QStringLiteral("PreferenceTitle");
}

QImage RejoinlyPreferencesViewController::preferenceIcon() const
{
    return m_pluginBundle ? bundleImage(*m_pluginBundle, QStringLiteral("Rejoinly")) : QImage();
}

void RejoinlyPreferencesViewController::viewDidLoad()
{
    // The names must match the object names in the layout, misspellings such as
    // "labelMeaageToRepeater" included. A QPointer turns null by itself when its widget is
    // destroyed.
    m_boxWelcomeMessage = outlet<QGroupBox>("boxWelcomeMessage");
    m_chkboxRejoinlyFirstComment = outlet<QCheckBox>("chkboxRejoinlyFirstComment");
    m_chkboxMessageOnlyHandledUser = outlet<QCheckBox>("chkboxMessageOnlyHandledUser");
    m_labelRejoinlyColor = outlet<QLabel>("labelRejoinlyColor");
    m_popupWelcomeColor = outlet<ColorPopUpButton>("popupWelcomeColor");
    m_labelWelcomeVIPName = outlet<QLabel>("labelWelcomeVIPName");
    m_txtfldWelcomeVIPName = outlet<QLineEdit>("txtfldWelcomeVIPName");
    m_labelMessageToNewbie = outlet<QLabel>("labelMessageToNewbie");
    m_txtfldNewbieMessage = outlet<QLineEdit>("txtfldNewbieMessage");
    m_labelMeaageToRepeater = outlet<QLabel>("labelMeaageToRepeater");
    m_txtfldKnownUserMessage = outlet<QLineEdit>("txtfldKnownUserMessage");
    m_boxNGMessage = outlet<QGroupBox>("boxNGMessage");
    m_chkboxNotifyNGMessage = outlet<QCheckBox>("chkboxNotifyNGMessage");
    m_labelNGColor = outlet<QLabel>("labelNGColor");
    m_popupNGMessageColor = outlet<ColorPopUpButton>("popupNGMessageColor");
    m_labelNGMessageVIPName = outlet<QLabel>("labelNGMessageVIPName");
    m_txtfldNGVIPName = outlet<QLineEdit>("txtfldNGVIPName");
    m_labelNGMessageContents = outlet<QLabel>("labelNGMessageContents");
    m_txtfldNGMessage = outlet<QLineEdit>("txtfldNGMessage");
    m_labelWelcomePlaceholders = outlet<QLabel>("labelWelcomePlaceholders");
    m_labelNGPlaceholders = outlet<QLabel>("labelNGPlaceholders");
    // Must come last: localize works on the members set above.
    localize();
}

void RejoinlyPreferencesViewController::localize()
{
    // Without a bundle there is nothing to look texts up in, so the controls keep what the layout
    // gave them.
    if (!m_pluginBundle)
        return;
    // Pairs a control with its key in the strings table. The key is not always the outlet's name
    // without its prefix: chkboxRejoinlyFirstComment uses "RejoinlyFirstComment", but
    // labelRejoinlyColor "RejoinlyColor" and boxNGMessage "BoxNGMessage".
    const std::pair<QWidget *, const char *> texts[] = {
        { m_boxWelcomeMessage, "BoxWelcomeMessage" },
        { m_chkboxRejoinlyFirstComment, "RejoinlyFirstComment" },
        { m_chkboxMessageOnlyHandledUser, "MessageOnlyHandledUser" },
        { m_labelRejoinlyColor, "RejoinlyColor" },
        { m_labelWelcomeVIPName, "WelcomeVIPName" },
        { m_labelMessageToNewbie, "MessageToNewbie" },
        { m_labelMeaageToRepeater, "MeaageToRepeater" },
        { m_boxNGMessage, "BoxNGMessage" },
        { m_chkboxNotifyNGMessage, "NotifyNGMessage" },
        { m_labelNGColor, "NGColor" },
        { m_labelNGMessageVIPName, "NGMessageVIPName" },
        { m_labelNGMessageContents, "NGMessageContents" },
    };
    for (const auto &[control, key] : texts)
        setLocalizedText(control, localizedText(*m_pluginBundle, QString::fromLatin1(key), kTable));

    // Kept in variables because each text is used twice, on the label beside the fields and as the
    // fields' tool tip.
    const QString welcomePlaceholders = localizedText(*m_pluginBundle, QStringLiteral("WelcomePlaceholders"), kTable);
    const QString ngPlaceholders = localizedText(*m_pluginBundle, QStringLiteral("NGPlaceholders"), kTable);
    setLocalizedText(m_labelWelcomePlaceholders, welcomePlaceholders);
    setLocalizedText(m_labelNGPlaceholders, ngPlaceholders);
    // Both welcome templates take the same placeholder, so they share one explanation.
    for (QWidget *field : { m_txtfldNewbieMessage.data(), m_txtfldKnownUserMessage.data() }) {
        if (field)
            field->setToolTip(welcomePlaceholders);
    }
    if (m_txtfldNGMessage)
        m_txtfldNGMessage->setToolTip(ngPlaceholders);

    // These controls are looked up on the spot, as no member holds them.
    setLocalizedText(outlet<QLabel>("labelMaxWelcomes"),
                     localizedText(*m_pluginBundle, QStringLiteral("MaxWelcomesPerMinute"), kTable));
    setLocalizedText(outlet<QLabel>("labelSummaryMessage"),
                     localizedText(*m_pluginBundle, QStringLiteral("SummaryMessage"), kTable));
    if (auto spin = outlet<QSpinBox>("spinMaxWelcomes")) {
        spin->setSuffix(localizedText(*m_pluginBundle, QStringLiteral("PerMinuteSuffix"), kTable));
        // Qt shows this text instead of the number while the spin box is at its minimum.
        spin->setSpecialValueText(localizedText(*m_pluginBundle, QStringLiteral("NoCap"), kTable));
    }
    if (auto summary = outlet<QLineEdit>("txtfldSummaryMessage")) {
        // Qt shows the hint only while the field is empty, which is also when postWelcomeSummary
        // falls back to this text. The user therefore sees what would be posted, with "#count#"
        // still unfilled.
        summary->setPlaceholderText(defaultSummaryMessage());
        summary->setToolTip(localizedText(*m_pluginBundle, QStringLiteral("SummaryPlaceholders"), kTable));
    }
}

} // namespace varnhold
