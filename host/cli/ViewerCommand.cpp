// `varnhold` with no command: the main window on the real clock and the user's settings.

#include "BridgeSource.h"
#include "BrowserCookies.h"
#include "Commands.h"
#include "ConnectCommand.h"
#include "HostSession.h"
#include "LiveSource.h"
#include "MainWindow.h"
#include "PluginHost.h"
#include "RecordingEventSource.h"
#include "RecordingReader.h"
#include "Replay.h"
#include "ReplayClock.h"
#include "ScriptSource.h"
#include "ViewerSession.h"

#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/time/ManualClock.h>
#include <varnhold/time/RealClock.h>

#include <QApplication>
#include <QEventLoop>
#include <QFile>

namespace varnhold::commands {
namespace {

// File > Open Recording…: a recording played at its own pace on the session's clock.
void offerRecordings(MainWindow &window, const std::shared_ptr<Clock> &clock, bool owner)
{
    window.setRecordingOpener([clock, owner](const QString &path, QString *) -> std::unique_ptr<ViewerEventSource> {
        return std::make_unique<RecordingEventSource>(path, clock, 1.0, owner);
    });
}

// File > Listen for a Comment Source…: the live bridge on a free port.
void offerBridge(MainWindow &window, ViewerSession &session, const std::shared_ptr<Clock> &clock,
                 const Options &options)
{
    BridgeServer::Options bridge = bridgeOptions(options);
    bridge.port = 0;
    window.setBridgeStarter([&session, clock, bridge](QString *) -> std::unique_ptr<ViewerEventSource> {
        return std::make_unique<BridgeSource>(clock, session.transcript(), bridge);
    });
}

// The Connect dialog's "Log in with" in place of the command line's login; false (and why)
// when the cookies cannot be read.
bool applyLogin(live::LiveOptions &live, const MainWindow::Login &login, QString *error)
{
    QString why;
    switch (login.kind) {
    case MainWindow::Login::Given:
        return true;
    case MainWindow::Login::None:
        live.cookies.clear();
        live.cookiesGiven = false;
        return true;
    case MainWindow::Login::Browser:
        if (const auto cookies = readBrowserCookies(login.value, live.serviceDomain, &why)) {
            if (cookies->undecryptable > 0)
                printNote(QStringLiteral("%1: %2 cookies left out: %3")
                              .arg(login.value)
                              .arg(cookies->undecryptable)
                              .arg(cookies->undecryptableReason));
            live.cookies = cookies->cookies;
            live.cookiesGiven = true;
            return true;
        }
        break;
    case MainWindow::Login::CookiesFile:
        if (const auto cookies = readNetscapeCookiesFile(login.value, &why)) {
            live.cookies = *cookies;
            live.cookiesGiven = true;
            return true;
        }
        break;
    }
    if (error)
        *error = QCoreApplication::translate("Varnhold", "The login cookies of %1 cannot be read: %2")
                     .arg(login.value, why);
    return false;
}

// File > Connect to Program… (and a plug-in's move to another program while one is
// connected): the live service as --service, --cookies and the others say.
void offerLive(MainWindow &window, ViewerSession &session, const Options &options)
{
    // The program comes from the window's dialog; what the command was given (the recording
    // a replay plays) is none.
    Options forLive = options;
    forLive.positional.clear();
    Options agent;
    std::optional<live::LiveOptions> base = liveOptionsOrFail(forLive, &agent);
    if (!base)
        return;
    window.setProgramConnector([&session, base = *base](const QString &program, const MainWindow::Login &login,
                                                        QString *error) -> std::unique_ptr<ViewerEventSource> {
        live::LiveOptions live = base;
        live.program = program;
        if (!applyLogin(live, login, error))
            return nullptr;
        return std::make_unique<live::LiveSource>(live, session.transcript(), session.services().clock);
    });
}

// The session and its window as every form of the viewer opens them: refusals said, the
// File menu's sources offered, the window shown. The window goes before the session.
struct OpenViewer {
    OpenViewer(const HostServices &shared, const PluginSources &sources, const Options &options)
        : session(shared, sources.folders, sources.service)
        , window(session)
    {
        reportRefused(session.host());
        offerRecordings(window, shared.clock, options.owner);
        offerBridge(window, session, shared.clock, options);
        window.setRemembersLayout(options.screenshot.isEmpty());
        offerLive(window, session, options);
        window.show();
    }

    // --screenshot-after N: the sources hand over N comments at most.
    void limitForScreenshot(const Options &options)
    {
        if (!options.screenshotAfter.isEmpty())
            window.setCommentLimit(options.screenshotAfter.toLongLong());
    }

