/*
 * Carries out the host's subcommands, turning parsed options into a process exit status. The usual
 * path is to check the arguments, resolve the plug-in folders or sources, build a HostServices,
 * adjust it, construct a PluginHost from it and load the plug-ins; only then are comments, menu
 * actions or windows handled. Adjustments such as a fresh UserDefaults come before servicesFor(),
 * because the host is built from what that returns. Script and recording runs share a clock
 * between the host and the loop that feeds it, while the live bridge runs on the Qt event loop
 * until a signal quits it.
 */
#include "Commands.h"

#include "BridgeServer.h"
#include "HostSession.h"
#include "PluginHost.h"

#include "PreferencesWindow.h"
#include "QtServices.h"
#include "RecordingReader.h"
#include "Replay.h"
#include "ReplayClock.h"
#include "Script.h"
#include "ServiceClient.h"
#include "Transcript.h"
#include "ViewerStore.h"
#include <varnhold/foundation/Bundle.h>

#include <varnhold/ApplicationObject.h>
#include <varnhold/AudioDevices.h>
#include <varnhold/audio/AudioDeviceSource.h>
#include <varnhold/audio/SoundPlayerFactory.h>
#include <varnhold/foundation/Paths.h>
#include <varnhold/foundation/ProcessLauncher.h>
#include <varnhold/foundation/PropertyList.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/time/ManualClock.h>
#include <varnhold/time/RealClock.h>

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace varnhold::commands {
namespace {

// The version as the bundle writes it: Info.plist's text when it has one, else the number,
// which the protocol carries as a double but plug-ins often give as a float (0.1f).
QString versionText(const Bundle &bundle, double version)
{
    // The short version string wins over CFBundleVersion; a key that is missing, empty or not
    // convertible to text yields an empty string and the next one is tried.
    for (const char *key : { "CFBundleShortVersionString", "CFBundleVersion" }) {
        const QString text = bundle.infoDictionary().value(QLatin1String(key)).toString();
        if (!text.isEmpty())
            return text;
    }
    // A value that survives the trip through float came from a float or loses nothing as one. 0.1f
    // arrives as 0.10000000149011612, equals its float again and is printed from the float as
    // "0.1"; the double 0.1 differs from its float and takes the return below, which also prints
    // "0.1".
    const float single = static_cast<float>(version);
    if (static_cast<double>(single) != version)
        return QString::number(version, 'g', QLocale::FloatingPointShortest);
    // std::to_chars writes the shortest text that reads back as the same float and adds no
    // terminating zero, so the length has to come from `end`. On an error the length is 0 and the
    // version is empty.
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, single);
    return QString::fromLatin1(buffer, error == std::errc() ? end - buffer : 0);
}

// One line per item below `item`, indented by depth; an item with an action names it.
void printMenu(const MenuItem &item, int depth)
{
    // The label is 11 characters wide and depth 1 gives 9 + 2 = 11 spaces, so the first submenu
    // level starts in the column of the top title; each deeper level moves two further.
    const QString indent
        = depth == 0 ? QStringLiteral("  menu:    ") : QString(9 + depth * 2, QLatin1Char(' ')); // below the title
    if (item.isSeparatorItem()) {
        std::printf("%s---\n", qPrintable(indent));
        return;
    }
    QString line = indent + item.title();
    if (!item.action().isEmpty())
        line += QStringLiteral("  (action: %1)").arg(item.action());
    std::printf("%s\n", qPrintable(line));
    if (const auto &submenu = item.submenu()) {
        for (const auto &child : submenu->items())
            printMenu(*child, depth + 1);
    }
}

// A file read twice (checked first, then played); a pipe cannot be, so its content is
// kept in memory.
class ReadTwice {
public:
    // The buffer keeps a pointer to m_piped, not a copy, so m_piped is declared before it and must
    // stay where it is. The device open() returns belongs to this object, which has to outlive
    // every reader of it.
    explicit ReadTwice(const QString &path)
        : m_file(path)
        , m_buffer(&m_piped)
    {
    }
    // Null when the file cannot be opened (errorString() says why).
    QIODevice *open()
    {
        if (!m_file.open(QIODevice::ReadOnly))
            return nullptr;
        // A seekable file is handed out as it is, so a large script is not loaded into memory. A
        // sequential one is read to its end first, which means that open() waits until the writer
        // of the pipe closes it.
        if (!m_file.isSequential())
            return &m_file;
        // Filled before the buffer opens, since QBuffer does not follow changes made to its byte
        // array behind its back while it is open.
        m_piped = m_file.readAll();
        m_buffer.open(QIODevice::ReadOnly);
        return &m_buffer;
    }
    QString errorString() const { return m_file.errorString(); }

private:
    QFile m_file;
    QByteArray m_piped;
    QBuffer m_buffer;
};

const QString kStartASoundServer
    = QStringLiteral("start one with \"pulseaudio --start\" or \"systemctl --user start pipewire-pulse\"");

// Uses the list of output devices as a probe: no list means no server, while an empty list still
// counts as a running one.
bool soundServerRuns()
{
    return CreateAudoiDeviceDict(kAudioDevicePropertyScopeOutput).has_value();
}

// On the real backend without a sound server every sound would be dropped without a word:
// said once, before anything plays.
void warnWithoutSoundServer(const Options &options)
{
    if (options.audio == QLatin1String("real") && !soundServerRuns())
        printNote(QStringLiteral("warning: no sound server runs, so sounds and voices are not played (nor shown in "
                                 "the transcript); %1, or pass --audio null to play them on the silent backend")
                      .arg(kStartASoundServer));
}

// Gives the reason why a menu action cannot be performed, or nullopt when it can. The plug-in is
// looked up before the action so that the message names the part that is wrong; a plug-in without
// a menu is reported like one that lacks the action.
std::optional<QString> menuProblem(PluginHost &host, const script::Menu &menu)
{
    HostedPlugin *plugin = host.plugin(menu.plugin);
    if (!plugin)
        return QStringLiteral("no loaded plug-in is named \"%1\"").arg(menu.plugin);
    if (!plugin->menuItem || !plugin->menuItem->findItemWithAction(menu.action))
        return QStringLiteral("plug-in \"%1\" has no menu item with action \"%2\"").arg(menu.plugin, menu.action);
    return std::nullopt;
}

} // namespace

