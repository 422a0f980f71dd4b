// varnhold: the reference viewer. Without a command it opens the main window; its commands
// play scripts, list the plug-ins, show the preferences window, list audio devices and
// serve the live bridge.

#include "Commands.h"
#include "HostSession.h"

#include "platform/ui/ApplicationLanguage.h"
#include <varnhold/PluginEntry.h>
#include <varnhold/foundation/Paths.h>

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <vector>

using namespace varnhold;

namespace {

// Reads the command line by tables and hands the filled Options to the command it names. Each
// option row holds a pointer to the member it sets, and the same rows serve the parser, the
// synopsis, the help and the error messages, so an option is added in one place. The main function
// finds the command's row, parses, checks for a display where it is asked to, then builds the kind
// of Qt application that the command needs and returns its exit status. Usage errors end with 2
// before that application is built.
struct OptionInfo {
    const char *name;
    const char *value; // nullptr: a switch
    const char *help;
    // A row sets exactly one of these three. The parser writes through `flag` when `value` is
    // null, otherwise through `list` if it is set and through `text` if not, without a further
    // check, so a row with none of them would write through a null member pointer.
    QString commands::Options::*text = nullptr;
    bool commands::Options::*flag = nullptr;
    QStringList commands::Options::*list = nullptr; // repeatable: each value is kept
    bool required = false; // the command cannot run without it
};

// One command as the parser and the help see it. `arguments` is more than text to show: the parser
// counts its words to know how many positional arguments the command takes, so a space added there
// changes what is accepted.
struct CommandInfo {
    const char *name;
    const char *arguments;
    const char *summary;
    std::vector<OptionInfo> options;
    const char *example;
};

// The options from here to kScreenshotAfterOption are shared rows, copied into each command that
// takes them with the same meaning. A command whose default or wording differs writes a row of its
// own, as `connect` does for --service, --service-domain and --cookies.
const OptionInfo kPluginsOption { "--plugins", "DIR",
                                  "load the bundles in DIR only (default: the user's folder, then "
                                  "the bundles installed with the viewer)",
                                  &commands::Options::pluginsFolder };

const OptionInfo kServiceOption { "--service", "URL",
                                  "the live service's base URL for the agent's HTTP (default: none, nothing is "
                                  "fetched)",
                                  &commands::Options::service };
const OptionInfo kServiceDomainOption { "--service-domain", "D",
                                        "the service's domain: its cookies and the pages the agent may fetch "
                                        "(default: the service's host)",
                                        &commands::Options::serviceDomain };
const OptionInfo kCookiesOption { "--cookies", "FILE",
                                  "the login cookies, a Netscape cookies.txt file (as browser export tools and "
                                  "curl write it); never printed",
                                  &commands::Options::cookies };
// The parser accepts this next to --cookies, as it checks no pair of login options; for `connect`
// it is liveOptionsOrFail that refuses the two together.
const OptionInfo kCookiesFromBrowserOption { "--cookies-from-browser", "BROWSER[:PROFILE]",
                                             "the login cookies read from a browser's own store: firefox, chromium "
                                             "or chrome, its default profile unless one is named; never printed",
                                             &commands::Options::cookiesFromBrowser };

const OptionInfo kAudioOption { "--audio", "real|null",
                                "play sounds on the sound server (real, the default) or on none (null)",
                                &commands::Options::audio };

const OptionInfo kScreenshotOption { "--screenshot", "FILE",
                                     "write an image of the window to FILE and quit (needs no display; PNG, JPEG, ... "
                                     "by the name's suffix)",
                                     &commands::Options::screenshot };

// Same name and same member as kScreenshotOption, with a help text for commands that open a window
// only on request. A command lists one of the two rows, not both.
const OptionInfo kWindowScreenshotOption { "--screenshot", "FILE",
                                           "with --window: write an image of the window to FILE once the comments "
                                           "have been shown, and quit (needs no display; PNG, JPEG, ... by the "
                                           "name's suffix)",
                                           &commands::Options::screenshot };
// Kept as text like the other values. The parser checks that it is a number, 0 included, and that
// --screenshot came with it.
const OptionInfo kScreenshotAfterOption { "--screenshot-after", "N",
                                          "with --screenshot: take the picture after N comments",
                                          &commands::Options::screenshotAfter };

// No command: the main window.
const CommandInfo kViewerCommand { "",
                                   "",
                                   "Opens the main window: the comment list, the plug-ins' menus, the preferences "
                                   "and a post box.",
                                   { kPluginsOption,
                                     { "--script", "FILE",
                                       "show the start, comment and disconnect lines of a play script as comments",
                                       &commands::Options::script },
                                     kScreenshotOption,
                                     kServiceOption,
                                     kServiceDomainOption,
                                     kCookiesOption,
                                     kCookiesFromBrowserOption },
                                   "varnhold --plugins build/plugins --script examples/welcome.jsonl" };

// The commands that have a name, in the order in which the help and the error messages list them.
// The main window's row is separate, so code that must cover it too names kViewerCommand itself.
const std::vector<CommandInfo> &commandTable()
{
    // Built on the first call and not changed afterwards, so the pointers that findCommand returns
    // stay good until the program ends.
    static const std::vector<CommandInfo> table = {
        { "play",
          "SCRIPT",
          "Plays a script on the manual clock and prints the transcript (times in UTC).",
          { kPluginsOption, kAudioOption, kServiceOption, kServiceDomainOption, kCookiesOption,
            kCookiesFromBrowserOption },
          "varnhold play examples/welcome.jsonl --plugins build/plugins --audio null" },
        { "plugins",
          "",
          "Lists the bundles that load (version, file, menu actions, pane) and those refused, with the reason.",
          { kPluginsOption },
          "varnhold plugins --plugins build/plugins" },
        { "preferences",
          "",
          "Shows the preferences window, or writes a screenshot of one pane.",
          { { "--pane", "ID", "select the pane with this identifier (see `varnhold plugins`)",
              &commands::Options::pane },
            kScreenshotOption,
            kPluginsOption },
          "varnhold preferences --plugins build/plugins --pane Filters --screenshot /tmp/pane.png" },
        { "window",
          "",
          "Performs a plug-in's menu action and shows the window it opens, or writes a screenshot of it.",
          { { "--menu", "PLUGIN:ACTION", "the plug-in's name and the menu item's action (see `varnhold plugins`)",
              &commands::Options::menu, nullptr, nullptr, true },
            kScreenshotOption,
            kPluginsOption,
            kServiceOption,
            kServiceDomainOption,
            kCookiesOption,
            kCookiesFromBrowserOption },
          "varnhold window --plugins build/plugins --menu Reservation:showReservationWindow --screenshot /tmp/w.png" },
        { "replay",
          "FILE",
          "Replays a recorded broadcast (archive XML or JSON, another viewer's log) at the pace of its comments, "
          "deriving the viewer's facts, and prints the transcript as `play` does.",
          { { "--speed", "X", "play X times as fast as the broadcast ran (default 1)", &commands::Options::speed },
            { "--instant", nullptr, "play at once on the manual clock (timers fire at their recorded times)", nullptr,
              &commands::Options::instant },
            { "--owner", nullptr, "replay it as the user's own broadcast (an owner connection)", nullptr,
              &commands::Options::owner },
            { "--remember-viewers", nullptr,
              "write what the replay learns of its viewers (first seen, handle names) to the store of viewers, "
              "as a live broadcast does (by default a replay only reads it)",
              nullptr, &commands::Options::rememberViewers },
            { "--window", nullptr,
              "show the replay in the main window, with pause, speed and a position slider to skip ahead", nullptr,
              &commands::Options::window },
            { "--menu", "PLUGIN:ACTION",
              "perform a plug-in's menu action before the recording starts (repeatable; e.g. "
              "Sievelets:toggleFilterMenu)",
              nullptr, nullptr, &commands::Options::menus },
            kPluginsOption,
            kWindowScreenshotOption,
            kScreenshotAfterOption,
            kAudioOption,
            kServiceOption,
            kServiceDomainOption,
            kCookiesOption,
            kCookiesFromBrowserOption },
          "varnhold replay examples/broadcast.xml --instant --owner --plugins build/plugins --audio null --menu "
          "Sievelets:toggleFilterMenu" },
        { "listen",
          "",
          "Serves the live bridge: a WebSocket server on 127.0.0.1 where a comment source sends start, comment and "
          "disconnect messages (a play script's lines as JSON text messages) and receives the transcript. The URL "
          "with its token is printed on standard error at start-up.",
          { { "--port", "N", "the port to listen on (default: a free one)", &commands::Options::port },
            { "--owner", nullptr, "a start that does not say \"owner\" is the user's own program", nullptr,
              &commands::Options::owner },
            { "--allow-origin", "ORIGINS",
              "browser pages from these origins (scheme://host[:port], comma-separated) may connect; by default "
              "no page may, programs that send no Origin may",
              &commands::Options::allowOrigin },
            { "--window", nullptr, "show the comments in the main window", nullptr, &commands::Options::window },
            kPluginsOption,
            kWindowScreenshotOption,
            kScreenshotAfterOption,
            kAudioOption },
          "varnhold listen --plugins build/plugins --owner --port 8765   (a client: examples/bridge-client.py)" },
        { "connect",
          "PROGRAM",
          "Connects to a program on the live service (lvNNN or its watch page URL): its comments go to the plug-ins, "
          "the transcript to standard output as `play` prints it, with a status event per change of the connection "
          "and statistics events. Exits 0 when the program ends, 1 when the connection cannot be made or is lost.",
          { { "--cookies", "FILE",
              "the login, a Netscape cookies.txt exported from the browser; its cookies go with the watch page and "
              "the broadcaster's posts only, never printed",
              &commands::Options::cookies },
            kCookiesFromBrowserOption,
            { "--history", "N", "show the latest N comments from before the connection (default 100, 0: none)",
              &commands::Options::history },
            { "--window", nullptr, "show the comments in the main window", nullptr, &commands::Options::window },
            kWindowScreenshotOption,
            { "--service", "URL", "the watch pages' base (default https://live.nicovideo.jp)",
              &commands::Options::service },
            { "--service-api", "URL",
              "the posting API's base (default https://live2.nicovideo.jp, or --service when only that is given)",
              &commands::Options::serviceApi },
            { "--service-domain", "D",
              "the service's domain: its cookies, and the addresses the connection follows (default nicovideo.jp, or "
              "the host of --service)",
              &commands::Options::serviceDomain },
            kPluginsOption,
            kAudioOption },
          "varnhold connect lv123456789 --cookies-from-browser firefox --plugins build/plugins" },
        { "dictionary",
          "export|import FILE",
          "Writes Speech's learning dictionary to FILE, or shows what importing FILE would change (new, changed, "
          "unchanged) and with --yes merges it (one undo in the dictionary window takes it back). FILE ending in "
          ".plist is our learning.plist format, any other name UTF-8 text with one word<TAB>reading a line.",
          { kPluginsOption,
            { "--yes", nullptr, "import: write what the preview shows", nullptr, &commands::Options::yes } },
          "varnhold dictionary import words.txt --yes --plugins build/plugins" },
        { "devices",
          "",
          "Lists the sound server's audio devices as a JSON object of name: UID.",
          { { "--input", nullptr, "list the input devices instead of the outputs", nullptr,
              &commands::Options::input } },
          "varnhold devices --input" },
    };
    return table;
}

// Compares the whole name and minds the case: "play" is found, "Play" and "pla" are not. The
// caller has to handle nullptr, which stands for an unknown name.
const CommandInfo *findCommand(const QString &name)
{
    for (const CommandInfo &info : commandTable()) {
        if (name == QLatin1String(info.name))
            return &info;
    }
    return nullptr;
}

QString commandNames()
{
    QStringList names;
    for (const CommandInfo &info : commandTable())
        names.append(QLatin1String(info.name));
    return names.join(QStringLiteral(", "));
}

// Builds the usage line from the table, with optional parts in brackets. For `window` it begins
// "varnhold window --menu PLUGIN:ACTION [--screenshot FILE]", as --menu is the one option marked
// required there.
QString synopsis(const CommandInfo &info)
{
    QString line
        = *info.name ? QStringLiteral("varnhold %1").arg(QLatin1String(info.name)) : QStringLiteral("varnhold");
    if (*info.arguments)
        line += QLatin1Char(' ') + QLatin1String(info.arguments);
    for (const OptionInfo &option : info.options) {
        QString shown = QLatin1String(option.name);
        if (option.value)
            shown += QLatin1Char(' ') + QLatin1String(option.value);
        line += option.required ? QStringLiteral(" %1").arg(shown) : QStringLiteral(" [%1]").arg(shown);
    }
    return line;
}

// Puts the main window's form first, then every row of the table, then the two forms that main
// handles itself and that have no row: help and --version.
QString generalHelp()
{
    QString text = QStringLiteral("usage: varnhold [OPTIONS]\n       varnhold COMMAND [OPTIONS]\n\n");
    text += QStringLiteral("  %1\n      %2\n\ncommands:\n")
                .arg(synopsis(kViewerCommand), QLatin1String(kViewerCommand.summary));
    for (const CommandInfo &info : commandTable())
        text += QStringLiteral("  %1\n      %2\n").arg(synopsis(info), QLatin1String(info.summary));
    // The two folders are asked for at run time, so the text shows where this installation really
    // looks.
    text += QStringLiteral("\n"
                           "  varnhold help [COMMAND]   this text, or a command's options and an example\n"
                           "  varnhold --version        the viewer's and the plug-in kit's versions\n"
                           "\n"
                           "Options take their value as --option VALUE or --option=VALUE.\n"
                           "Bundles are looked for in %1, then in %2.\n")
                .arg(paths::pluginsFolder(), paths::installedPluginsFolder());
    return text;
}

// The help of one command, reached by `varnhold help play` as well as by `varnhold play --help`;
// both end with status 0.
QString commandHelp(const CommandInfo &info)
{
    // Both texts go in with one arg call, which replaces the two markers in a single pass, so a
    // percent sign inside a summary is not taken for a marker.
    QString text = QStringLiteral("usage: %1\n\n%2\n").arg(synopsis(info), QLatin1String(info.summary));
    if (!info.options.empty()) {
        text += QStringLiteral("\noptions:\n");
        for (const OptionInfo &option : info.options) {
            QString name = QLatin1String(option.name);
            if (option.value)
                name += QLatin1Char(' ') + QLatin1String(option.value);
            // A width of -20 pads on the right to 20 characters and cuts nothing: "--port N" gets
            // 12 spaces, while "--cookies-from-browser BROWSER[:PROFILE]" is 40 long and pushes
            // its help text to the right.
            text += QStringLiteral("  %1  %2\n").arg(name, -20).arg(QLatin1String(option.help));
        }
    }
    text += QStringLiteral("\nexample:\n  %1\n").arg(QLatin1String(info.example));
    return text;
}

// Returns 0 so that a caller can write the text and end the run with success in one statement.
int print(const QString &text)
{
    // Uses fputs because the text is no format string; a percent sign in it is printed as it
    // stands.
    std::fputs(qPrintable(text), stdout);
    return 0;
}

// A problem with the command line: says it and how to ask for help.
int usageError(const QString &problem, const CommandInfo *info = nullptr)
{
    // Goes to standard error, which keeps standard output free for the transcript and the lists
    // that commands print there.
    std::fprintf(stderr, "varnhold: %s\n", qPrintable(problem));
    if (info)
        std::fprintf(stderr, "usage: %s\nSee 'varnhold %s%s--help'.\n", qPrintable(synopsis(*info)), info->name,
                     *info->name ? " " : "");
    else
        std::fprintf(stderr, "See 'varnhold help'.\n");
    return 2;
}

// The command's name in a message; the no-command form is the main window.
QString commandLabel(const CommandInfo &info)
{
    return *info.name ? QLatin1String(info.name) : QStringLiteral("the main window");
}

// The list shown after an unknown option. --help is added by hand, since the parser answers it
// before it looks at the table and no row exists for it.
QString optionNames(const CommandInfo &info)
{
    QStringList names;
    for (const OptionInfo &option : info.options)
        names.append(QLatin1String(option.name));
    names.append(QStringLiteral("--help"));
    return names.join(QStringLiteral(", "));
}

// Parses argv[first..] for `info`; returns an exit status when the run ends here.
std::optional<int> parseOptions(const CommandInfo &info, int argc, char **argv, commands::Options &options,
                                int first = 2)
{
    // Starts at 2 for a command, past the program's and the command's names, and at 1 for the main
    // window, which has no command word. Options and positional arguments may be mixed in any
    // order.
    for (int i = first; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // Ends the run at once, so what follows is not looked at: `play --help --bogus` prints the
        // help, while `play --bogus --help` has already stopped at the unknown option.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            return print(commandHelp(info));
        // A lone "-" counts as an argument. Any other word with a leading dash is looked up as an
        // option, "--" included, so a file named -x has to be given as ./-x.
        if (!arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            options.positional.append(arg);
            continue;
        }
        // Only the first equals sign divides: --plugins=a=b gives the name --plugins and the value
        // a=b.
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? arg : arg.left(equals);
        const OptionInfo *option = nullptr;
        // Looks through this command's own rows only, so an option of another command is reported
        // as unknown, along with the names that are valid here.
        for (const OptionInfo &candidate : info.options) {
            if (name == QLatin1String(candidate.name))
                option = &candidate;
        }
        if (!option)
            return usageError(QStringLiteral("unknown option %1 for %2; valid options: %3")
                                  .arg(name, commandLabel(info), optionNames(info)),
                              &info);
        // A switch must not swallow a value: --instant=no would otherwise turn the switch on.
        if (!option->value) {
            if (equals >= 0)
                return usageError(QStringLiteral("%1 takes no value").arg(name), &info);
            options.*(option->flag) = true;
            continue;
        }
        QString value;
        if (equals >= 0) {
            value = arg.mid(equals + 1);
        } else if (i + 1 < argc) {
            // Takes the next word whatever it looks like and steps over it. In `--plugins
            // --window` the folder is therefore "--window", and the switch is not set.
            value = QString::fromLocal8Bit(argv[++i]);
        } else {
            return usageError(QStringLiteral("%1 needs a value (%2)").arg(name, QLatin1String(option->value)), &info);
        }
        // Refuses both --speed= and an empty word after --speed. Later code reads an empty member
        // as an option that was not given, so an empty value must not get that far.
        if (value.isEmpty())
            return usageError(QStringLiteral("%1 needs a value (%2)").arg(name, QLatin1String(option->value)), &info);
        // A repeated list option keeps every value in the order given; of a repeated text option
        // the last value counts.
        if (option->list)
            (options.*(option->list)).append(value);
        else
            options.*(option->text) = value;
    }
    // Waits until all words are read, as a required option may come last. Only options stored as
    // text are tested, so `required` on a switch or a list row would have no effect.
    for (const OptionInfo &option : info.options) {
        if (option.required && option.text && (options.*(option.text)).isEmpty())
            return usageError(QStringLiteral("%1 needs %2 %3")
                                  .arg(commandLabel(info), QLatin1String(option.name), QLatin1String(option.value)),
                              &info);
    }
    // "SCRIPT" gives 1, "export|import FILE" gives 2 because the bar does not divide words, and an
    // empty string gives 0 thanks to SkipEmptyParts.
    const qsizetype wanted = QString::fromLatin1(info.arguments).split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
    // The count must match exactly. Commands depend on it: connectInWindow and replayInWindow take
    // the first positional argument without asking whether there is one.
    if (options.positional.size() != wanted) {
        if (wanted > 1)
            return usageError(
                QStringLiteral("%1 takes %2").arg(QLatin1String(info.name), QLatin1String(info.arguments)), &info);
        if (wanted)
            return usageError(
                QStringLiteral("%1 takes one %2").arg(QLatin1String(info.name), QLatin1String(info.arguments)), &info);
        return usageError(QStringLiteral("%1 takes no argument (got %2)")
                              .arg(commandLabel(info), options.positional.join(QLatin1Char(' '))),
                          &info);
    }
    // Runs for every command, also for those without --audio, so the member's initial value has to
    // be one of these two words.
    if (options.audio != QLatin1String("real") && options.audio != QLatin1String("null"))
        return usageError(QStringLiteral("--audio takes real or null"), &info);
    if (!options.screenshotAfter.isEmpty()) {
        bool ok = false;
        // `ok` turns false for text that is no number and for one too large for 64 bits. The
        // window's code converts the same text again without a test, relying on this one.
        const qint64 count = options.screenshotAfter.toLongLong(&ok);
        if (!ok || count < 0)
            return usageError(QStringLiteral("--screenshot-after takes a number of comments, not \"%1\"")
                                  .arg(options.screenshotAfter),
                              &info);
        if (options.screenshot.isEmpty())
            return usageError(QStringLiteral("--screenshot-after needs --screenshot FILE"), &info);
    }
    if (!options.screenshot.isEmpty()) {
        QString refused;
        // Asked before anything is opened, so a file name with an unusable suffix fails now and
        // not at the end of a long replay.
        if (!commands::screenshotFormat(options.screenshot, &refused))
            return usageError(refused, &info);
        // These two run headless unless --window is given, and then there is no window to take a
        // picture of.
        const bool windowless = QLatin1String(info.name) == QLatin1String("replay")
            || QLatin1String(info.name) == QLatin1String("listen");
        if (windowless && !options.window)
            return usageError(QStringLiteral("--screenshot needs --window"), &info);
    }
    return std::nullopt;
}

// Every command that opens a window: a screenshot needs no display (offscreen); without one
// the run ends here with what the viewer says, exit 1.
std::optional<int> windowWithoutDisplay(const commands::Options &options)
{
    // Has to happen before QApplication is built, since Qt reads the variable at that moment. A
    // platform the user has chosen is left alone.
    if (!options.screenshot.isEmpty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Not reached as true for a screenshot, which has a platform by now. The refusal comes from
    // here because QApplication itself aborts the process when it can reach no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("varnhold: no display to open the main window on (DISPLAY and WAYLAND_DISPLAY are unset); "
                   "run it in a desktop session, write a picture with --screenshot FILE, or see 'varnhold "
                   "help' for the commands\n",
                   stderr);
        return 1;
    }
    return std::nullopt;
}

