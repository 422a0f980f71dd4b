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

    std::shared_ptr<Bundle> m_pluginBundle;
    const AudioDeviceMap m_audioDevices;
    QPointer<QGroupBox> m_boxSoundOutput;
    QPointer<QLabel> m_labelSoundOutputTo;
    QPointer<QComboBox> m_popupSoundDeviceNames;
    QPointer<QLabel> m_labelVolume;
    QPointer<QGroupBox> m_boxNotifyDetail;
    QPointer<QLabel> m_labelNotifyNotification;
    QPointer<QLabel> m_labelNotifySound;
    QPointer<QLabel> m_labelComment;
    QPointer<QLabel> m_labelNGComment;
    QPointer<QLabel> m_labelTime;
    QPointer<QLabel> m_labelNotifyFirstComment;
    QPointer<QLabel> m_labelNotifyEveryComment;
    QPointer<QLabel> m_labelNotifyNGComment;
    QPointer<QLabel> m_labelNotifyStartFrom;
    QPointer<QLabel> m_labelRemain3min;
    QPointer<QLabel> m_labelRemain1min;
    QPointer<QComboBox> m_popupFirstCommentSound;
    QPointer<QComboBox> m_popupEveryCommentSound;
    QPointer<QComboBox> m_popupNGCommentSound;
    QPointer<QComboBox> m_popupUserDefinedTimeSound;
    QPointer<QComboBox> m_popupRemain3minSound;
    QPointer<QComboBox> m_popupRemain1minSound;

    PluginServices m_services;
};

} // namespace varnhold