QString noCommentsToReplay(const QString &path)
{
    return QStringLiteral("%1 holds no comments: nothing to replay (a recording holds <chat> elements in its "
                          "<packet>, or {\"chat\": ...} objects in its \"packet\" array)")
        .arg(path);
}

ServiceOptions serviceOptions(const Options &options)
{
    // Filled by position, so this order has to follow the fields of ServiceOptions: service,
    // domain, cookie file, browser. All four are strings, and a swapped pair would still compile.
    return { options.service, options.serviceDomain, options.cookies, options.cookiesFromBrowser };
}

// An empty list means failure here, not "no folders wanted"; the callers turn it into exit status
// 2.
QStringList pluginFoldersOrFail(const Options &options)
{
    return session::pluginFoldersOrFail(options.pluginsFolder);
}

std::optional<PluginSources> pluginSourcesOrFail(const Options &options)
{
    return session::pluginSourcesOrFail(options.pluginsFolder, serviceOptions(options));
}

HostServices replayServices(const Options &options, std::shared_ptr<Clock> clock)
{
    // Only the exact text "null" selects the silent backend; any other value is treated as real
    // audio.
    return session::replayServices(std::move(clock), options.audio == QLatin1String("null"), options.rememberViewers);
}

std::optional<quint16> listenPortOrFail(const Options &options)
{
    bool ok = true;
    // toUInt() accepts values far above a port's range, so the limit is tested before narrowing:
    // 65536 cast to quint16 would become 0 and silently ask for a free port. An absent option
    // skips the parse and gives 0 directly, since an empty string would fail it.
    const uint port = options.port.isEmpty() ? 0 : options.port.toUInt(&ok);
    if (!ok || port > 65535) {
        printNote(QStringLiteral("--port takes a number from 0 to 65535 (0: a free port)"));
        return std::nullopt;
    }
    return quint16(port);
}

