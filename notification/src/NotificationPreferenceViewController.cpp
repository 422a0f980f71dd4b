/*
 * Fills the notification preferences pane once its view has loaded, and plays a preview when the
 * user picks a sound. viewDidLoad() looks up the widgets, localizes them, fills the device and
 * sound pop-ups, ties each sound pop-up to its row's switches and lastly aligns the labels.
 * Widgets are looked up by name and may be missing, so the loops skip null ones. Stored values are
 * read here to be shown or used for the preview; none of these methods writes one itself.
 */
#include "NotificationPreferenceViewController.h"

#include "NotificationSettings.h"

#include <varnhold/AudioDevicePopUp.h>
#include <varnhold/PluginSkeleton.h>
#include <varnhold/audio/SoundPlayerFactory.h>
#include <varnhold/foundation/ThreadRole.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/ui/PopUpFill.h>

#include <QAbstractButton>
#include <QDir>
#include <QDoubleSpinBox>
#include <QSpinBox>

#include <algorithm>

namespace varnhold {
namespace {

const QString kTable = QStringLiteral("NotificationPreference");
// Shown by a pop-up whose stored value is none of its items.
const char *const kNotFound = "(not found)";

} // namespace

NotificationPreferenceViewController::NotificationPreferenceViewController(const QString &nibName,
                                                                           const std::shared_ptr<Bundle> &bundle,
                                                                           const PluginServices &services)
    : PreferencePane(nibName, bundle, services.defaults)
    , m_pluginBundle(bundle)
    , m_audioDevices(
          CreateAudoiDeviceDict(kAudioDevicePropertyScopeOutput, services.audioDevices).value_or(AudioDeviceMap()))
    , m_services(services)
{
}

// Without a bundle the key itself is shown, so a label gets a readable text rather than none.
QString NotificationPreferenceViewController::text(const char *key) const
{
    const QString k = QString::fromLatin1(key);
    return m_pluginBundle ? localizedText(*m_pluginBundle, k, kTable) : k;
}

QString NotificationPreferenceViewController::preferenceTitle() const
{
    return text("PreferenceTitle");
}

QImage NotificationPreferenceViewController::preferenceIcon() const
{
    return m_pluginBundle ? bundleImage(*m_pluginBundle, QStringLiteral("Banner")) : QImage();
}

void NotificationPreferenceViewController::viewDidLoad()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    m_boxSoundOutput = outlet<QGroupBox>("boxSoundOutput");
    m_labelSoundOutputTo = outlet<QLabel>("labelSoundOutputTo");
    m_popupSoundDeviceNames = outlet<QComboBox>("popupSoundDeviceNames");
    m_labelVolume = outlet<QLabel>("labelVolume");
    m_boxNotifyDetail = outlet<QGroupBox>("boxNotifyDetail");
    m_labelNotifyNotification = outlet<QLabel>("labelNotifyNotification");
    m_labelNotifySound = outlet<QLabel>("labelNotifySound");
    m_labelComment = outlet<QLabel>("labelComment");
    m_labelNGComment = outlet<QLabel>("labelNGComment");
    m_labelTime = outlet<QLabel>("labelTime");
    m_labelNotifyFirstComment = outlet<QLabel>("labelNotifyFirstComment");
    m_labelNotifyEveryComment = outlet<QLabel>("labelNotifyEveryComment");
    m_labelNotifyNGComment = outlet<QLabel>("labelNotifyNGComment");
    m_labelNotifyStartFrom = outlet<QLabel>("labelNotifyStartFrom");
    m_labelRemain3min = outlet<QLabel>("labelRemain3min");
    m_labelRemain1min = outlet<QLabel>("labelRemain1min");
    m_popupFirstCommentSound = outlet<QComboBox>("popupFirstCommentSound");
    m_popupEveryCommentSound = outlet<QComboBox>("popupEveryCommentSound");
    m_popupNGCommentSound = outlet<QComboBox>("popupNGCommentSound");
    m_popupUserDefinedTimeSound = outlet<QComboBox>("popupUserDefinedTimeSound");
    m_popupRemain3minSound = outlet<QComboBox>("popupRemain3minSound");
    m_popupRemain1minSound = outlet<QComboBox>("popupRemain1minSound");

    // Must follow the lookups, since it works on the members they set, and precede lineUpLabels(),
    // which measures the localized texts.
    localize();

