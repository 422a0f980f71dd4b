#pragma once
// The protocol every plug-in's principal class adopts.
//
// Ownership: the viewer creates one instance per plug-in at start-up and owns it for its
// whole run; it destroys it before the services it was given.
// Threads: the describing operations, pluginMenuItem and setAgent run on the main thread
// at start-up; connection and comment operations on the viewer's comment thread, one at a
// time (a call may block for seconds while speech plays); menu actions on the main thread.
// Calling order at the viewer: construction, defaultsDictionary, pluginMenuItem,
// preference pane, setAgent, then per connection startConnection, per comment
// modifyComment, processComment, processCommentWithClass, programStatusChanged whenever
// the service moves the program's times, then disconnect.

#include <varnhold/HostInterface.h>
#include <varnhold/PluginServices.h>

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace varnhold {

class Bundle;
class MenuItem;
class PreferencePane;

// A pane class: its name and how to make one ("initWithNibName:bundle:").
struct PreferencePaneClass {
    QString name;
    std::function<std::unique_ptr<PreferencePane>(const QString &nibName, const std::shared_ptr<Bundle> &bundle,
                                                  const PluginServices &services)>
        create;
};

class VarnholdPluginProtocol {
public:
    virtual ~VarnholdPluginProtocol() = default;

    // The class method pluginName is a static member of each principal class
    // (static QString pluginName()); the viewer reads it through VarnholdPluginEntry.
    virtual QString humanReadablePluginName() const = 0;
    virtual double pluginVersion() const = 0;
    // The defaults property list; nullopt when missing or unreadable.
    virtual std::optional<QVariantMap> defaultsDictionary(const std::shared_ptr<Bundle> &bundle) = 0;
    // Null without a pane.
    virtual const PreferencePaneClass *pluginPreferenceClassName() const { return nullptr; }
    virtual std::optional<QString> nibName() const { return std::nullopt; }
    // Null without a menu item.
    virtual std::shared_ptr<MenuItem> pluginMenuItem() = 0;

    // Optional operations: empty by default.
    virtual void setAgent(const std::shared_ptr<CommentServerAgent> &agent) { }
    virtual void startConnection(const std::shared_ptr<CommentVector> &vector,
                                 const std::shared_ptr<NicoLivePlayerstatus> &status, bool owner)
    {
    }
    virtual void processComment(const std::shared_ptr<CommentVector> &vector, const QString &comment, bool owner) { }
    virtual void processCommentWithClass(const std::shared_ptr<CommentVector> &vector,
                                         const std::shared_ptr<NicoLiveComment> &comment, bool owner)
    {
    }
    virtual void modifyComment(const std::shared_ptr<NicoLiveComment> &comment) { }
    // The connection's status (the one startConnection was given) now holds new times.
    virtual void programStatusChanged(const std::shared_ptr<NicoLivePlayerstatus> &status, bool owner) { }
    virtual void disconnect() { }
    // A comment the user is about to post; nullopt leaves it unchanged.
    virtual std::optional<QString> modifyPostComment(const QString &comment) { return std::nullopt; }
    // A command of the viewer's command line that the plug-in answers ("varnhold NAME
    // ARGUMENTS..."): its exit status, with what it prints in `out` and `err`; nullopt for a
    // name it does not answer. `confirmed`: the user said --yes. Main thread, no connection.
    virtual std::optional<int> runCommand(const QString &name, const QStringList &arguments, bool confirmed,
                                          QString &out, QString &err)
    {
        return std::nullopt;
    }
};

} // namespace varnhold
