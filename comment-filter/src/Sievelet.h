#pragma once
// The comment filter: shrinks or replaces comment art before it is shown and, in the
// broadcaster's own program, posts "/keepalive" after a silence and "/reset" at an
// interval, announced 30 seconds before.
//
// Threads: comments, connection starts and disconnect arrive on the viewer's comment
// thread; the menu on the main thread; the keep-alive timer fires on the application's
// run loop; the reset tick runs on the plug-in's concurrent queue; settings changes are
// seen on the thread that makes them.
//
// Timers cost nothing while they cannot post: the keep-alive is armed only while it is
// switched on (switching it on arms the wait that is still running), and the reset tick
// skips the seconds before the next notice or "/reset" and stands still while reset is
// off; a change of those settings brings it back to its one-second cadence.

#include "CharacterSet.h"

#include <varnhold/PluginServices.h>
#include <varnhold/VarnholdPluginProtocol.h>

#include <QDateTime>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace varnhold {

class DispatchQueue;
class DispatchSource;
class Timer;
class UserDefaults;

class Sievelet final : public VarnholdPluginProtocol {
public:
    static QString pluginName();

    Sievelet(std::shared_ptr<Bundle> bundle, const PluginServices &services);
    ~Sievelet() override;

    QString humanReadablePluginName() const override;
    double pluginVersion() const override { return 0.1; }
    std::optional<QVariantMap> defaultsDictionary(const std::shared_ptr<Bundle> &bundle) override;
    const PreferencePaneClass *pluginPreferenceClassName() const override;
    std::optional<QString> nibName() const override;
    // A new item on every call, and the filter switched off again.
    std::shared_ptr<MenuItem> pluginMenuItem() override;

    void startConnection(const std::shared_ptr<CommentVector> &vector,
                         const std::shared_ptr<NicoLivePlayerstatus> &status, bool owner) override;
    void processComment(const std::shared_ptr<CommentVector> &vector, const QString &comment, bool owner) override;
    void modifyComment(const std::shared_ptr<NicoLiveComment> &comment) override;
    void disconnect() override;

    void toggleFilterMenu(MenuItem &sender);
    // `string` without any UTF-16 unit that is a member of `set`.
    static QString removeCharactorsFromString(const QString &string, const CharacterSet &set);

    void makeKeepaliveMonitor(const std::shared_ptr<CommentVector> &vector);
    void keepalive(Timer &timer);
    void setupPostResetTimer(const std::shared_ptr<CommentVector> &vector);

    bool enableFiltering() const { return m_enableFiltering.load(); }
    bool readyToPostReset() const { return m_readyToPostReset.load(); }

private:
    // Lets run-loop timers and queue ticks tell whether the instance still exists, and
    // keeps it from going away while one of them runs.
    struct Liveness {
        std::mutex mutex;
        bool alive = true;
    };

    // The silence being waited for since the last comment, whether or not keep-alive is on.
    struct KeepaliveWait {
        std::int64_t fireNanos;
        std::shared_ptr<CommentVector> vector;
    };

    void postResetTick(CommentVector &vector, DispatchSource &source);
    // With m_mutex held: a timer for the wait if keep-alive is on and the wait is still
    // running; returns the timer it replaces, to be invalidated after the lock.
    std::shared_ptr<Timer> armKeepaliveLocked();
    void keepaliveSwitched();
    void resetSettingsChanged();
    double keepAliveIntervalSeconds() const;
    double resetIntervalSeconds() const;
    QString text(const QString &key) const;

    std::shared_ptr<Bundle> m_pluginBundle;
    std::shared_ptr<DispatchQueue> m_queue;
    std::shared_ptr<DispatchSource> m_postResetMonitorSource;
    std::shared_ptr<UserDefaults> m_defaults;
    std::atomic<bool> m_enableFiltering { false };
    std::shared_ptr<MenuItem> m_pluginMenuItem;
    std::shared_ptr<Timer> m_postKeepAliveTimer;
    QDateTime m_lastResetTime;
    std::atomic<bool> m_readyToPostReset { false };

    PluginServices m_services;
    // The bundle's own defaults for the intervals, used in place of a value that is not a number.
    double m_defaultKeepAliveMinutes;
    double m_defaultResetMinutes;
    // Guards the timer, the wait, the source, the menu item and lastResetTime; never held
    // while a timer is invalidated or a source cancelled (their handlers may run inline).
    mutable std::mutex m_mutex;
    std::optional<KeepaliveWait> m_keepaliveWait;
    std::vector<int> m_settingsObservers;
    std::shared_ptr<Liveness> m_liveness = std::make_shared<Liveness>();
};

} // namespace varnhold