// Plays a script on a clock that moves only when told to. Everything that can be refused in
// advance (syntax, plug-in sources, menu actions) is refused before the first line plays, so a
// mistake near the end does not leave half a run behind. Status 2 stands for a script or sources
// that cannot be used, 1 for plug-ins that do not load.
int play(const Options &options)
{
    const QString scriptPath = options.positional.first();
    ReadTwice file(scriptPath);
    QIODevice *source = file.open();
    if (!source) {
        printNote(QStringLiteral("cannot read script %1: %2").arg(scriptPath, file.errorString()));
        return 2;
    }
    auto scriptError = [&scriptPath](qint64 line, const QString &reason) {
        printNote(QStringLiteral("%1:%2: %3").arg(scriptPath).arg(line).arg(reason));
        return 2;
    };
    // First pass: the whole script is checked before anything plays, keeping only the
    // menu actions it names (each once), to check against the loaded plug-ins.
    std::map<std::pair<QString, QString>, qint64> menus;
    if (const auto error = script::check(*source, [&menus](const script::Line &line) {
            if (const auto *menu = std::get_if<script::Menu>(&line.action))
                menus.try_emplace({ menu->plugin, menu->action }, line.number);
        }))
        return scriptError(error->line, error->reason);
    const auto sources = pluginSourcesOrFail(options);
    if (!sources)
        return 2;

    // Held as a ManualClock here while the services receive it as a plain Clock: both are the same
    // object, so moving it below moves the time the plug-ins see.
    auto clock = std::make_shared<ManualClock>();
    HostServices shared = replayServices(options, clock);
    PluginHost host(shared.servicesFor(true), shared.transcript);
    if (!loadPlugins(host, *sources))
        return 1;
    warnWithoutSoundServer(options);
    std::vector<std::pair<qint64, QString>> menuProblems;
    for (const auto &[menu, number] : menus) {
        if (auto problem = menuProblem(host, { menu.first, menu.second }))
            menuProblems.emplace_back(number, *problem);
    }
    if (!menuProblems.empty()) {
        const auto &[number, problem] = *std::min_element(menuProblems.begin(), menuProblems.end());
        return scriptError(number, problem);
    }

    // A move to another program starts its connection the way a `start` line does, at the
    // clock's next step on the thread that moves it (whichever thread asks): asked from a
    // timer or a line, right after it and before later timers and lines.
    auto *application = dynamic_cast<ApplicationObject *>(shared.application.get());
    // The cast gives null when the services carry another kind of application object; the run then
    // goes on without a connector.
    if (application)
        application->setProgramConnector([&host, clock](const QString &program) {
            // The task holds the clock by value but the host by reference, and it reads
            // clock->now() when it runs, so the new program gets the time of the step and not that
            // of the request.
            clock->callAt(clock->nowNanos(), [&host, clock, program] {
                host.disconnect();
                host.startConnection(true,
                                     std::make_shared<NicoLivePlayerstatus>(replayProgram(program, clock->now())));
            });
        });
    // The application object belongs to `shared`, which is declared before the host and so
    // outlives it. The guard is declared after the host and therefore runs first, on every return
    // below, so no connector is left with a reference to a destroyed host.
    const auto forgetHost = qScopeGuard([application] {
        if (application)
            application->setProgramConnector(nullptr);
    });

    // Second pass: the lines are read again as they play.
    if (!source->seek(0)) {
        printNote(QStringLiteral("cannot read script %1 again: %2").arg(scriptPath, source->errorString()));
        return 2;
    }
    script::Reader reader(*source);
    // The loop ends whenever next() yields nothing, so error() has to be asked afterwards to tell
    // the end of the script from a line that could not be read.
    while (const std::optional<script::Line> line = reader.next()) {
        std::visit(
            [&](const auto &action) {
                using T = std::decay_t<decltype(action)>;
                if constexpr (std::is_same_v<T, script::SetClock>) {
                    // Time may go either way here: a moment at or after the present goes through
                    // advanceTo(), an earlier one through setNow(). This is the one kind of line
                    // that can turn the clock back.
                    if (action.nanos >= clock->nowNanos())
                        clock->advanceTo(action.nanos);
                    else
                        clock->setNow(action.nanos);
                } else if constexpr (std::is_same_v<T, script::SetDefaults>) {
                    for (auto it = action.values.constBegin(); it != action.values.constEnd(); ++it) {
                        // Users set keys of bundles they do not load on purpose: say so, go on.
                        if (!host.isRegisteredKey(it.key()))
                            printNote(QStringLiteral("%1:%2: warning: no loaded plug-in registered the setting "
                                                     "\"%3\"%4")
                                          .arg(scriptPath)
                                          .arg(line->number)
                                          .arg(it.key(),
                                               host.isKeyOfLoadedFamily(it.key())
                                                   ? QStringLiteral(" (a loaded plug-in's settings begin so: is it "
                                                                    "misspelt?)")
                                                   : QString()));
                        // Reached with or without the warning above, so an unregistered key is
                        // still set. The value comes first and the key second.
                        shared.defaults->setObject(it.value(), it.key());
                    }
                } else if constexpr (std::is_same_v<T, script::Start>) {
                    host.startConnection(action.owner, std::make_shared<NicoLivePlayerstatus>(action.program));
                } else if constexpr (std::is_same_v<T, script::Comment>) {
                    // A copy, because the action is const and an undated comment gets its date
                    // filled in below.
                    NicoLiveComment::Data data = action.comment;
                    // A dated comment can push the clock forward but never back. With the clock at
                    // 12:00:10, one dated 12:00:15 moves it to :15, while one dated 12:00:05
                    // leaves it at :10 and is delivered with its own earlier date.
                    if (action.hasDate && Clock::toNanos(data.rawDate) > clock->nowNanos())
                        clock->advanceTo(data.rawDate);
                    if (!action.hasDate)
                        data.rawDate = clock->now();
                    host.deliverComment(data, action.user);
                } else if constexpr (std::is_same_v<T, script::Advance>) {
                    clock->advanceTo(clock->nowNanos() + action.nanos);
                } else if constexpr (std::is_same_v<T, script::Menu>) {
                    // The result is not looked at, since plug-in and action were checked against
                    // the loaded plug-ins before the first line played.
                    host.performMenuAction(action.plugin, action.action);
                } else if constexpr (std::is_same_v<T, script::Disconnect>) {
                    host.disconnect();
                }
            },
            line->action);
        // What other threads posted to the main thread during the line, then what is due.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        // Comes after the posted calls so that work they schedule for the present moment still
        // runs before the next line is read. No event loop runs between lines, so these two steps
        // stand in for it.
        clock->runDue();
    }
    // The file changed between the passes.
    if (const auto &error = reader.error())
        return scriptError(error->line, error->reason);
    return 0;
}

