#pragma once
// The overlay: a page for the broadcasting software's browser source, served on 127.0.0.1,
// and every comment handed to the plug-ins pushed to it as it arrives (OverlayServer).
// "OverlayEnabled" (the menu item and the pane) switches it on; the page's address and token
// are printed once on standard error when it starts serving.
//
// Threads: connection and comment calls on the comment thread, one at a time: they number
// the comments and hand them to the server's own thread, without waiting for it. The menu,
// the pane and the settings observers on the main thread.

#include "OverlayFeed.h"

#include <varnhold/VarnholdPluginProtocol.h>

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThread;
class QTimer;

namespace varnhold {

class MenuItem;
class OverlayServer;
class UserDefaults;

class Overlay : public VarnholdPluginProtocol {
public:
    // Keys of the viewer's value store (Application) where the pane finds the server's state.
    static inline const QString kServingUrlKey = QStringLiteral("OverlayServingURL");
    static inline const QString kProblemKey = QStringLiteral("OverlayProblem");

    Overlay(std::shared_ptr<Bundle> bundle, const PluginServices &services);
    ~Overlay() override;

    static QString pluginName();
    QString humanReadablePluginName() const override;
    double pluginVersion() const override;
    std::optional<QVariantMap> defaultsDictionary(const std::shared_ptr<Bundle> &bundle) override;
    const PreferencePaneClass *pluginPreferenceClassName() const override;
    std::optional<QString> nibName() const override { return QStringLiteral("OverlayPreferencesView"); }
    std::shared_ptr<MenuItem> pluginMenuItem() override;

    void startConnection(const std::shared_ptr<CommentVector> &vector,
                         const std::shared_ptr<NicoLivePlayerstatus> &status, bool owner) override;
    void processCommentWithClass(const std::shared_ptr<CommentVector> &vector,
                                 const std::shared_ptr<NicoLiveComment> &comment, bool owner) override;

    // The menu item's action: switches "OverlayEnabled".
    void toggleOverlay();

private:
    QString localized(const QString &key) const;
    // Starts, moves or stops the server as the settings say.
    void apply();
    // Reads the switches of which comments go to the page.
    void readSwitches();
    void serverStatus(std::optional<quint16> port, const QString &error);
    // Sends what the comment thread handed over since the last time (on the server's thread).
    void flush();
    // Has the batch sent a moment from now, unless the timer runs already; unlocks m_outMutex.
    void postFlush(std::unique_lock<std::mutex> &lock);

    std::shared_ptr<Bundle> m_pluginBundle;
    PluginServices m_services;
    std::shared_ptr<UserDefaults> m_defaults;
    std::shared_ptr<MenuItem> m_pluginMenuItem;
    std::unique_ptr<QThread> m_thread;
    OverlayServer *m_server = nullptr; // lives on m_thread
    std::vector<int> m_observers;
    // Read for every comment without a lock: the observers keep them (a settings look-up
    // per comment would be a good part of what the overlay costs).
    std::atomic<bool> m_enabled { false };
    std::atomic<bool> m_ownerConnections { true };
    std::atomic<bool> m_listenerConnections { false };
    std::atomic<bool> m_replacedTexts { true };
    // The program being numbered (comment thread only).
    QString m_program;
    qint64 m_seq = 0;
    // The comment thread adds to m_out; the server's thread swaps it with m_sending, which it
    // has sent and cleared, and sends it: a batch every kBatchMs while comments come, on a
    // timer of the server's thread, so that a fast replay pays neither a thread switch nor a
    // socket write for each comment, and the room of both batches is kept. The timer stops
    // at the first batch found empty; the next comment starts it.
    std::mutex m_outMutex;
    OverlayBatch m_out;
    bool m_sendingOn = false; // the timer runs, or is being started
    OverlayBatch m_sending; // the server's thread only
    QTimer *m_flushTimer = nullptr; // the server's thread only, a child of m_server
    std::mutex m_statusMutex;
    std::optional<QString> m_lastProblem; // said once until it changes
};

} // namespace varnhold
