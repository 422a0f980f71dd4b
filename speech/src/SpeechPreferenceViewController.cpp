/*
 * Runs the Speech pane's pop-ups, its texts and the few controls that need code. viewDidLoad() is
 * the entry: it looks up the controls, puts the translated texts on them, collects the voice names
 * and then selects what the settings hold. The order matters, because localize() gives the method
 * items the stored words that setupVoices() searches for, and setupVoices() hands the collected
 * names to its observers. From then on a user's choice goes from pop-up to settings through
 * methodChanged(), and a change made elsewhere comes back through followMethod().
 */
#include "SpeechPreferenceViewController.h"

#include "SpeechNGWords.h"
#include "SpeechSettings.h"

#include <varnhold/AudioDevicePopUp.h>
#include <varnhold/PluginSkeleton.h>
#include <varnhold/foundation/Bundle.h>
#include <varnhold/foundation/PropertyList.h>
#include <varnhold/foundation/QueuedCall.h>
#include <varnhold/foundation/ThreadRole.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/speech/SpeechPlatform.h>

#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

namespace varnhold {
namespace {
// The string table in which text() looks up this pane's keys.
const QString kTable = QStringLiteral("Speech");
}

// The device map is read once, here, for output devices only, and is empty when no list can be
// had. The controls are fetched later, in viewDidLoad().
SpeechPreferenceViewController::SpeechPreferenceViewController(const QString &nibName,
                                                               const std::shared_ptr<Bundle> &bundle,
                                                               const PluginServices &services)
    : PreferencePane(nibName, bundle, services.defaults)
    , m_pluginBundle(bundle)
    , m_audioDevices(
          CreateAudoiDeviceDict(kAudioDevicePropertyScopeOutput, services.audioDevices).value_or(AudioDeviceMap()))
{
}

QString SpeechPreferenceViewController::text(const char *key) const
{
    // Without a bundle the key itself is the text, so a label reads "Voice" rather than nothing.
    return m_pluginBundle ? localizedText(*m_pluginBundle, QString::fromLatin1(key), kTable) : QString::fromLatin1(key);
}

QString SpeechPreferenceViewController::preferenceTitle() const
{
    return text("PreferenceTitle");
}

QImage SpeechPreferenceViewController::preferenceIcon() const
{
    // A null image stands for the icon when there is no bundle.
    return m_pluginBundle ? bundleImage(*m_pluginBundle, QStringLiteral("zuradiro")) : QImage();
}

void SpeechPreferenceViewController::viewDidLoad()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    // The outlets come first: the table below and the methods called at the end use these pointers
    // as they stand at that moment.
    m_boxEnableSpeech = outlet<QGroupBox>("boxEnableSpeech");
    m_chkboxEnableSpeechAtListener = outlet<QCheckBox>("chkboxEnableSpeechAtListener");
    m_popupSpeechAtListenerDevice = outlet<QComboBox>("popupSpeechAtListenerDevice");
    m_chkboxEnableSpeechAtOwner = outlet<QCheckBox>("chkboxEnableSpeechAtOwner");
    m_popupSpeechAtOwnerDevice = outlet<QComboBox>("popupSpeechAtOwnerDevice");
    m_boxCommon = outlet<QGroupBox>("boxCommon");
    m_chkboxSkipBeginWithSlash = outlet<QCheckBox>("chkboxSkipBeginWithSlash");
    m_chkboxSkipAnonymouComment = outlet<QCheckBox>("chkboxSkipAnonymouComment");
    m_chkboxSkipCruiseComment = outlet<QCheckBox>("chkboxSkipCruiseComment");
    m_chkboxEnableLerning = outlet<QCheckBox>("chkboxEnableLerning");
    m_chkboxEnableLerningFronAnonymous = outlet<QCheckBox>("chkboxEnableLerningFronAnonymous");
    m_chkboxEnalbleLarningFromCruise = outlet<QCheckBox>("chkboxEnalbleLarningFromCruise");
    m_boxAppendNameAndTitle = outlet<QGroupBox>("boxAppendNameAndTitle");
    m_chkboxAddOwnerName = outlet<QCheckBox>("chkboxAddOwnerName");
    m_chkboxAddLinkTitle = outlet<QCheckBox>("chkboxAddLinkTitle");
    m_chkboxAddVideoTitle = outlet<QCheckBox>("chkboxAddVideoTitle");
    m_boxCommentTemplate = outlet<QGroupBox>("boxCommentTemplate");
    m_labelCommentTemplate = outlet<QLabel>("labelCommentTemplate");
    m_labelNameTemplate = outlet<QLabel>("labelNameTemplate");
    m_boxSpeechMethod = outlet<QGroupBox>("boxSpeechMethod");
    m_labelSpeechMethod = outlet<QLabel>("labelSpeechMethod");
    m_labelVoice = outlet<QLabel>("labelVoice");
    m_chkboxListenersVoice = outlet<QCheckBox>("chkboxListenersVoice");
    m_chkboxOwnersVoice = outlet<QCheckBox>("chkboxOwnersVoice");
    m_chkboxVIPVoice = outlet<QCheckBox>("chkboxVIPVoice");
    m_chkboxOfficialVoice = outlet<QCheckBox>("chkboxOfficialVoice");
    m_popupLisnersMethod = outlet<QComboBox>("popupLisnersMethod");
    m_popupOwnerMethod = outlet<QComboBox>("popupOwnerMethod");
    m_popupVIPMethod = outlet<QComboBox>("popupVIPMethod");
    m_popupOfficialMethod = outlet<QComboBox>("popupOfficialMethod");
    m_popupLisnersVoice = outlet<QComboBox>("popupLisnersVoice");
    m_popupOwnerVoice = outlet<QComboBox>("popupOwnerVoice");
    m_popupVIPVoice = outlet<QComboBox>("popupVIPVoice");
    m_popupOfficialVoice = outlet<QComboBox>("popupOfficialVoice");