int plugins(const Options &options)
{
    const QStringList folders = pluginFoldersOrFail(options);
    if (folders.isEmpty())
        return 2;
    HostServices shared = realServices();
    // Listing must not change the user's settings file.
    shared.defaults = std::make_shared<UserDefaults>();
    // Built after the defaults were replaced; the other way round the host would already have been
    // given the services with the user's settings.
    PluginHost host(shared.servicesFor(false), nullptr);
    if (!loadBundles(host, folders))
        return 1;
    for (HostedPlugin &plugin : host.plugins()) {
        VarnholdPluginProtocol &p = *plugin.loaded.instance;
        std::printf("%s\n", qPrintable(plugin.loaded.pluginName));
        std::printf("  name:    %s\n", qPrintable(p.humanReadablePluginName()));
        std::printf("  version: %s\n", qPrintable(versionText(*plugin.loaded.bundle, p.pluginVersion())));
        std::printf("  bundle:  %s\n", qPrintable(plugin.loaded.bundle->bundlePath()));
        if (plugin.menuItem)
            printMenu(*plugin.menuItem, 0);
        else
            std::printf("  menu:    (none)\n");
        std::printf("  pane:    %s\n", plugin.pane ? qPrintable(plugin.pane->preferenceIdentifier()) : "(none)");
    }
    // Refused bundles are listed after the loaded ones and do not change the exit status.
    for (const RefusedBundle &refused : host.refused())
        std::printf("refused %s\n  reason:  %s\n", qPrintable(refused.path), qPrintable(refused.reason));
    return 0;
}

int pluginCommand(const QString &name, const Options &options)
{
    const QStringList folders = pluginFoldersOrFail(options);
    if (folders.isEmpty())
        return 2;
    HostServices shared = realServices();
    // A plug-in's command works on its own files, never on the user's settings.
    shared.defaults = std::make_shared<UserDefaults>();
    PluginHost host(shared.servicesFor(false), nullptr);
    // The result is ignored on purpose of the flow below: with nothing loaded the loop has no
    // plug-in to ask, and the message after it reports the failure.
    loadBundles(host, folders);
    for (HostedPlugin &plugin : host.plugins()) {
        QString out;
        QString err;
        // Plug-ins are asked in the host's order and the first that returns a status ends the
        // search, so its status becomes that of the process. nullopt means the command is not this
        // plug-in's; whatever it wrote to the two strings is then dropped, as they are new for
        // each plug-in.
        const std::optional<int> status
            = plugin.loaded.instance->runCommand(name, options.positional, options.yes, out, err);
        if (!status)
            continue;
        std::fputs(out.toLocal8Bit().constData(), stdout);
        std::fputs(err.toLocal8Bit().constData(), stderr);
        return *status;
    }
    std::fprintf(stderr, "varnhold: no plug-in answers %s\n", qPrintable(name));
    return 1;
}

