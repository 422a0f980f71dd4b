#pragma once
// Desktop notifications and sounds for a user's first comment, every comment, NG comments,
// a chosen number of minutes into the program, and 3 minutes and 1 minute before its end
// (again every 30-minute frame), each channel switched apart for owner and listener.
//
// Threads: connection starts, comments and disconnect arrive on the viewer's comment
// thread; the menu on the main thread; the remaining-time timers fire on the application's
// run loop; the user-defined time ticks on the plug-in's concurrent queue "Notification".

#include <varnhold/AudioDevices.h>
#include <varnhold/PluginServices.h>
#include <varnhold/VarnholdPluginProtocol.h>

#include <varnhold/time/FloodCap.h>

#include <QDateTime>

#include <atomic>
#include <memory>
#include <mutex>

namespace varnhold {

class DispatchQueue;
class DispatchSource;
class Timer;
class UserDefaults;

// Exported constants (seconds unless said otherwise).
extern const double PluginVersion;
extern const double MinutePerSec;
extern const double Remain3min;
extern const double Remain1min;
extern const double ProgramFrame;

class Notification final : public VarnholdPluginProtocol {
public:
    static QString pluginName();

    Notification(std::shared_ptr<Bundle> bundle, const PluginServices &services);
    ~Notification() override;

    QString humanReadablePluginName() const override;
    double pluginVersion() const override { return PluginVersion; }
    std::optional<QVariantMap> defaultsDictionary(const std::shared_ptr<Bundle> &bundle) override;
    const PreferencePaneClass *pluginPreferenceClassName() const override;
    std::optional<QString> nibName() const override;
    // Built on the first call (switching the comment events on), the same item afterwards.
    std::shared_ptr<MenuItem> pluginMenuItem() override;

    void startConnection(const std::shared_ptr<CommentVector> &vector,
                         const std::shared_ptr<NicoLivePlayerstatus> &status, bool owner) override;
    void processCommentWithClass(const std::shared_ptr<CommentVector> &vector,
                                 const std::shared_ptr<NicoLiveComment> &comment, bool owner) override;
    void programStatusChanged(const std::shared_ptr<NicoLivePlayerstatus> &status, bool owner) override;
    void disconnect() override;

    void toggleNotify(MenuItem &sender);
    void playSound(const QString &name);
    void setupUserdefinedTimer(const std::shared_ptr<NicoLivePlayerstatus> &status, bool owner);
    // `followEnd`: the end moved, so a mark already past also drops the timer of the old end.
    void setupRemainTimers(const std::shared_ptr<NicoLivePlayerstatus> &status, bool owner, bool followEnd = false);
    void remain3minute(Timer &timer);
    void remain1minute(Timer &timer);

    bool enableNotification() const { return m_enableNotification.load(); }

private:
    // Lets timers tell whether the instance still exists and keeps it while one runs;
    // recursive because a tick stops its own timer, whose cancel handler may run inline.
    struct Liveness {
        std::recursive_mutex mutex;
        bool alive = true;
    };
    // One event's keys: its notification and sound switches for owner and listener and
    // the key of its sound name.
    struct EventKeys {
        const QString &bannerAtOwner;
        const QString &bannerAtListener;
        const QString &soundAtOwner;
        const QString &soundAtListener;
        const QString &soundName;
    };

    void userDefinedTick(const std::shared_ptr<NicoLivePlayerstatus> &status, bool owner);
    void remainMark(Timer &timer, const EventKeys &keys, const QString &descriptionKey);
    // `capped`: a comment event, held to "NotificationMaxPerMinute".
    void announce(const EventKeys &keys, bool owner, bool gated, const QString &title, const QString &description,
                  const QString &name, const QImage &icon, int priority, bool capped = false);
    std::shared_ptr<Timer> makeRemainTimer(double beforeEnd, const std::shared_ptr<NicoLivePlayerstatus> &status,
                                           bool owner, void (Notification::*callback)(Timer &));
    QString text(const QString &key) const;

    std::shared_ptr<Bundle> m_pluginBundle;
    std::shared_ptr<UserDefaults> m_defaults;
    const AudioDeviceMap m_audioDevices;
    std::atomic<bool> m_enableNotification { false };
    std::shared_ptr<MenuItem> m_pluginMenuItem;
    std::shared_ptr<DispatchQueue> m_queue;
    std::shared_ptr<DispatchSource> m_userTimerSource;
    std::shared_ptr<Timer> m_remain3minuteTimer;
    std::shared_ptr<Timer> m_remain1minuteTimer;

    PluginServices m_services;
    // Guards every field above that is written after construction: the user-defined timer
    // is stored on the comment thread and cleared on the queue, so both go through here.
    // Never held while a timer is stopped (its handlers may run inline).
    mutable std::mutex m_mutex;
    std::shared_ptr<Liveness> m_liveness = std::make_shared<Liveness>();
    // Last, so that they go first: a summary may still use everything above.
    FloodCap m_bannerCap;
    FloodCap m_soundCap;
};

} // namespace varnhold
