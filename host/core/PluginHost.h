#pragma once
// The viewer's side of the plug-ins: loads the bundles and runs the start-up steps in
// order (create, register defaults, install the menu item, create the pane, hand over
// the agent), then delivers connections and comments.
//
// Threads: start-up, menu actions and panes on the main thread; comments are delivered
// on a comment thread of the host's own, one at a time, and deliverComment() waits for
// the delivery while it keeps the main thread's events flowing. A window that must not
// wait at all feeds the connection calls from a delivery thread of its own instead
// (ViewerSession, after setFeedingThread()).

#include "HostObjects.h"
#include "ViewerEvents.h"

#include <varnhold/PluginLoader.h>
#include <varnhold/ui/MenuItem.h>
#include <varnhold/ui/ViewController.h>

#include <QSet>

#include <memory>
#include <thread>
#include <vector>

namespace varnhold {

class CommentThread;
class ServiceClient;
class Transcript;

struct HostedPlugin {
    LoadedPlugin loaded;
    std::shared_ptr<HostAgent> agent;
    // The plug-in's view of the current connection; null between connections.
    std::shared_ptr<CommentVector> vector;
    std::shared_ptr<MenuItem> menuItem;
    std::unique_ptr<PreferencePane> pane;
};

class PluginHost {
public:
    // `servicesFor` gives each plug-in its services; every call shares one user defaults store.
    PluginHost(ServicesFor servicesFor, std::shared_ptr<Transcript> transcript);
    ~PluginHost();

    // Start-up steps for every bundle in `folders` (a bundle name found in an earlier folder
    // wins). Refused bundles are kept with reasons.
    void load(const QStringList &folders);
    // The agents of bundles loaded afterwards speak HTTP through `service` (none: no service).
    void setServiceClient(std::shared_ptr<ServiceClient> service) { m_service = std::move(service); }

    std::vector<HostedPlugin> &plugins() { return m_plugins; }
    const std::vector<RefusedBundle> &refused() const { return m_refused; }
    HostedPlugin *plugin(const QString &pluginName);
    // True when a loaded bundle's defaults dictionary holds `key`, or its Info.plist names it
    // among the settings it uses without a default (VarnholdSettingsWithoutDefault).
    bool isRegisteredKey(const QString &key) const;
    // True when `key` begins as a loaded bundle's keys do (its first word, "Speech" of
    // "SpeechEnableSpeechOwner"): an unregistered one is then likely misspelt.
    bool isKeyOfLoadedFamily(const QString &key) const;

    // startConnection(), deliverComment() and disconnect() are made from the main thread,
    // or, once set, only from `feeder` (which then waits without running events).
    void setFeedingThread(std::thread::id feeder) { m_feeder = feeder; }
    // A connection that is still open ends first, as with disconnect(): the plug-ins hear of
    // one program at a time.
    // `outlet`: where the connection's posts go beyond the transcript (null: nowhere).
    void startConnection(bool owner, std::shared_ptr<NicoLivePlayerstatus> status,
                         std::shared_ptr<PostOutlet> outlet = nullptr);
    // The current connection (null between connections); on the feeding thread.
    const std::shared_ptr<HostConnection> &connection() const { return m_connection; }
    // False when there is no connection.
    bool deliverComment(const NicoLiveComment::Data &data, const NicoLiveUser::Data &user);
    void disconnect();
    // The connection's status takes the new times (an invalid one keeps the old), then the
    // plug-ins hear of it; nothing between connections.
    void scheduleProgram(const QDateTime &startTime, const QDateTime &endTime);
    // A source's event for the plug-ins: a connection starts, a comment is delivered (a
    // history comment is not), the program's times move, the connection ends.
    void deliver(const ViewerEvent &event);
    // Performs the installed menu item with `action`; false when there is none.
    bool performMenuAction(const QString &pluginName, const QString &action);

private:
    void runOnCommentThread(const std::function<void()> &fn);
    void assertFeedingThread() const;

    ServicesFor m_servicesFor;
    PluginServices m_services;
    std::shared_ptr<Transcript> m_transcript;
    std::unique_ptr<CommentThread> m_commentThread;
    std::vector<HostedPlugin> m_plugins;
    std::vector<RefusedBundle> m_refused;
    QSet<QString> m_registeredKeys;
    QSet<QString> m_keyFamilies;
    std::shared_ptr<HostConnection> m_connection;
    std::shared_ptr<ServiceClient> m_service;
    std::thread::id m_feeder;
};

} // namespace varnhold