int preferences(const Options &options)
{
    const QStringList folders = pluginFoldersOrFail(options);
    if (folders.isEmpty())
        return 2;
    HostServices shared = realServices();
    if (!options.screenshot.isEmpty()) {
        shared.defaults = std::make_shared<UserDefaults>(); // a screenshot changes nothing
        shared.keepsFiles = false;
    }
    PluginHost host(shared.servicesFor(false), nullptr);
    if (!loadBundles(host, folders))
        return 1;
    reportRefused(host);
    // Plain pointers to panes that the host's plug-ins own. The window is declared after the host
    // and is destroyed before it, so it never holds a pane that is gone.
    std::vector<PreferencePane *> panes;
    std::vector<std::shared_ptr<MenuItem>> menuItems;
    for (HostedPlugin &plugin : host.plugins()) {
        if (plugin.pane)
            panes.push_back(plugin.pane.get());
        if (plugin.menuItem)
            menuItems.push_back(plugin.menuItem);
    }
    PreferencesWindow window(panes, menuItems);
    window.resize(900, 640);
    // Selected before the window is shown, so an unknown identifier ends the command without a
    // window appearing; the message lists the identifiers that would have worked.
    if (!options.pane.isEmpty() && !window.selectPane(options.pane)) {
        const QStringList identifiers = window.identifiers();
        printNote(QStringLiteral("no pane with identifier \"%1\" (%2)")
                      .arg(options.pane,
                           identifiers.isEmpty() ? QStringLiteral("no loaded plug-in has a pane")
                                                 : QStringLiteral("panes: ") + identifiers.join(QStringLiteral(", "))));
        return 2;
    }
    window.show();
    // A screenshot run takes its picture right after show() and returns without entering the event
    // loop.
    if (!options.screenshot.isEmpty())
        return writeScreenshot(window, options.screenshot) ? 0 : 1;
    return QApplication::exec();
}

namespace {

// The modal dialog a menu action waits in (offscreen no window is active, so also any shown
// modal one); nullptr: none.
QWidget *shownModal()
{
    QWidget *modal = QApplication::activeModalWidget();
    // The active modal widget has precedence; otherwise the first visible modal top-level widget
    // is kept and later ones are passed over.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!modal && widget->isVisible() && widget->isModal())
            modal = widget;
    }
    return modal;
}

} // namespace

int window(const Options &options)
{
    const qsizetype colon = options.menu.indexOf(QLatin1Char(':'));
    // indexOf() gives -1 for a missing colon and 0 for an empty plug-in name; a colon in last
    // place means an empty action. In "Speech:dictionaryManager" the colon is at 6, so left(6) is
    // the plug-in and mid(7) the action. Only the first colon splits, so an action may contain
    // more of them.
    if (colon <= 0 || colon == options.menu.size() - 1) {
        printNote(QStringLiteral("--menu needs PLUGIN:ACTION, e.g. Speech:dictionaryManager"));
        return 2;
    }
    const QString pluginName = options.menu.left(colon);
    const QString action = options.menu.mid(colon + 1);
    const auto sources = pluginSourcesOrFail(options);
    if (!sources)
        return 2;
    HostServices shared = realServices();
    if (!options.screenshot.isEmpty()) {
        shared.defaults = std::make_shared<UserDefaults>(); // a screenshot changes no setting nor file
        shared.keepsFiles = false;
    }
    PluginHost host(shared.servicesFor(false), nullptr);
    if (!loadPlugins(host, *sources))
        return 1;
    // Remembered before the action runs, so that afterwards only a widget created by it counts as
    // the window it opened.
    const QList<QWidget *> before = QApplication::topLevelWidgets();
    // An action may open a modal dialog (a folder chooser) that nobody answers in a
    // screenshot run: it is the picture, and it is then cancelled.
    std::optional<bool> modalShot;
    QTimer modalWatch;
    if (!options.screenshot.isEmpty()) {
        modalWatch.setInterval(50);
        // A modal dialog keeps performMenuAction() from returning, but its own nested event loop
        // still fires this timer, which is how the dialog gets photographed and dismissed from
        // inside the call.
        QObject::connect(&modalWatch, &QTimer::timeout, [&] {
            QWidget *modal = shownModal();
            if (!modal)
                return;
            // Stopped before anything else, so one picture is taken and a later dialog cannot
            // overwrite it.
            modalWatch.stop();
            modalShot = writeScreenshot(*modal, options.screenshot);
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        });
        modalWatch.start();
    }
    const bool performed = host.performMenuAction(pluginName, action);
    modalWatch.stop();
    // Looked at before `performed`: once a dialog was photographed, the outcome depends only on
    // whether its picture could be written.
    if (modalShot)
        return *modalShot ? 0 : 1;
    if (!performed) {
        printNote(QStringLiteral("no menu item with action \"%1\" in plug-in \"%2\" (see `varnhold plugins`)")
                      .arg(action, pluginName));
        return 2;
    }
    // If the action opened several windows, the last visible one in Qt's list is taken.
    QWidget *opened = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && !before.contains(widget))
            opened = widget;
    }
    if (!opened) {
        printNote(QStringLiteral("the menu action %1 opened no window").arg(options.menu));
        return 1;
    }
    if (!options.screenshot.isEmpty())
        return writeScreenshot(*opened, options.screenshot) ? 0 : 1;
    QApplication::setQuitOnLastWindowClosed(true);
    return QApplication::exec();
}

