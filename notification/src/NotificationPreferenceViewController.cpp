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
    , pluginBundle(bundle)
    , audioDevices(
          CreateAudoiDeviceDict(kAudioDevicePropertyScopeOutput, services.audioDevices).value_or(AudioDeviceMap()))
    , m_services(services)
{
}

QString NotificationPreferenceViewController::text(const char *key) const
{
    const QString k = QString::fromLatin1(key);
    return pluginBundle ? localizedText(*pluginBundle, k, kTable) : k;
}

QString NotificationPreferenceViewController::preferenceTitle() const
{
    return text("PreferenceTitle");
}

QImage NotificationPreferenceViewController::preferenceIcon() const
{
    return pluginBundle ? bundleImage(*pluginBundle, QStringLiteral("Banner")) : QImage();
}

void NotificationPreferenceViewController::viewDidLoad()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    boxSoundOutput = outlet<QGroupBox>("boxSoundOutput");
    labelSoundOutputTo = outlet<QLabel>("labelSoundOutputTo");
    popupSoundDeviceNames = outlet<QComboBox>("popupSoundDeviceNames");
    labelVolume = outlet<QLabel>("labelVolume");
    boxNotifyDetail = outlet<QGroupBox>("boxNotifyDetail");
    labelNotifyNotification = outlet<QLabel>("labelNotifyNotification");
    labelNotifySound = outlet<QLabel>("labelNotifySound");
    labelComment = outlet<QLabel>("labelComment");
    labelNGComment = outlet<QLabel>("labelNGComment");
    labelTime = outlet<QLabel>("labelTime");
    labelNotifyFirstComment = outlet<QLabel>("labelNotifyFirstComment");
    labelNotifyEveryComment = outlet<QLabel>("labelNotifyEveryComment");
    labelNotifyNGComment = outlet<QLabel>("labelNotifyNGComment");
    labelNotifyStartFrom = outlet<QLabel>("labelNotifyStartFrom");
    labelRemain3min = outlet<QLabel>("labelRemain3min");
    labelRemain1min = outlet<QLabel>("labelRemain1min");
    popupFirstCommentSound = outlet<QComboBox>("popupFirstCommentSound");
    popupEveryCommentSound = outlet<QComboBox>("popupEveryCommentSound");
    popupNGCommentSound = outlet<QComboBox>("popupNGCommentSound");
    popupUserDefinedTimeSound = outlet<QComboBox>("popupUserDefinedTimeSound");
    popupRemain3minSound = outlet<QComboBox>("popupRemain3minSound");
    popupRemain1minSound = outlet<QComboBox>("popupRemain1minSound");

    localize();

    const QString device = userDefaults()->stringForKey(PrefkeyNotifySoundOutputTo).value_or(QString());
    fillAudioDevicePopUp(popupSoundDeviceNames, audioDevices, device,
                         device.isEmpty() ? text("DefaultOutput") : text(kNotFound));

    const QStringList sounds = buildSoundsList();
    const std::pair<QComboBox *, const QString &> soundPopups[] = {
        { popupFirstCommentSound, PrefkeyNotifySoundFirstCommentSoundName },
        { popupEveryCommentSound, PrefkeyNotifySoundEveryCommentSoundName },
        { popupNGCommentSound, PrefkeyNotifySoundNGCommentSoundName },
        { popupUserDefinedTimeSound, PrefkeyNotifySoundUserDefinedSoundName },
        { popupRemain3minSound, PrefkeyNotifySoundRemain3minSoundName },
        { popupRemain1minSound, PrefkeyNotifySoundRemain1minSoundName },
    };
    for (const auto &[popup, key] : soundPopups) {
        if (!popup)
            continue;
        fillPopup(popup, sounds, key, text(kNotFound));
        QComboBox *sender = popup;
        QObject::connect(popup, &QComboBox::activated, popup, [this, sender] { soundSelected(sender); });
    }

    // A sound pop-up matters only while one of its row's sound switches is on.
    for (QComboBox *popup :
         { popupFirstCommentSound.data(), popupEveryCommentSound.data(), popupNGCommentSound.data(),
           popupUserDefinedTimeSound.data(), popupRemain3minSound.data(), popupRemain1minSound.data() }) {
        if (!popup)
            continue;
        const QString row = popup->objectName().mid(5).chopped(5); // popup<Row>Sound
        const QList<QAbstractButton *> switches {
            view()->findChild<QAbstractButton *>(QStringLiteral("chkboxSound%1AtOwner").arg(row)),
            view()->findChild<QAbstractButton *>(QStringLiteral("chkboxSound%1AtListener").arg(row)),
        };
        auto update = [popup, switches] {
            popup->setEnabled(
                std::any_of(switches.begin(), switches.end(), [](QAbstractButton *b) { return b && b->isChecked(); }));
        };
        for (QAbstractButton *button : switches) {
            if (button)
                QObject::connect(button, &QAbstractButton::toggled, popup, update);
        }
        update();
    }
    lineUpLabels();
}