// Two messages Qt gives on every ordinary run, which tell the user nothing they can act on:
// its fallback runtime folder, and what the offscreen platform cannot do with a window.
QtMessageHandler g_qtHandler = nullptr;

// Drops the messages named below and passes everything else on to the handler that was in place
// before.
void quietQtHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The first is matched by its beginning only, as Qt goes on to name the folder it falls back
    // to; the other two must match in full. The same texts at another level than warning still get
    // through.
    if (type == QtWarningMsg
        && (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))
            || message == QLatin1String("This plugin does not support propagateSizeHints()")
            || message == QLatin1String("This plugin does not support raise()")))
        return;
    g_qtHandler(type, context, message);
}

} // namespace

// Each path below builds its own application object and returns, because Qt allows one at a time
// and its class depends on the command: QApplication for windows and widgets, QCoreApplication for
// the rest.
int main(int argc, char **argv)
{
    // Comes before any application object, so that messages given while one is built are filtered
    // too. The call returns the earlier handler, which the filter needs for all it lets through.
    g_qtHandler = qInstallMessageHandler(quietQtHandler);
    const QString command = argc < 2 ? QString() : QString::fromLocal8Bit(argv[1]);
    // Without a command word a leading double-dash option belongs to the main window: `varnhold
    // --plugins DIR` opens it. A single dash, as in -h, is not caught here and is dealt with
    // further down.
    if (argc < 2
        || (command.startsWith(QLatin1String("--")) && command != QLatin1String("--version")
            && command != QLatin1String("--help"))) {
        commands::Options options;
        // Parsing needs no Qt application, so a usage error is reported even where no display can
        // be opened.
        if (const std::optional<int> status = parseOptions(kViewerCommand, argc, argv, options, 1))
            return *status;
        // Must stay ahead of QApplication, as it may still choose the offscreen platform.
        if (const std::optional<int> status = windowWithoutDisplay(options))
            return *status;
        QApplication app(argc, argv);
        localizeApplication();
        return commands::viewer(options);
    }
    if (command == QLatin1String("--version")) {
        std::printf("varnhold %s (plug-in kit %d)\n", VARNHOLD_VERSION, kVarnholdKitVersion);
        return 0;
    }
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        QCoreApplication app(argc, argv);
        const QString topic = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
        // `help play`, `--help play` and `-h play` all show the help of `play`. `help --help`
        // falls through to the general text, and words after the topic are ignored.
        if (argc > 2 && topic != QLatin1String("--help") && topic != QLatin1String("-h")) {
            const CommandInfo *info = findCommand(QString::fromLocal8Bit(argv[2]));
            if (!info)
                return usageError(QStringLiteral("unknown command %1; commands: %2")
                                      .arg(QString::fromLocal8Bit(argv[2]), commandNames()));
            return print(commandHelp(*info));
        }
        return print(generalHelp());
    }
    const CommandInfo *info = findCommand(command);
    if (!info) {
        // Only single-dash words such as -x arrive here with a dash; those with two were parsed as
        // the main window's options above.
        if (command.startsWith(QLatin1Char('-')))
            return usageError(
                QStringLiteral("unknown option %1; options before a command: --version, --help").arg(command));
        return usageError(QStringLiteral("unknown command %1; commands: %2").arg(command, commandNames()));
    }

    // Parsed before the application is built, since the choice among the paths below depends on
    // the options, --window and --menu above all.
    commands::Options options;
    if (const std::optional<int> status = parseOptions(*info, argc, argv, options))
        return *status;

    // `preferences` and `window` open one in any case, `replay` and `listen` only when asked to.
    const bool opensWindow
        = (options.window && (command == QLatin1String("replay") || command == QLatin1String("listen")))
        || command == QLatin1String("preferences") || command == QLatin1String("window");
    if (opensWindow) {
        if (const std::optional<int> status = windowWithoutDisplay(options))
            return *status;
    }
    // `replay` goes to the same function with and without a window, and only the application
    // object differs; `connect` and `listen` have a separate function for the window.
    if (command == QLatin1String("replay") && options.window) {
        QApplication app(argc, argv);
        localizeApplication();
        return commands::replay(options);
    }
    if (command == QLatin1String("connect") && options.window) {
        QApplication app(argc, argv);
        localizeApplication();
        return commands::connectInWindow(options);
    }
    if (command == QLatin1String("listen") && options.window) {
        QApplication app(argc, argv);
        localizeApplication();
        return commands::listenInWindow(options);
    }
    if (command == QLatin1String("preferences") || command == QLatin1String("window")) {
        QApplication app(argc, argv);
        localizeApplication();
        return command == QLatin1String("window") ? commands::window(options) : commands::preferences(options);
    }
    // Reached only without --window, as the windowed replay has returned above. The platform is
    // set before QApplication is built, and one chosen by the user is kept.
    if (command == QLatin1String("replay") && !options.menus.isEmpty()) {
        // A menu action may build a plug-in's window, which needs the widgets; nobody sees it.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        localizeApplication();
        return commands::replay(options);
    }
    // What is left uses no widgets, so these commands run without a display. Anything that comes
    // to need a widget has to get its QApplication above this line.
    QCoreApplication app(argc, argv);
    if (command == QLatin1String("play"))
        return commands::play(options);
    if (command == QLatin1String("listen"))
        return commands::listen(options);
    if (command == QLatin1String("connect"))
        return commands::connect(options);
    if (command == QLatin1String("plugins"))
        return commands::plugins(options);
    if (command == QLatin1String("replay"))
        return commands::replay(options);
    // The only function here that is also given the command's name.
    if (command == QLatin1String("dictionary"))
        return commands::pluginCommand(command, options);
    // `devices` is the one name left, because findCommand has refused unknown ones. A command
    // added to the table needs its own branch above, or it would list the audio devices.
    return commands::devices(options);
}
