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
    std::shared_ptr<Bundle> pluginBundle;
    QPointer<QGroupBox> boxWelcomeMessage;
    QPointer<QCheckBox> chkboxRejoinlyFirstComment;
    QPointer<QCheckBox> chkboxMessageOnlyHandledUser;
    QPointer<QLabel> labelRejoinlyColor;
    QPointer<ColorPopUpButton> popupWelcomeColor;
    QPointer<QLabel> labelWelcomeVIPName;
    QPointer<QLineEdit> txtfldWelcomeVIPName;
    QPointer<QLabel> labelMessageToNewbie;
    QPointer<QLineEdit> txtfldNewbieMessage;
    QPointer<QLabel> labelMeaageToRepeater;
    QPointer<QLineEdit> txtfldKnownUserMessage;
    QPointer<QGroupBox> boxNGMessage;
    QPointer<QCheckBox> chkboxNotifyNGMessage;
    QPointer<QLabel> labelNGColor;
    QPointer<ColorPopUpButton> popupNGMessageColor;
    QPointer<QLabel> labelNGMessageVIPName;
    QPointer<QLineEdit> txtfldNGVIPName;
    QPointer<QLabel> labelNGMessageContents;
    QPointer<QLineEdit> txtfldNGMessage;
    // Beyond the outlets above: what the placeholders of the templates stand for.
    QPointer<QLabel> labelWelcomePlaceholders;
    QPointer<QLabel> labelNGPlaceholders;
};

} // namespace varnhold
