#pragma once
// The subcommands of `varnhold`. Each returns the process exit status.

#include "BridgeServer.h"
#include "HostSession.h"

#include <QStringList>

#include <memory>
#include <optional>

class QSocketNotifier;

namespace varnhold {
class Clock;
class PluginHost;
} // namespace varnhold

namespace varnhold::commands {

// The shared session's parts, as the commands name them.
using namespace session;

struct Options {
    QString pluginsFolder; // --plugins DIR (empty: the user's folder, then the installed bundles)
    QStringList positional;
    QString pane; // --pane ID
    QString screenshot; // --screenshot FILE
    QString screenshotAfter; // --screenshot-after N (replay --window, listen --window)
    QString audio = QStringLiteral("real"); // --audio real|null
    bool input = false; // --input
    QString service; // --service URL (empty: no service; the agent fetches nothing)
    QString serviceDomain; // --service-domain D (empty: the service's host)
    QString cookies; // --cookies FILE (Netscape cookies.txt)
    QString cookiesFromBrowser; // --cookies-from-browser BROWSER[:PROFILE]
    QString menu; // --menu PLUGIN:ACTION (window)
    QStringList menus; // --menu PLUGIN:ACTION, repeatable (replay)
    QString script; // --script FILE (the main window's comments from a play script)
    QString speed; // --speed X (replay)
    bool instant = false; // --instant (replay)
    bool owner = false; // --owner: the user broadcasts the program (listen: when a start does not say)
    bool window = false; // --window (replay)
    bool rememberViewers = false; // --remember-viewers (replay: the store of viewers is written)
    bool yes = false; // --yes (a plug-in's command: do what it previewed)
    // listen
    QString port; // --port N (empty: a free port)
    QString allowOrigin; // --allow-origin ORIGIN[,ORIGIN...]
    // connect
    QString history; // --history N (empty: 100)
    QString serviceApi; // --service-api URL
};

int play(const Options &options);
int plugins(const Options &options);
int preferences(const Options &options);
int devices(const Options &options);
int window(const Options &options);
// No command: the main window (ViewerCommand.cpp).
int viewer(const Options &options);
// `replay FILE --window`: the recording in the main window (ViewerCommand.cpp).
int replayInWindow(const Options &options);
// The live bridge as --port (checked by the caller), --allow-origin and --owner say.
BridgeServer::Options bridgeOptions(const Options &options);
// `listen --window`: the live bridge's comments in the main window (ViewerCommand.cpp).
int listenInWindow(const Options &options);
int replay(const Options &options);
// Performs each PLUGIN:ACTION of `menus` in order; false (and said) at the first that is
// malformed, unknown, or asks in a modal dialog (which is cancelled: nobody answers it).
bool performMenus(PluginHost &host, const QStringList &menus);
int listen(const Options &options);
// A command that a plug-in answers (`dictionary`: Speech's learning dictionary).
int pluginCommand(const QString &name, const Options &options);
// A program on the live service (ConnectCommand.cpp).
int connect(const Options &options);
// `connect --window`: the program's comments in the main window (ViewerCommand.cpp).
int connectInWindow(const Options &options);
// Ctrl+C and a termination request quit the application's event loop while the result lives.
std::unique_ptr<QSocketNotifier> quitOnSignals();

// What a replay says of a recording without a single comment.
QString noCommentsToReplay(const QString &path);

// The session's inputs as the options say.
ServiceOptions serviceOptions(const Options &options);
QStringList pluginFoldersOrFail(const Options &options);
std::optional<PluginSources> pluginSourcesOrFail(const Options &options);
// With null audio when --audio null says so.
HostServices replayServices(const Options &options, std::shared_ptr<Clock> clock);
// --port: nullopt (and said) unless it is a number from 0 (a free port) to 65535.
std::optional<quint16> listenPortOrFail(const Options &options);

} // namespace varnhold::commands
