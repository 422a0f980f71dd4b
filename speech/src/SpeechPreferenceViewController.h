#pragma once
// The Speech pane: its controls are tied to the settings by the layout; the code fills the
// device and voice pop-ups, refills a class's voice pop-up when its method changes, and
// puts the texts on the controls.
//
// Threads: main thread only.

#include <varnhold/AudioDevices.h>
#include <varnhold/PluginServices.h>
#include <varnhold/ui/ViewController.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QStringList>

namespace varnhold {

class SpeechPreferenceViewController final : public PreferencePane {
public:
    SpeechPreferenceViewController(const QString &nibName, const std::shared_ptr<Bundle> &bundle,
                                   const PluginServices &services);
    ~SpeechPreferenceViewController() override;

    QString preferenceIdentifier() const override { return QStringLiteral("Speech"); }
    QString preferenceTitle() const override;
    QImage preferenceIcon() const override;
    void localize() override;

    void listenerVoidMethodChanged(QComboBox *sender);
    void ownerrVoidMethodChanged(QComboBox *sender);
    void viprVoidMethodChanged(QComboBox *sender);
    void officialVoidMethodChanged(QComboBox *sender);

    void setupAppleVoiceNames();
    void setupRiruvidadVoiceNames();
    void assignDeviceNames();
    void assignVoiceNames(QComboBox *popup, const QString &kind);
    void setupVoices();

    const QStringList &appleVoices() const { return appleVoiceNames; }
    const QStringList &aquesTalkVoices() const { return riruvidadVoiceNames; }

protected:
    void viewDidLoad() override;

private:
    QString text(const char *key) const;
    void methodChanged(QComboBox *sender, const QString &methodKey, QComboBox *voicePopup);
    void tieOutputVolume();
    void showInvalidNGWords();
    // A method changed elsewhere while the pane is shown: its pop-up and voices follow.
    void followMethod(QComboBox *method, const QString &methodKey, QComboBox *voice, const QString &voiceKey);
    std::vector<int> methodObservers;

    std::shared_ptr<Bundle> pluginBundle;
    AudioDeviceMap audioDevices;
    QStringList riruvidadVoiceNames;
    QStringList appleVoiceNames;
    QPointer<QGroupBox> boxEnableSpeech;
    QPointer<QCheckBox> chkboxEnableSpeechAtListener;
    QPointer<QComboBox> popupSpeechAtListenerDevice;
    QPointer<QCheckBox> chkboxEnableSpeechAtOwner;
    QPointer<QComboBox> popupSpeechAtOwnerDevice;
    QPointer<QGroupBox> boxCommon;
    QPointer<QCheckBox> chkboxSkipBeginWithSlash;
    QPointer<QCheckBox> chkboxSkipAnonymouComment;
    QPointer<QCheckBox> chkboxSkipCruiseComment;
    QPointer<QCheckBox> chkboxEnableLerning;
    QPointer<QCheckBox> chkboxEnableLerningFronAnonymous;
    QPointer<QCheckBox> chkboxEnalbleLarningFromCruise;
    QPointer<QGroupBox> boxAppendNameAndTitle;
    QPointer<QCheckBox> chkboxAddOwnerName;
    QPointer<QCheckBox> chkboxAddLinkTitle;
    QPointer<QCheckBox> chkboxAddVideoTitle;
    QPointer<QGroupBox> boxCommentTemplate;
    QPointer<QLabel> labelCommentTemplate;
    QPointer<QLabel> labelNameTemplate;
    QPointer<QGroupBox> boxSpeechMethod;
    QPointer<QLabel> labelSpeechMethod;
    QPointer<QLabel> labelVoice;
    QPointer<QCheckBox> chkboxListenersVoice;
    QPointer<QCheckBox> chkboxOwnersVoice;
    QPointer<QCheckBox> chkboxVIPVoice;
    QPointer<QCheckBox> chkboxOfficialVoice;
    QPointer<QComboBox> popupLisnersMethod;
    QPointer<QComboBox> popupOwnerMethod;
    QPointer<QComboBox> popupVIPMethod;
    QPointer<QComboBox> popupOfficialMethod;
    QPointer<QComboBox> popupLisnersVoice;
    QPointer<QComboBox> popupOwnerVoice;
    QPointer<QComboBox> popupVIPVoice;
    QPointer<QComboBox> popupOfficialVoice;
};

} // namespace varnhold
