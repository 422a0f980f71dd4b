#pragma once
// The notification pane: the output device and volume, and per event the notification
// and sound switches for owner and listener and the event's sound. Every control edits its
// setting through the layout; the code fills the pop-ups, sets the texts and plays a
// preview when a sound is chosen. Main thread only.

#include <varnhold/AudioDevices.h>
#include <varnhold/PluginServices.h>
#include <varnhold/ui/ViewController.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QStringList>

namespace varnhold {

class NotificationPreferenceViewController final : public PreferencePane {
public:
    NotificationPreferenceViewController(const QString &nibName, const std::shared_ptr<Bundle> &bundle,
                                         const PluginServices &services);

    QString preferenceIdentifier() const override { return QStringLiteral("Notification"); }
    QString preferenceTitle() const override;
    QImage preferenceIcon() const override;
    void localize() override;

    // The names of the sounds in the sound folders, sorted by plain comparison; a name in
    // two folders is listed twice.
    QStringList buildSoundsList() const;
    void soundSelected(QComboBox *sender);

protected:
    void viewDidLoad() override;

private:
    QString text(const char *key) const;
    void fillPopup(QComboBox *popup, const QStringList &titles, const QString &key, const QString &placeholder);
    void lineUpLabels();

    std::shared_ptr<Bundle> pluginBundle;
    const AudioDeviceMap audioDevices;
    QPointer<QGroupBox> boxSoundOutput;
    QPointer<QLabel> labelSoundOutputTo;
    QPointer<QComboBox> popupSoundDeviceNames;
    QPointer<QLabel> labelVolume;
    QPointer<QGroupBox> boxNotifyDetail;
    QPointer<QLabel> labelNotifyNotification;
    QPointer<QLabel> labelNotifySound;
    QPointer<QLabel> labelComment;
    QPointer<QLabel> labelNGComment;
    QPointer<QLabel> labelTime;
    QPointer<QLabel> labelNotifyFirstComment;
    QPointer<QLabel> labelNotifyEveryComment;
    QPointer<QLabel> labelNotifyNGComment;
    QPointer<QLabel> labelNotifyStartFrom;
    QPointer<QLabel> labelRemain3min;
    QPointer<QLabel> labelRemain1min;
    QPointer<QComboBox> popupFirstCommentSound;
    QPointer<QComboBox> popupEveryCommentSound;
    QPointer<QComboBox> popupNGCommentSound;
    QPointer<QComboBox> popupUserDefinedTimeSound;
    QPointer<QComboBox> popupRemain3minSound;
    QPointer<QComboBox> popupRemain1minSound;

    PluginServices m_services;
};

} // namespace varnhold