    // The placeholder tells two cases apart: with nothing stored it is the default-output text,
    // and with a name stored it is the "(not found)" text, for a device that is absent.
    const QString device = userDefaults()->stringForKey(PrefKeyNotifySoundOutputTo).value_or(QString());
    fillAudioDevicePopUp(m_popupSoundDeviceNames, m_audioDevices, device,
                         device.isEmpty() ? text("DefaultOutput") : text(kNotFound));

    const QStringList sounds = buildSoundsList();
    // Pairs each pop-up with the key from which Notification::announce() reads that event's sound
    // name, so a wrong pairing here would show another event's sound.
    const std::pair<QComboBox *, const QString &> soundPopups[] = {
        { m_popupFirstCommentSound, PrefKeyNotifySoundFirstCommentSoundName },
        { m_popupEveryCommentSound, PrefKeyNotifySoundEveryCommentSoundName },
        { m_popupNGCommentSound, PrefKeyNotifySoundNGCommentSoundName },
        { m_popupUserDefinedTimeSound, PrefKeyNotifySoundUserDefinedSoundName },
        { m_popupRemain3minSound, PrefKeyNotifySoundRemain3minSoundName },
        { m_popupRemain1minSound, PrefKeyNotifySoundRemain1minSoundName },
    };
    for (const auto &[popup, key] : soundPopups) {
        if (!popup)
            continue;
        fillPopup(popup, sounds, key, text(kNotFound));
        QComboBox *sender = popup;
        // Qt emits activated for a choice by the user and not when code sets the index, so filling
        // the pop-up plays nothing, while picking the same item again repeats the preview.
        QObject::connect(popup, &QComboBox::activated, popup, [this, sender] { soundSelected(sender); });
    }

    // A sound pop-up matters only while one of its row's sound switches is on.
    for (QComboBox *popup :
         { m_popupFirstCommentSound.data(), m_popupEveryCommentSound.data(), m_popupNGCommentSound.data(),
           m_popupUserDefinedTimeSound.data(), m_popupRemain3minSound.data(), m_popupRemain1minSound.data() }) {
        if (!popup)
            continue;
        // "popupFirstCommentSound" loses 5 characters at each end and leaves "FirstComment", which
        // gives "chkboxSoundFirstCommentAtOwner" and its AtListener twin. A widget renamed in the
        // layout alone breaks this link without an error.
        const QString row = popup->objectName().mid(5).chopped(5); // popup<Row>Sound
        const QList<QAbstractButton *> switches {
            view()->findChild<QAbstractButton *>(QStringLiteral("chkboxSound%1AtOwner").arg(row)),
            view()->findChild<QAbstractButton *>(QStringLiteral("chkboxSound%1AtListener").arg(row)),
        };
        // Captures the pointers by value, as it outlives this pass of the loop. A missing switch
        // counts as off, so a row with neither keeps its pop-up disabled.
        auto update = [popup, switches] {
            popup->setEnabled(
                std::any_of(switches.begin(), switches.end(), [](QAbstractButton *b) { return b && b->isChecked(); }));
        };
        for (QAbstractButton *button : switches) {
            if (button)
                QObject::connect(button, &QAbstractButton::toggled, popup, update);
        }
        // The toggled signal reports changes and not the present state, so the first state is set
        // by a direct call.
        update();
    }
    lineUpLabels();
}

void NotificationPreferenceViewController::fillPopup(QComboBox *popup, const QStringList &titles, const QString &key,
                                                     const QString &placeholder)
{
    varnhold::fillPopUp(popup, titles, userDefaults()->stringForKey(key).value_or(QString()), placeholder);
}