void NotificationPreferenceViewController::fillPopup(QComboBox *popup, const QStringList &titles, const QString &key,
                                                     const QString &placeholder)
{
    varnhold::fillPopUp(popup, titles, userDefaults()->stringForKey(key).value_or(QString()), placeholder);
}

void NotificationPreferenceViewController::localize()
{
    const std::pair<QWidget *, const char *> texts[] = {
        { boxSoundOutput, "SoundOuputSettings" },
        { outlet<QLabel>("labelMaxPerMinute"), "MaxPerMinute" },
        { labelSoundOutputTo, "SoundOutputTo" },
        { labelVolume, "Volume" },
        { boxNotifyDetail, "Notifytitle" },
        { labelNotifyNotification, "BannerNotification" },
        { labelNotifySound, "SoundNotification" },
        { labelComment, "Comment" },
        { labelNGComment, "NGComment" },
        { labelTime, "Time" },
        { labelNotifyFirstComment, "NotifyFirstComment" },
        { labelNotifyEveryComment, "NotifyEveryComment" },
        { labelNotifyNGComment, "NotifyNGComment" },
        { labelNotifyStartFrom, "NotifyStartFrom" },
        { labelRemain3min, "NotifyRemain3min" },
        { labelRemain1min, "NotifyRemain1min" },
    };
    for (const auto &[control, key] : texts)
        setLocalizedText(control, text(key));
    // Column headings, the time's label and unit of the layout's own.
    setLocalizedText(outlet<QLabel>("labelUserDefinedTimeValue"), text("UserDefinedTimeValue"));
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
        cap->setSpecialValueText(text("NoCap"));
        cap->setToolTip(text("MaxPerMinuteTip"));
    }
}

// The row labels of both boxes (grids, which the kit does not line up as it does forms)
// share one width, so the fields line up across the boxes.
void NotificationPreferenceViewController::lineUpLabels()
{
    const QList<QLabel *> labels { outlet<QLabel>("labelMaxPerMinute"), labelSoundOutputTo,      labelVolume,          labelNotifyFirstComment,
                                   labelNotifyEveryComment, labelNotifyNGComment, labelNotifyStartFrom,
                                   labelRemain3min,         labelRemain1min };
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

void NotificationPreferenceViewController::soundSelected(QComboBox *sender)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    if (!sender || !m_services.sounds)
        return;
    std::optional<QString> uid;
    if (popupSoundDeviceNames) {
        if (const auto found = audioDevices.find(popupSoundDeviceNames->currentText()); found != audioDevices.end())
            uid = found->second;
    }
    const std::shared_ptr<SoundPlayer> sound = m_services.sounds->soundNamed(sender->currentText());
    if (!sound)
        return;
    sound->setPlaybackDeviceIdentifier(uid);
    sound->setVolume(double(userDefaults()->floatForKey(PrefkeyNotifySoundVolume)));
    sound->play();
}

} // namespace varnhold