    // QComboBox sends activated for a user's choice, not for setCurrentIndex(). The selections
    // that setupVoices() and followMethod() make in code therefore do not run these actions and
    // write nothing back.
    const std::pair<QComboBox *, void (SpeechPreferenceViewController::*)(QComboBox *)> actions[] = {
        { m_popupLisnersMethod, &SpeechPreferenceViewController::listenerVoidMethodChanged },
        { m_popupOwnerMethod, &SpeechPreferenceViewController::ownerrVoidMethodChanged },
        { m_popupVIPMethod, &SpeechPreferenceViewController::viprVoidMethodChanged },
        { m_popupOfficialMethod, &SpeechPreferenceViewController::officialVoidMethodChanged },
    };
    for (const auto &[popup, action] : actions) {
        if (popup)
            QObject::connect(popup, &QComboBox::activated, popup, [this, popup, action] { (this->*action)(popup); });
    }

    // The list's lines that do not compile are named under it as the user types.
    if (auto list = outlet<QPlainTextEdit>("txtNGWords"))
        QObject::connect(list, &QPlainTextEdit::textChanged, list, [this] { showInvalidNGWords(); });
    // Has to come before setupVoices(), which finds a method by its item data; that data is put on
    // the items in here.
    localize();
    assignDeviceNames();
    // Both name lists have to be complete before setupVoices(): it fills the voice pop-ups from
    // them, and its observers keep copies that do not see later changes.
    setupAppleVoiceNames();
    setupRiruvidadVoiceNames();
    setupVoices();
    tieOutputVolume();
}

