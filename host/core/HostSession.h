#pragma once
// What the viewer's commands and its window share: the services every plug-in is given,
// the folders bundles load from, the agent's HTTP client and screenshots. `play`, the
// window commands and the viewer's own sources of comments all set up their plug-ins here.
// It takes what it needs as parameters and knows nothing of the command line.

#include "HostObjects.h"
#include "NetscapeCookies.h"
#include <varnhold/PluginLoader.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QWidget;

namespace varnhold {
class Application;
class Clock;
class MainThread;
class ManualClock;
class PluginHost;
class ServiceClient;
class Transcript;
class UserDefaults;
class ViewerStore;
} // namespace varnhold

namespace varnhold::session {

// One line "varnhold: MESSAGE" on standard error: errors, warnings and news such as the
// address a bridge listens on.
void printNote(const QString &message);

// What every plug-in shares; each gets its own copy with its own workspace view.
struct HostServices {
    std::shared_ptr<Clock> clock;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<Application> application;
    std::shared_ptr<Transcript> transcript; // replays only
    // What the viewer remembers of viewers between programs (null: nothing).
    std::shared_ptr<ViewerStore> viewers;
    // Null: the Qt main thread. A replay's (replayMainThread()) keeps its order on the manual clock.
    std::shared_ptr<MainThread> mainThread;
    bool nullAudio = false;
    // With nullAudio: nobody hears the sounds (a replay), so the voices are not rendered.
    bool soundsUnheard = false;
    // False for a screenshot: the plug-ins read their files and write none.
    bool keepsFiles = true;

    // Headless: no dialogs, and with a transcript, the browser and notifications are told
    // in the transcript instead.
    ServicesFor servicesFor(bool headless) const;
};

// A replay's main thread: work posted from the main thread itself runs at the manual clock's
// next step (right after the timer or script line that posted it, before later timers),
// so that a replay plays the same every time; work posted from other threads goes to the Qt
// main thread, which play() drains after every script line.
std::shared_ptr<MainThread> replayMainThread(std::shared_ptr<ManualClock> clock);

// In a replay, the program a plug-in moves the viewer to: titled with its number, starting
// at `now` and ending 30 minutes later.
NicoLivePlayerstatus::Data replayProgram(const QString &program, const QDateTime &now);

// `clock` (the system's when null), the user's settings file, the application object, the
// user's store of viewers.
HostServices realServices(std::shared_ptr<Clock> clock = nullptr);
// A replay's: `clock`, a copy of the user's settings that is never written back, the user's
// store of viewers (written only when `rememberViewers` says so), the transcript on standard
// output, and null audio when `nullAudio` says so. On a manual
// clock the main thread's own posts wait for the clock's next step (the replay's main
// thread); on another clock they go to Qt's main thread. Each plug-in's connectToProgram()
// is told in the transcript (event "connectToProgram") before the application object's
// connector runs.
HostServices replayServices(std::shared_ptr<Clock> clock, bool nullAudio, bool rememberViewers);

// Gives `services` the user's store of viewers (unless it has one), written or not.
void openViewerStore(HostServices &services, bool writable);

// The folders to load from: `pluginsFolder` alone (--plugins DIR), or the search folders
// that exist. Empty (and said) when there is none.
QStringList pluginFoldersOrFail(const QString &pluginsFolder);
// Loads the bundles in `folders`; false, and said, when the folders hold none (with a hint
// when a folder's plugins/ holds some, as a build folder's does).
bool loadBundles(PluginHost &host, const QStringList &folders);
// One line on standard error for every refused bundle.
void reportRefused(const PluginHost &host);

// Where the agent's HTTP goes (--service, --service-domain, --cookies or --cookies-from-browser).
struct ServiceOptions {
    QString service; // base URL (empty: no service; the agent fetches nothing)
    QString serviceDomain; // empty: the service's host
    QString cookies; // a Netscape cookies.txt file
    QString cookiesFromBrowser; // BROWSER[:PROFILE]: the login read from a browser's store
};
// The agent's HTTP as `options` say; null without a service; nullopt (and the reason on
// standard error) when an option is unusable. The cookies' contents are never printed.
std::optional<std::shared_ptr<ServiceClient>> serviceClientFor(const ServiceOptions &options);
// The login of --cookies FILE or --cookies-from-browser BROWSER[:PROFILE] (at most one is
// given) for `domain`: none when neither is; nullopt (and why, on standard error) when it
// cannot be read. Cookies a browser could not decrypt are left out and counted in one line.
std::optional<QList<NetscapeCookie>> loginCookiesOrFail(const QString &cookiesFile, const QString &browser,
                                                        const QString &domain);

// What the plug-ins load from and speak HTTP through, as the options say.
struct PluginSources {
    QStringList folders;
    std::shared_ptr<ServiceClient> service; // null: no service
};
// nullopt (and said) when there is no plug-in folder or a service option is unusable.
std::optional<PluginSources> pluginSourcesOrFail(const QString &pluginsFolder, const ServiceOptions &serviceOptions);
// Hands `host` the agent's HTTP, loads the bundles and says every refusal; false (said)
// when the folders hold no bundle at all.
bool loadPlugins(PluginHost &host, const PluginSources &sources);

// The image format a screenshot's file name asks for by its suffix (none: PNG); nullopt and
// the reason when no writer has that format.
std::optional<QByteArray> screenshotFormat(const QString &path, QString *error = nullptr);
// Writes an image of `widget` to `path` in the format its suffix names; false (said) when it
// cannot.
bool writeScreenshot(QWidget &widget, const QString &path);

} // namespace varnhold::session