// Each entry is checked just before it is performed, not all of them beforehand: when the second
// is malformed, the first has already taken effect. Callers treat false as the end of the run.
bool performMenus(PluginHost &host, const QStringList &menus)
{
    for (const QString &menu : menus) {
        const qsizetype colon = menu.indexOf(QLatin1Char(':'));
        if (colon <= 0 || colon == menu.size() - 1) {
            printNote(
                QStringLiteral("--menu needs PLUGIN:ACTION, e.g. Sievelets:toggleFilterMenu, not \"%1\"").arg(menu));
            return false;
        }
        if (auto problem = menuProblem(host, { menu.left(colon), menu.mid(colon + 1) })) {
            printNote(QStringLiteral("--menu %1: %2 (see `varnhold plugins`)").arg(menu, *problem));
            return false;
        }
        // A dialog that waits for an answer nobody gives is cancelled, and the run ends.
        bool asked = false;
        QTimer modalWatch;
        // Widgets, and so modal dialogs, exist only under a QApplication. A run with a plain
        // QCoreApplication leaves the timer idle, as shownModal() must not be called there.
        if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
            modalWatch.setInterval(50);
            QObject::connect(&modalWatch, &QTimer::timeout, [&] {
                QWidget *modal = shownModal();
                if (modal) {
                    // Unlike in window(), the timer keeps running, so an action that opens a
                    // second dialog after the first is cancelled has that one dismissed as well
                    // and cannot hang the replay.
                    asked = true;
                    if (auto *dialog = qobject_cast<QDialog *>(modal))
                        dialog->reject();
                    else
                        modal->close();
                }
            });
            modalWatch.start();
        }
        host.performMenuAction(menu.left(colon), menu.mid(colon + 1));
        modalWatch.stop();
        if (asked) {
            printNote(QStringLiteral("--menu %1 asks in a dialog, which a replay cannot answer").arg(menu));
            return false;
        }
    }
    return true;
}