// Can be called again at no loss: the texts are set anew from their keys, and the method items
// keep the word they were given the first time.
void SpeechPreferenceViewController::localize()
{
    // The fields are null until viewDidLoad() has fetched them. Controls without a field are
    // looked up by name on each call.
    const std::pair<QWidget *, const char *> texts[] = {
        { m_boxEnableSpeech, "EnableSpeech" },
        { m_chkboxEnableSpeechAtListener, "EnableSpeechAtListener" },
        { m_chkboxEnableSpeechAtOwner, "EnableSpeechAtOwner" },
        { m_boxCommon, "Common" },
        { m_chkboxSkipBeginWithSlash, "SkipBeginWithSlash" },
        { m_chkboxSkipAnonymouComment, "SkipAnonymouComment" },
        { m_chkboxSkipCruiseComment, "SkipCruiseComment" },
        { m_chkboxEnableLerning, "EnableLerning" },
        { m_chkboxEnableLerningFronAnonymous, "EnableLerningFronAnonymous" },
        { m_chkboxEnalbleLarningFromCruise, "EnalbleLarningFromCruise" },
        { m_boxAppendNameAndTitle, "AppendNameAndTitle" },
        { m_chkboxAddOwnerName, "AddOwnerName" },
        { m_chkboxAddLinkTitle, "AddLinkTitle" },
        { m_chkboxAddVideoTitle, "AddVideoTitle" },
        { m_boxCommentTemplate, "CommentTemplate" },
        { m_labelCommentTemplate, "TemplateOfComment" },
        { m_labelNameTemplate, "TemplateOfName" },
        { m_boxSpeechMethod, "SpeechMethod" },
        { m_labelSpeechMethod, "SpeechMethod" },
        { m_labelVoice, "Voice" },
        { m_chkboxListenersVoice, "ListenersVoice" },
        { m_chkboxOwnersVoice, "OwnersVoice" },
        { m_chkboxVIPVoice, "VIPVoice" },
        { m_chkboxOfficialVoice, "OfficialVoice" },
        // Beyond the named controls: the numbers and the placeholders.
        { outlet<QLabel>("labelTemplatePlaceholders"), "TemplatePlaceholders" },
        { outlet<QLabel>("labelSkipBehind"), "SkipBehindSeconds" },
        { outlet<QLabel>("labelMaxUtteranceLength"), "MaxUtteranceLength" },
        { outlet<QLabel>("labelOutputVolume"), "OutputVolume" },
        { outlet<QLabel>("labelAppleVoiceSpeed"), "AppleVoiceSpeed" },
        { outlet<QLabel>("labelAquesTalkVoiceSpeed"), "AquesTalkVoiceSpeed" },
        { outlet<QLabel>("labelAquesTalkVoiceVolume"), "AquesTalkVoiceVolume" },
        { outlet<QCheckBox>("chkboxReadShownText"), "ReadShownText" },
        { outlet<QGroupBox>("boxNGWords"), "NGWords" },
        { outlet<QLabel>("labelNGWords"), "NGWordsList" },
        { outlet<QLabel>("labelNGAction"), "NGAction" },
        { outlet<QRadioButton>("radioNGSkip"), "NGSkipComment" },
        { outlet<QRadioButton>("radioNGReplace"), "NGReplaceWord" },
        { outlet<QLabel>("labelNGReplacement"), "NGReplacementLabel" },
    };
    for (const auto &[control, key] : texts)
        setLocalizedText(control, text(key));
    if (auto list = outlet<QWidget>("txtNGWords"))
        list->setToolTip(text("NGWordsTip"));
    // The hint in the empty field is the same text that is spoken when no replacement is set.
    if (auto replacement = outlet<QLineEdit>("txtfldNGReplacement"))
        replacement->setPlaceholderText(text("NGReplacement"));
    // The message under the list is translated text as well, so it is rebuilt along with the
    // others.
    showInvalidNGWords();
    for (const char *field : { "txtfldCommentTemplate", "txtfldNameTemplate" }) {
        if (auto edit = outlet<QWidget>(field))
            edit->setToolTip(text("TemplatePlaceholders"));
    }
    const std::pair<const char *, const char *> suffixes[] = {
        { "spinSkipBehind", "SecondsSuffix" },
        { "spinMaxUtteranceLength", "CharactersSuffix" },
    };
    // A spin box shows its special text in place of the number while it stands at its minimum.
    // With a minimum of 0 that is the value meaning off for both of these settings.
    for (const auto &[name, key] : suffixes) {
        if (auto spin = outlet<QSpinBox>(name)) {
            spin->setSuffix(text(key));
            spin->setSpecialValueText(text("Off"));
        }
    }
    const std::pair<const char *, const char *> units[] = {
        { "spinOutputVolume", "PercentSuffix" },
        { "spinAppleVoiceSpeed", "WordsPerMinuteSuffix" },
        { "spinAquesTalkVoiceSpeed", "TimesSuffix" },
        { "spinAquesTalkVoiceVolume", "TimesSuffix" },
    };
    for (const auto &[name, key] : units) {
        // QAbstractSpinBox has no setSuffix(), so the box is cast to whichever of the two number
        // types it is.
        if (auto spin = outlet<QAbstractSpinBox>(name)) {
            if (auto whole = qobject_cast<QSpinBox *>(spin))
                whole->setSuffix(text(key));
            else if (auto real = qobject_cast<QDoubleSpinBox *>(spin))
                real->setSuffix(text(key));
        }
    }
    // The method pop-ups show the engines' names in the user's language; each item keeps
    // the method word that is stored.
    for (QComboBox *popup : { m_popupLisnersMethod, m_popupOwnerMethod, m_popupVIPMethod, m_popupOfficialMethod }) {
        // The first pass copies the item's own text into its data before the title is replaced:
        // "Apple" becomes the data, and only then does the translated name become the title. On a
        // later pass the data is already valid and is left alone, otherwise the translated title
        // would be taken for the stored word. A null pop-up gives no turns.
        for (int i = 0; popup && i < popup->count(); ++i) {
            if (!popup->itemData(i).isValid())
                popup->setItemData(i, popup->itemText(i));
            const QString method = popup->itemData(i).toString();
            if (method == SpeechMethodApple)
                popup->setItemText(i, text("MethodApple"));
            else if (method == SpeechMethodAquesTalk)
                popup->setItemText(i, text("MethodAquesTalk"));
        }
    }
}

