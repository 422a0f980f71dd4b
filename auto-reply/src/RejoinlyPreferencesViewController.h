#pragma once
// The auto-reply pane: its controls are tied to the settings by the layout; the code
// only sets the texts (and explains the templates' placeholders beside and on the fields).

#include <varnhold/PluginServices.h>
#include <varnhold/ui/ColorPopUpButton.h>
#include <varnhold/ui/ViewController.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace varnhold {

class RejoinlyPreferencesViewController final : public PreferencePane {
public:
    RejoinlyPreferencesViewController(const QString &nibName, const std::shared_ptr<Bundle> &bundle,
                                      const PluginServices &services);

    QString preferenceIdentifier() const override { return QStringLiteral("Rejoinly"); }
    QString preferenceTitle() const override;
    QImage preferenceIcon() const override;
    void localize() override;

protected:
    void viewDidLoad() override;

private:
    std::shared_ptr<Bundle> m_pluginBundle;
    QPointer<QGroupBox> m_boxWelcomeMessage;
    QPointer<QCheckBox> m_chkboxRejoinlyFirstComment;
    QPointer<QCheckBox> m_chkboxMessageOnlyHandledUser;
    QPointer<QLabel> m_labelRejoinlyColor;
    QPointer<ColorPopUpButton> m_popupWelcomeColor;
    QPointer<QLabel> m_labelWelcomeVIPName;
    QPointer<QLineEdit> m_txtfldWelcomeVIPName;
    QPointer<QLabel> m_labelMessageToNewbie;
    QPointer<QLineEdit> m_txtfldNewbieMessage;
    QPointer<QLabel> m_labelMeaageToRepeater;
    QPointer<QLineEdit> m_txtfldKnownUserMessage;
    QPointer<QGroupBox> m_boxNGMessage;
    QPointer<QCheckBox> m_chkboxNotifyNGMessage;
    QPointer<QLabel> m_labelNGColor;
    QPointer<ColorPopUpButton> m_popupNGMessageColor;
    QPointer<QLabel> m_labelNGMessageVIPName;
    QPointer<QLineEdit> m_txtfldNGVIPName;
    QPointer<QLabel> m_labelNGMessageContents;
    QPointer<QLineEdit> m_txtfldNGMessage;
    // Beyond the outlets above: what the placeholders of the templates stand for.
    QPointer<QLabel> m_labelWelcomePlaceholders;
    QPointer<QLabel> m_labelNGPlaceholders;
};

} // namespace varnhold