// Feeds a recording to the plug-ins event by event, either as fast as possible on a manual clock
// or paced by a ReplayClock. The recording is opened and checked before the plug-ins are loaded,
// and the menu actions are performed before the first event, so a setting they toggle already
// applies to the first comment.
int replay(const Options &options)
{
    const QString path = options.positional.first();
    if (options.instant && !options.speed.isEmpty()) {
        printNote(QStringLiteral("--speed and --instant exclude each other"));
        return 2;
    }
    double speed = 1;
    if (!options.speed.isEmpty()) {
        bool ok = false;
        speed = options.speed.toDouble(&ok);
        if (!ok || !(speed >= 0.01 && speed <= 1000)) {
            printNote(QStringLiteral("--speed takes a number from 0.01 to 1000, not \"%1\"").arg(options.speed));
            return 2;
        }
    }
    // Branches off after the checks above, so a bad speed is refused in the same words with and
    // without a window.
    if (options.window)
        return replayInWindow(options);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        printNote(QStringLiteral("cannot read recording %1: %2").arg(path, file.errorString()));
        return 2;
    }
    auto readError = [&path](const recording::ReadError &error) {
        printNote(QStringLiteral("%1:%2: %3").arg(path).arg(error.line).arg(error.reason));
        return 2;
    };
    // A file is checked whole first (the program's times, whether anything can be
    // replayed) and read again as it plays; a pipe is read once, checked as it plays.
    std::unique_ptr<RecordingSource> recording;
    if (file.isSequential()) {
        recording = std::make_unique<RecordingSource>(file, options.owner);
    } else {
        const recording::Summary summary = recording::scan(file);
        // An error is fatal at this point only when no comment was found. A recording that breaks
        // off after some comments is still played, and error() is asked again after the loop.
        if (summary.error && summary.comments == 0)
            return readError(*summary.error);
        // The scan has moved the read position, so the file is rewound before the source reads it
        // from the start.
        if (!file.seek(0)) {
            printNote(QStringLiteral("cannot read recording %1 again: %2").arg(path, file.errorString()));
            return 2;
        }
        recording = std::make_unique<RecordingSource>(file, summary, options.owner);
    }
    const std::optional<std::int64_t> start = recording->startNanos();
    // The same rule as for the scan, needed again because a pipe has not been scanned: an error
    // stops the run here only if there is no comment to play.
    if (recording->error() && !recording->hasComments())
        return readError(*recording->error());
    if (!recording->hasComments()) {
        printNote(noCommentsToReplay(path));
        return 1;
    }
    const auto sources = pluginSourcesOrFail(options);
    if (!sources)
        return 2;

    // --instant on the manual clock, else on the recording's time running at the chosen speed.
    std::shared_ptr<ManualClock> manual;
    // Exactly one of the two pointers is set, and the code below tells the modes apart by testing
    // them. Without a start time in the recording, --instant begins at a fixed default, so that
    // its times do not depend on when it is run, while the paced clock begins at the present.
    std::shared_ptr<ReplayClock> paced;
    if (options.instant)
        manual = std::make_shared<ManualClock>(start.value_or(ManualClock::kDefaultStartNanos));
    else
        paced = std::make_shared<ReplayClock>(start.value_or(RealClock().nowNanos()), speed,
                                              std::make_shared<RealClock>());
    // Both arms are cast to the same pointer type because a conditional expression needs one, and
    // the two clocks are unrelated classes to it.
    HostServices shared = replayServices(
        options, manual ? std::static_pointer_cast<Clock>(manual) : std::static_pointer_cast<Clock>(paced));
    // A recording runs for hours: on the null backend its speech is not rendered (the
    // utterances are told all the same), where a script's transcript shows every sound.
    shared.soundsUnheard = shared.nullAudio;
    PluginHost host(shared.servicesFor(true), shared.transcript);
    if (!loadPlugins(host, *sources))
        return 1;
    if (!performMenus(host, options.menus))
        return 2;
    warnWithoutSoundServer(options);

    while (std::optional<TimedEvent> event = recording->next()) {
        // An event without a time leaves the clock where it is and follows the one before it
        // directly.
        if (event->nanos) {
            if (paced)
                paceReal(*paced, *event->nanos);
            else
                paceInstant(*manual, *event->nanos);
        }
        // The viewer store sees each event first and decides by its result whether the plug-ins
        // get it.
        if (shared.viewers->take(event->event))
            host.deliver(event->event);
        // Nothing else in this loop runs what has come due on the manual clock after a delivery;
        // the paced mode does not take this step.
        if (!paced)
            manual->runDue();
    }
    if (const auto &error = recording->error())
        return readError(*error);
    return 0;
}

int devices(const Options &options)
{
    const auto map
        = CreateAudoiDeviceDict(options.input ? kAudioDevicePropertyScopeInput : kAudioDevicePropertyScopeOutput);
    // Only a missing list is an error. A server without devices of the chosen direction prints an
    // empty object and succeeds.
    if (!map) {
        printNote(
            QStringLiteral("no sound server runs (PulseAudio, or PipeWire with pipewire-pulse); %1, then try again")
                .arg(kStartASoundServer));
        return 1;
    }
    QJsonObject object;
    for (const auto &[name, uid] : map.value_or(AudioDeviceMap {}))
        object.insert(name, uid);
    // Indented JSON from Qt ends in a newline, which is trimmed because the format adds its own.
    std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Indented).trimmed().constData());
    return 0;
}

namespace {

// Read end, then write end; both are -1 until quitOnSignals() first succeeds. It is global because
// a signal handler receives nothing but the signal's number.
int g_quitPipe[2] = { -1, -1 };

// A handler may call only async-signal-safe functions, which rules out QCoreApplication::quit()
// and nearly all of Qt. write() is allowed, so the handler just sends a byte and the event loop
// does the rest.
void quitOnSignal(int)
{
    const char byte = 1;
    // The result can be ignored: if the pipe is full the write fails, but then unread bytes are
    // waiting and the notifier is woken anyway.
    [[maybe_unused]] const ssize_t written = ::write(g_quitPipe[1], &byte, 1);
}

} // namespace