void SpeechPreferenceViewController::showInvalidNGWords()
{
    QLabel *label = outlet<QLabel>("labelNGInvalid");
    QPlainTextEdit *list = outlet<QPlainTextEdit>("txtNGWords");
    if (!label || !list)
        return;
    const QList<int> invalid = SpeechNGWords::invalidLines(list->toPlainText());
    QStringList numbers;
    for (const int line : invalid)
        numbers.append(QString::number(line));
    label->setText(invalid.isEmpty() ? QString() : text("NGInvalidLines").arg(numbers.join(QStringLiteral(", "))));
    label->setVisible(!invalid.isEmpty());
}

void SpeechPreferenceViewController::assignDeviceNames()
{
    const std::pair<QComboBox *, const QString &> popups[] = {
        { m_popupSpeechAtListenerDevice, PrefKeyListenerOutputDevice },
        { m_popupSpeechAtOwnerDevice, PrefKeyOwenrOutputDevice },
    };
    // The setting holds a device's name, which SpeechTask looks up in a map of the same kind to
    // get the identifier. An unset key is passed on as an empty name.
    for (const auto &[popup, key] : popups) {
        fillAudioDevicePopUp(popup, m_audioDevices, userDefaults()->stringForKey(key).value_or(QString()),
                             text("DefaultOutput"));
    }
}

