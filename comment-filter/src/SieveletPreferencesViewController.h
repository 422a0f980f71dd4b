#pragma once
// The comment filter's preference pane. Its layout ties every control to its settings
// key; the code only sets the localised texts.

#include <varnhold/PluginServices.h>
#include <varnhold/ui/ViewController.h>

#include <QPointer>

class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;

namespace varnhold {

class SieveletPreferencesViewController final : public PreferencePane {
public:
    SieveletPreferencesViewController(const QString &nibName, const std::shared_ptr<Bundle> &bundle,
                                      const PluginServices &services);

    QString preferenceIdentifier() const override;
    QString preferenceTitle() const override;
    QImage preferenceIcon() const override;
    void localize() override;

protected:
    void viewDidLoad() override;

private:
    std::shared_ptr<Bundle> m_pluginBundle;
    QPointer<QCheckBox> m_chkboxEnableCommentArtFilter;
    QPointer<QRadioButton> m_radioShrinkToSingleLine;
    QPointer<QRadioButton> m_radioReplaceMessage;
    QPointer<QLabel> m_labelCommentArtThreshold;
    QPointer<QLabel> m_labelLineSuffix;
    QPointer<QCheckBox> m_chkboxEnabeKeepalive;
    QPointer<QLabel> m_labelKeepaliveSuffix;
    QPointer<QCheckBox> m_chkboxEnableReset;
    QPointer<QLabel> m_labelResetSuffix;
    QPointer<QLabel> m_labelVIPName;
    QPointer<QLabel> m_labelNotifyResetColor;
    QPointer<QLabel> m_labelPsotBeforeResetMessage;
    // Beyond the outlets above: the group titles and the interval fields' names.
    QPointer<QGroupBox> m_boxCommentArt;
    QPointer<QGroupBox> m_boxOwnerCommands;
    QPointer<QLabel> m_labelKeepaliveInterval;
    QPointer<QLabel> m_labelResetInterval;
};

} // namespace varnhold