std::unique_ptr<QSocketNotifier> quitOnSignals()
{
    // The pipe is made once and reused by later calls. O_NONBLOCK keeps the handler from blocking
    // on a full pipe, and O_CLOEXEC keeps both ends out of programs the process starts.
    if (g_quitPipe[0] < 0 && ::pipe2(g_quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    auto quit = std::make_unique<QSocketNotifier>(g_quitPipe[0], QSocketNotifier::Read);
    QObject::connect(quit.get(), &QSocketNotifier::activated, QCoreApplication::instance(), &QCoreApplication::quit);
    // Installed last, when the pipe and its notifier exist, so the handler has a valid descriptor
    // to write to. If the pipe cannot be made, the function returns null earlier and leaves the
    // signals' handling as it was.
    std::signal(SIGINT, quitOnSignal);
    std::signal(SIGTERM, quitOnSignal);
    return quit;
}

BridgeServer::Options bridgeOptions(const Options &options)
{
    BridgeServer::Options bridge;
    // No range check here: listenPortOrFail() must have accepted the text first. An empty option
    // converts to 0, a free port.
    bridge.port = quint16(options.port.toUInt());
    // Empty parts are dropped, so "a,,b" gives two origins and an absent option gives an empty
    // list. Spaces around a comma are kept as part of the origin.
    bridge.allowedOrigins = options.allowOrigin.split(QLatin1Char(','), Qt::SkipEmptyParts);
    bridge.defaultOwner = options.owner;
    return bridge;
}

// Serves comments from the live bridge until the event loop quits, and returns that loop's status.
// The order of the locals matters: the server's callback refers to the host and the viewer store,
// so both are declared, or owned by something declared, before it and outlive it.
int listen(const Options &options)
{
    const std::optional<quint16> port = listenPortOrFail(options);
    if (!port)
        return 2;
    const auto sources = pluginSourcesOrFail(options);
    if (!sources)
        return 2;
    HostServices shared = realServices();
    openViewerStore(shared, true);
    // Set before the host is built, which receives the same transcript directly; its lines go to
    // stdout and, through the listener added below, to the bridge's clients.
    shared.transcript = std::make_shared<Transcript>(shared.clock, stdout);
    shared.nullAudio = options.audio == QLatin1String("null");
    shared.soundsUnheard = shared.nullAudio; // nobody hears them: speech is not rendered
    PluginHost host(shared.servicesFor(true), shared.transcript);
    if (!loadPlugins(host, *sources))
        return 1;
    warnWithoutSoundServer(options);

    const BridgeServer::Options bridge = bridgeOptions(options);
    ViewerStore &viewers = *shared.viewers;
    BridgeServer server(shared.clock, bridge, [&host, &viewers](const ViewerEvent &event) {
        // The callback's event is const, so the store works on a copy, and that copy is what the
        // plug-ins receive.
        ViewerEvent taken = event;
        if (viewers.take(taken))
            host.deliver(taken);
    });
    QObject::connect(&server, &BridgeServer::clientRefused, [](const QString &reason) { printNote(reason); });
    QString error;
    if (!server.listen(&error)) {
        printNote(QStringLiteral("cannot listen on 127.0.0.1 port %1: %2").arg(*port).arg(error));
        return 1;
    }
    // Added only once the server listens, so the failure path above has nothing to undo. The
    // listener refers to the server, while the transcript is owned by `shared` and lives longer;
    // it therefore has to be removed before this function returns.
    const int listener = shared.transcript->addListener([&server](const QByteArray &line) { server.broadcast(line); });

    // Ctrl+C or a termination request ends the connection as a disconnect does.
    const auto quit = quitOnSignals();
    // The address comes from the server and not from the option, because with port 0 the actual
    // port is known only after listening.
    printNote(QStringLiteral("listening on %1 (Ctrl+C ends)").arg(server.url().toString()));
    const int status = QCoreApplication::exec();
    // Removed before the disconnect, so what the transcript records while the connection ends is
    // no longer broadcast to clients.
    shared.transcript->removeListener(listener);
    host.disconnect();
    // Saved after the event loop and the disconnect, when the bridge no longer hands events to the
    // store.
    viewers.save();
    return status;
}

} // namespace varnhold::commands