// Collects the Japanese system voices by reading the property list inside each voice folder. The
// names come in the order the folder gives them, as nothing sorts them.
void SpeechPreferenceViewController::setupAppleVoiceNames()
{
    QStringList names;
    const QDir folder(systemVoicesFolder());
    for (const QString &entry : folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        const QFileInfo info(folder.filePath(entry));
        if (!info.isDir())
            continue;
        // An entry whose property list cannot be read is passed over, and the search goes on with
        // the next.
        const auto plist = readPropertyListFile(folder.filePath(entry + QStringLiteral("/Contents/Info.plist")));
        if (!plist)
            continue;
        // A missing or differently typed level turns into an empty map, so a voice without these
        // attributes ends as an invalid value and fails the type test below.
        const QVariant locale = plist->toMap()
                                    .value(QStringLiteral("VoiceAttributes"))
                                    .toMap()
                                    .value(QStringLiteral("VoiceLocaleIdentifier"));
        // Only the last suffix is cut from the folder name: "Name.voice" is listed as "Name", and
        // "A.B.voice" as "A.B".
        if (locale.typeId() == QMetaType::QString && locale.toString() == QLatin1String("ja_JP"))
            names.append(info.completeBaseName());
    }
    // When nothing is found, the list from an earlier call stays.
    if (!names.isEmpty())
        m_appleVoiceNames = names;
}

// These voices are resources of the plug-in's own bundle, told by the suffix "phont"; the name
// without that suffix is what the pop-up shows and the setting is compared with.
void SpeechPreferenceViewController::setupRiruvidadVoiceNames()
{
    QStringList names;
    if (m_pluginBundle) {
        for (const QString &name : m_pluginBundle->resourceNames()) {
            const QFileInfo info(name);
            if (info.suffix() == QLatin1String("phont"))
                names.append(info.completeBaseName());
        }
    }
    // As with the system voices, an empty result does not replace the earlier list.
    if (!names.isEmpty())
        m_riruvidadVoiceNames = names;
}

// Fills the pop-up for one engine. A kind that is neither engine word, the empty string included,
// leaves it empty. The stored voice is not selected here; a caller that wants it shown does so
// afterwards.
void SpeechPreferenceViewController::assignVoiceNames(QComboBox *popup, const QString &kind)
{
    if (!popup)
        return;
    popup->clear();
    if (kind == SpeechMethodAquesTalk)
        popup->addItems(m_riruvidadVoiceNames);
    else if (kind == SpeechMethodApple)
        popup->addItems(m_appleVoiceNames);
}

// Shows the stored method and voice of each of the four classes, then starts following the method
// key. Each run adds observers, so it belongs in viewDidLoad() and not in a refresh.
void SpeechPreferenceViewController::setupVoices()
{
    const std::tuple<QComboBox *, const QString &, QComboBox *, const QString &> classes[] = {
        { m_popupLisnersMethod, PrefKeyListenerMethod, m_popupLisnersVoice, PrefKeyListenersVoice },
        { m_popupOwnerMethod, PrefKeyOwnerMethod, m_popupOwnerVoice, PrefKeyOwnerVoice },
        { m_popupVIPMethod, PrefKeyVIPMethod, m_popupVIPVoice, PrefKeyVIPVoice },
        { m_popupOfficialMethod, PrefKeyOfficalMethod, m_popupOfficialVoice, PrefKeyOfficialVoice },
    };
    for (const auto &[method, methodKey, voice, key] : classes) {
        if (!method || !voice)
            continue;
        // Searches the item data, not the translated title. An unset or unknown word gives -1:
        // nothing is selected, currentData() is invalid, and the voice pop-up is left empty for
        // want of a kind.
        method->setCurrentIndex(method->findData(userDefaults()->stringForKey(methodKey).value_or(QString())));
        assignVoiceNames(voice, method->currentData().toString());
        // Filling an empty combo box can make its first item current, so the stored voice is
        // selected after the names are in. A voice that is not in the list gives -1 and no
        // selection.
        voice->setCurrentIndex(voice->findText(userDefaults()->stringForKey(key).value_or(QString())));
        followMethod(method, methodKey, voice, key);
    }
}