// Sets the texts from pairs of widget and string key. Widgets without a member of their own are
// looked up on the spot.
void NotificationPreferenceViewController::localize()
{
    const std::pair<QWidget *, const char *> texts[] = {
        { m_boxSoundOutput, "SoundOuputSettings" },
        { outlet<QLabel>("labelMaxPerMinute"), "MaxPerMinute" },
        { m_labelSoundOutputTo, "SoundOutputTo" },
        { m_labelVolume, "Volume" },
        { m_boxNotifyDetail, "Notifytitle" },
        { m_labelNotifyNotification, "BannerNotification" },
        { m_labelNotifySound, "SoundNotification" },
        { m_labelComment, "Comment" },
        { m_labelNGComment, "NGComment" },
        { m_labelTime, "Time" },
        { m_labelNotifyFirstComment, "NotifyFirstComment" },
        { m_labelNotifyEveryComment, "NotifyEveryComment" },
        { m_labelNotifyNGComment, "NotifyNGComment" },
        { m_labelNotifyStartFrom, "NotifyStartFrom" },
        { m_labelRemain3min, "NotifyRemain3min" },
        { m_labelRemain1min, "NotifyRemain1min" },
    };
    for (const auto &[control, key] : texts)
        setLocalizedText(control, text(key));
    // Column headings, the time's label and unit of the layout's own.
    setLocalizedText(outlet<QLabel>("labelUserDefinedTimeValue"), text("UserDefinedTimeValue"));
    // Labels are matched by the start of their names, so any number of them can carry the same
    // heading: each name beginning with "labelColumnOwner" gets the owner text.
    for (QLabel *label : outlet<QWidget>("boxNotifyDetail") ? view()->findChildren<QLabel *>() : QList<QLabel *>()) {
        if (label->objectName().startsWith(QLatin1String("labelColumnOwner")))
            label->setText(text("AtOwner"));
        else if (label->objectName().startsWith(QLatin1String("labelColumnListener")))
            label->setText(text("AtListener"));
    }
    if (auto minutes = outlet<QDoubleSpinBox>("spinUserDefinedTime"))
        minutes->setSuffix(text("MinutesSuffix"));
    if (auto cap = outlet<QSpinBox>("spinMaxPerMinute")) {
        cap->setSuffix(text("PerMinuteSuffix"));
        // Qt shows this text in place of the number while the box stands at its minimum.
        cap->setSpecialValueText(text("NoCap"));
        cap->setToolTip(text("MaxPerMinuteTip"));
    }
}

// The row labels of both boxes (grids, which the kit does not line up as it does forms)
// share one width, so the fields line up across the boxes.
void NotificationPreferenceViewController::lineUpLabels()
{
    const QList<QLabel *> labels { outlet<QLabel>("labelMaxPerMinute"),
                                   m_labelSoundOutputTo,
                                   m_labelVolume,
                                   m_labelNotifyFirstComment,
                                   m_labelNotifyEveryComment,
                                   m_labelNotifyNGComment,
                                   m_labelNotifyStartFrom,
                                   m_labelRemain3min,
                                   m_labelRemain1min };
    // The widest size hint wins and a missing label counts as 0: hints of 80, 120 and 95 give 120.
    // It is set as a minimum, so a label may still be wider.
    int width = 0;
    for (QLabel *label : labels)
        width = std::max(width, label ? label->sizeHint().width() : 0);
    for (QLabel *label : labels) {
        if (!label)
            continue;
        label->setMinimumWidth(width);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
}

// Reads the folders anew on each call. Hidden and system entries are included and directories are
// listed like files; a folder that does not exist adds nothing. Names are not made unique, so one
// found in two folders is in the result twice. Without a sound factory the default folders are
// listed, though soundSelected() then plays nothing.
QStringList NotificationPreferenceViewController::buildSoundsList() const
{
    const QStringList folders
        = m_services.sounds ? m_services.sounds->soundFolders() : SoundPlayerFactory::defaultSoundFolders();
    QStringList names;
    for (const QString &folder : folders) {
        const QStringList entries
            = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &entry : entries)
            names.append(soundNameOfFile(entry));
    }
    // Plain comparison of UTF-16 units: case-sensitive, not numeric, not locale-aware.
    std::sort(names.begin(), names.end());
    return names;
}

// Previews the picked sound on the device the pane shows at that moment, not on the one stored in
// the defaults; the volume does come from the defaults.
void NotificationPreferenceViewController::soundSelected(QComboBox *sender)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    if (!sender || !m_services.sounds)
        return;
    // Stays empty when the shown text is no key of the map, such as the default-output text. The
    // empty value is still passed to the player, whereas Notification::playSound() skips that
    // call.
    std::optional<QString> uid;
    if (m_popupSoundDeviceNames) {
        if (const auto found = m_audioDevices.find(m_popupSoundDeviceNames->currentText());
            found != m_audioDevices.end())
            uid = found->second;
    }
    const std::shared_ptr<SoundPlayer> sound = m_services.sounds->soundNamed(sender->currentText());
    if (!sound)
        return;
    sound->setPlaybackDeviceIdentifier(uid);
    sound->setVolume(double(userDefaults()->floatForKey(PrefKeyNotifySoundVolume)));
    sound->play();
}

} // namespace varnhold