    // Shows the window until it is closed, or writes its picture: at once, or (`waitForSource`)
    // once the source's program has ended or the comment limit is reached.
    int run(const Options &options, bool waitForSource = false)
    {
        if (!options.screenshot.isEmpty()) {
            if (waitForSource) {
                QEventLoop loop;
                QObject::connect(&window, &MainWindow::sourceFinished, &loop, &QEventLoop::quit);
                loop.exec();
                window.stopSource();
            }
            session.flush();
            QApplication::processEvents();
            window.showPending();
            window.refreshStatus();
            const bool written = writeScreenshot(window, options.screenshot);
            window.close();
            return written ? 0 : 1;
        }
        QObject::connect(&window, &MainWindow::closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return QApplication::exec();
    }

    ViewerSession session;
    MainWindow window;
};

// --audio null in the window as headless: nobody hears a replay's or a bridge's sounds, so
// their voices are not rendered either.
void useAudio(HostServices &shared, const Options &options)
{
    shared.nullAudio = options.audio == QLatin1String("null");
    shared.soundsUnheard = shared.nullAudio;
}

} // namespace

int viewer(const Options &options)
{
    const auto sources = pluginSourcesOrFail(options);
    if (!sources)
        return 2;
    const bool picture = !options.screenshot.isEmpty();
    // A picture of a script is the same every run: the script's own time on a manual clock,
    // and nobody hears it.
    std::shared_ptr<ManualClock> scriptClock;
    if (picture && !options.script.isEmpty())
        scriptClock = std::make_shared<ManualClock>();
    HostServices shared = realServices(scriptClock);
    if (picture) {
        shared.defaults = std::make_shared<UserDefaults>(); // a screenshot changes no setting nor file
        shared.keepsFiles = false;
        shared.nullAudio = true;
        shared.soundsUnheard = true;
    }
    openViewerStore(shared, !picture);
    OpenViewer viewer(shared, *sources, options);
    if (!options.script.isEmpty()) {
        QString error;
        std::function<void()> settle;
        if (scriptClock)
            settle = [&viewer] { viewer.session.flush(); };
        if (!viewer.window.attachSource(std::make_unique<ScriptSource>(options.script, shared.clock, settle), &error)) {
            printNote(error);
            return 2;
        }
    }
    return viewer.run(options);
}

int replayInWindow(const Options &options)
{
    const QString path = options.positional.first();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        printNote(QStringLiteral("cannot read recording %1: %2").arg(path, file.errorString()));
        return 2;
    }
    const recording::Summary summary = recording::scan(file);
    file.close();
    if (summary.error && summary.comments == 0) {
        printNote(QStringLiteral("%1:%2: %3").arg(path).arg(summary.error->line).arg(summary.error->reason));
        return 2;
    }
    if (summary.comments == 0) {
        printNote(noCommentsToReplay(path));
        return 1;
    }
    const auto sources = pluginSourcesOrFail(options);
    if (!sources)
        return 2;
    // The viewer's clock reads the recording's time, so the plug-ins' timers and the time
    // left follow the broadcast, at the speed the transport sets; instant, it stands still
    // between comments and moves to each one's date (a picture of it is the same every run).
    auto clock = std::make_shared<ReplayClock>(RecordingSource::startNanos(summary).value_or(RealClock().nowNanos()),
                                               options.speed.isEmpty() ? 1.0 : options.speed.toDouble(),
                                               std::make_shared<RealClock>());
    HostServices shared = realServices(clock);
    useAudio(shared, options);
    // A replay reads what the viewer knows of its viewers, and adds to it only when asked.
    openViewerStore(shared, options.rememberViewers && options.screenshot.isEmpty());
    OpenViewer viewer(shared, *sources, options);
    viewer.limitForScreenshot(options);
    if (!performMenus(viewer.session.host(), options.menus))
        return 2;
    QString error;
    if (!viewer.window.attachSource(
            std::make_unique<RecordingEventSource>(path, clock, options.owner, options.instant, summary), &error)) {
        printNote(error);
        return 2;
    }
    return viewer.run(options, true);
}

int listenInWindow(const Options &options)
{
    const std::optional<quint16> port = listenPortOrFail(options);
    if (!port)
        return 2;
    const auto sources = pluginSourcesOrFail(options);
    if (!sources)
        return 2;
    HostServices shared = realServices();
    useAudio(shared, options);
    openViewerStore(shared, options.screenshot.isEmpty());
    OpenViewer viewer(shared, *sources, options);
    viewer.limitForScreenshot(options);
    auto source = std::make_unique<BridgeSource>(shared.clock, viewer.session.transcript(), bridgeOptions(options));
    BridgeSource *bridge = source.get();
    QString error;
    if (!viewer.window.attachSource(std::move(source), &error)) {
        printNote(QStringLiteral("cannot listen on 127.0.0.1 port %1: %2").arg(*port).arg(error));
        return 1;
    }
    printNote(QStringLiteral("listening on %1").arg(bridge->url().toString()));
    return viewer.run(options, true);
}

int connectInWindow(const Options &options)
{
    Options agent;
    if (!liveOptionsOrFail(options, &agent))
        return 2;
    const auto sources = pluginSourcesOrFail(agent);
    if (!sources)
        return 2;
    HostServices shared = realServices();
    openViewerStore(shared, options.screenshot.isEmpty());
    OpenViewer viewer(shared, *sources, agent);
    viewer.limitForScreenshot(options);
    QString error;
    if (!viewer.window.connectToProgram(options.positional.first(), &error)) {
        printNote(error);
        return 1;
    }
    return viewer.run(options, true);
}

} // namespace varnhold::commands