void SpeechPreferenceViewController::followMethod(QComboBox *method, const QString &methodKey, QComboBox *voice,
                                                  const QString &voiceKey)
{
    // The pop-ups show translated names, so the kit's binding (which stores the title)
    // cannot follow the key: the pane does, on the main thread, while the pop-ups live.
    QPointer<QComboBox> methodPopup(method);
    // Guarded pointers, because the observer and its queued call may run when the pop-ups are
    // already gone.
    QPointer<QComboBox> voicePopup(voice);
    const std::shared_ptr<UserDefaults> defaults = userDefaults();
    // The callbacks capture these copies instead of the pane, so a call still queued when the pane
    // is destroyed does not touch it.
    const QStringList aquesTalk = m_riruvidadVoiceNames;
    const QStringList apple = m_appleVoiceNames;
    m_methodObservers.push_back(defaults->addObserver(methodKey, [=](const QString &, const QVariant &value) {
        QComboBox *target = methodPopup.data();
        if (!target)
            return;
        // The pop-ups are changed in a queued call, not inside the notification. Either may be
        // destroyed in between, which is why both are tested again.
        invokeQueued(target, [=] {
            if (!methodPopup || !voicePopup)
                return;
            const int index = methodPopup->findData(value.toString());
            // Ends the round trip of a choice made in this pane: methodChanged() stored the word
            // of the item already shown, so the index is equal and the voice list is not filled a
            // second time.
            if (index == methodPopup->currentIndex())
                return;
            methodPopup->setCurrentIndex(index);
            voicePopup->clear();
            const QString kind = methodPopup->currentData().toString();
            voicePopup->addItems(kind == SpeechMethodAquesTalk   ? aquesTalk
                                     : kind == SpeechMethodApple ? apple
                                                                 : QStringList());
            // The voice is read when the queued call runs, so one stored just after the method is
            // picked up too.
            voicePopup->setCurrentIndex(voicePopup->findText(defaults->stringForKey(voiceKey).value_or(QString())));
        });
    }));
}

SpeechPreferenceViewController::~SpeechPreferenceViewController()
{
    // The observers are registered with the settings object, not with the pane, and would
    // otherwise stay there after it.
    for (const int id : m_methodObservers)
        userDefaults()->removeObserver(id);
}

void SpeechPreferenceViewController::tieOutputVolume()
{
    // Shown in percent, stored as the fraction the engines use.
    QSpinBox *spin = outlet<QSpinBox>("spinOutputVolume");
    if (!spin)
        return;
    // Rounded because the product may fall just short of a whole number: 0.29 * 100 is 28.999...
    // in a double, which a plain cast would turn into 28.
    spin->setValue(int(std::lround(userDefaults()->doubleForKey(PrefKeyOutputVolume) * 100)));
    // Connected only after the first value is set, so that opening the pane does not write the
    // setting. A choice of 35 is stored as 0.35.
    QObject::connect(spin, &QSpinBox::valueChanged, spin, [defaults = userDefaults()](int percent) {
        defaults->setDouble(percent / 100.0, PrefKeyOutputVolume);
    });
}

// The common part of the four actions: stores the engine word of the chosen item and offers that
// engine's voices.
void SpeechPreferenceViewController::methodChanged(QComboBox *sender, const QString &methodKey, QComboBox *voicePopup)
{
    if (!sender)
        return;
    // The data holds the engine word; the title is translated and must not reach the settings.
    const QString method = sender->currentData().toString();
    userDefaults()->setString(method, methodKey);
    assignVoiceNames(voicePopup, method);
}

// This and the next three differ only in the class whose method key and voice pop-up they pass on.
void SpeechPreferenceViewController::listenerVoidMethodChanged(QComboBox *sender)
{
    methodChanged(sender, PrefKeyListenerMethod, m_popupLisnersVoice);
}

void SpeechPreferenceViewController::ownerrVoidMethodChanged(QComboBox *sender)
{
    methodChanged(sender, PrefKeyOwnerMethod, m_popupOwnerVoice);
}

void SpeechPreferenceViewController::viprVoidMethodChanged(QComboBox *sender)
{
    methodChanged(sender, PrefKeyVIPMethod, m_popupVIPVoice);
}

void SpeechPreferenceViewController::officialVoidMethodChanged(QComboBox *sender)
{
    methodChanged(sender, PrefKeyOfficalMethod, m_popupOfficialVoice);
}

} // namespace varnhold
