/*
 * Declares the pane that connects the layout's controls with the speech settings. The base class
 * loads the view and reaches viewDidLoad(), where the fields below get their values; the setup
 * methods then build on one another, names before voices. Control pointers are guarded and may be
 * null, so code that uses one tests it first.
 */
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

// Keeps voice names and devices as lists read at set times, not live views of the system.
class SpeechPreferenceViewController final : public PreferencePane {
public:
    SpeechPreferenceViewController(const QString &nibName, const std::shared_ptr<Bundle> &bundle,
                                   const PluginServices &services);
    // Removes the method observers from the settings.
    ~SpeechPreferenceViewController() override;

    QString preferenceIdentifier() const override { return QStringLiteral("Speech"); }
    QString preferenceTitle() const override;
    QImage preferenceIcon() const override;
    // Also gives the method items their stored words, so it has to run before setupVoices().
    void localize() override;

    // The actions of the four method pop-ups; a null sender is ignored.
    void listenerVoidMethodChanged(QComboBox *sender);
    void ownerrVoidMethodChanged(QComboBox *sender);
    void viprVoidMethodChanged(QComboBox *sender);
    void officialVoidMethodChanged(QComboBox *sender);

    // Both voice searches keep the previous list when they find nothing.
    void setupAppleVoiceNames();
    void setupRiruvidadVoiceNames();
    void assignDeviceNames();
    // `kind` is one of the two engine words; with another the pop-up ends up empty.
    void assignVoiceNames(QComboBox *popup, const QString &kind);
    // Needs the voice names and the localized method items, and registers the observers.
    void setupVoices();

    // Empty until the matching setup method has found a voice.
    const QStringList &appleVoices() const { return m_appleVoiceNames; }
    const QStringList &aquesTalkVoices() const { return m_riruvidadVoiceNames; }

protected:
    void viewDidLoad() override;

private:
    // Returns the key itself when there is no bundle.
    QString text(const char *key) const;
    void methodChanged(QComboBox *sender, const QString &methodKey, QComboBox *voicePopup);
    // Does nothing when the layout has no such spin box.
    void tieOutputVolume();
    void showInvalidNGWords();
    // A method changed elsewhere while the pane is shown: its pop-up and voices follow.
    void followMethod(QComboBox *method, const QString &methodKey, QComboBox *voice, const QString &voiceKey);
    // Ids from addObserver(), one for each followed method pop-up, held for the destructor.
    std::vector<int> m_methodObservers;

    std::shared_ptr<Bundle> m_pluginBundle;
    // Output devices as they were when the pane was constructed.
    AudioDeviceMap m_audioDevices;
    QStringList m_riruvidadVoiceNames;
    QStringList m_appleVoiceNames;
    // Guarded pointers: each turns null by itself when its control is destroyed.
    QPointer<QGroupBox> m_boxEnableSpeech;
    QPointer<QCheckBox> m_chkboxEnableSpeechAtListener;
    QPointer<QComboBox> m_popupSpeechAtListenerDevice;
    QPointer<QCheckBox> m_chkboxEnableSpeechAtOwner;
    QPointer<QComboBox> m_popupSpeechAtOwnerDevice;
    QPointer<QGroupBox> m_boxCommon;
    QPointer<QCheckBox> m_chkboxSkipBeginWithSlash;
    QPointer<QCheckBox> m_chkboxSkipAnonymouComment;
    QPointer<QCheckBox> m_chkboxSkipCruiseComment;
    QPointer<QCheckBox> m_chkboxEnableLerning;
    QPointer<QCheckBox> m_chkboxEnableLerningFronAnonymous;
    QPointer<QCheckBox> m_chkboxEnalbleLarningFromCruise;
    QPointer<QGroupBox> m_boxAppendNameAndTitle;
    QPointer<QCheckBox> m_chkboxAddOwnerName;
    QPointer<QCheckBox> m_chkboxAddLinkTitle;
    QPointer<QCheckBox> m_chkboxAddVideoTitle;
    QPointer<QGroupBox> m_boxCommentTemplate;
    QPointer<QLabel> m_labelCommentTemplate;
    QPointer<QLabel> m_labelNameTemplate;
    QPointer<QGroupBox> m_boxSpeechMethod;
    QPointer<QLabel> m_labelSpeechMethod;
    QPointer<QLabel> m_labelVoice;
    QPointer<QCheckBox> m_chkboxListenersVoice;
    QPointer<QCheckBox> m_chkboxOwnersVoice;
    QPointer<QCheckBox> m_chkboxVIPVoice;
    QPointer<QCheckBox> m_chkboxOfficialVoice;
    // The item data of these four holds the engine word, the title its translation.
    QPointer<QComboBox> m_popupLisnersMethod;
    QPointer<QComboBox> m_popupOwnerMethod;
    QPointer<QComboBox> m_popupVIPMethod;
    QPointer<QComboBox> m_popupOfficialMethod;
    QPointer<QComboBox> m_popupLisnersVoice;
    QPointer<QComboBox> m_popupOwnerVoice;
    QPointer<QComboBox> m_popupVIPVoice;
    QPointer<QComboBox> m_popupOfficialVoice;
};

} // namespace varnhold
