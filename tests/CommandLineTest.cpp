// The built viewer's command line: help, versions, option spelling, and what it says when
// something is missing or wrong.

#include "Application.h"
#include "BuiltPlugins.h"
#include "FakeLiveProgram.h"
#include "FakeLiveService.h"
#include "PulseAudioFixture.h"
#include "ScopedEnvironment.h"
#include "TemporaryProfile.h"

#include <varnhold/PluginEntry.h>
#include <varnhold/foundation/PropertyList.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace varnhold;
using namespace varnhold::testkit;

namespace {

// Checks the built viewer from the outside: each test starts the program as its own process and
// judges it by its exit code, its two output streams or the files it leaves. The first test runs a
// table of these rows, with folders and scripts prepared once and shared by the rows. The second
// takes its list of commands from the program's own help and runs the example each one prints. The
// third takes screenshots in fresh profiles and compares what is on disk afterwards.
struct Case {
    const char *name;
    // Handed to the program exactly as they stand. The loop replaces nothing, so rows put real
    // paths together from the local variables of the test.
    QStringList arguments; // {plugins}, {empty}, {refused}, {versioned}, {root} stand for the folders below
    // In the table 0 is success, 2 goes with arguments or input that are refused, such as an
    // unknown option or a malformed script, and 1 with something the run could not do, such as
    // opening a window without a display or writing the picture.
    int exitCode;
    // Matched as substrings in any order, and an empty list checks nothing. A text that ends in a
    // newline also pins the end of its line, so "version: 0.1\n" does not accept 0.1.2.
    QStringList out; // each is in standard output
    QStringList err; // each is in standard error
    // Variables for this row's run only. nullopt differs from an empty value: the rows without a
    // display use it for DISPLAY and its like. The default here and on the two lists below lets a
    // row stop after its standard error texts.
    std::vector<std::pair<const char *, std::optional<QByteArray>>> environment = {};
    QStringList notErr = {}; // none is in standard error
    // Zero occurrences fail as well as two, so a text listed here need not be repeated in err.
    QStringList errOnce = {}; // each is in standard error exactly once
};

// The folder is made first because a link cannot be created in a missing one. mkpath also succeeds
// when the folder is already there, so several bundles can go into the same folder one call after
// another.
void link(const QString &bundle, const QString &folder)
{
    QDir().mkpath(folder);
    QFile::link(builtPluginsFolder() + QLatin1Char('/') + bundle, folder + QLatin1Char('/') + bundle);
}

// A copy of a built bundle whose Info.plist gives its version as text.
void versionedCopy(const QString &folder)
{
    // Contents is a real folder here, not a link as in link(), because the changed Info.plist is
    // written into it. Through a linked bundle that write would land in the build's own copy.
    const QString contents = folder + QStringLiteral("/Rejoinly.plugin/Contents");
    const QString built = builtPluginsFolder() + QStringLiteral("/Rejoinly.plugin/Contents");
    // Makes Contents on the way to Linux, so this has to come before the link, the copy and the
    // property list that go into them.
    QDir().mkpath(contents + QStringLiteral("/Linux"));
    QFile::link(built + QStringLiteral("/Resources"), contents + QStringLiteral("/Resources"));
    QFile::copy(built + QStringLiteral("/Linux/libRejoinly.so"), contents + QStringLiteral("/Linux/libRejoinly.so"));
    // A list that cannot be read becomes an empty map, and the copy would then hold the version
    // key alone. Otherwise every other key is carried over, since insert replaces just the one.
    QVariantMap info = readPropertyListFile(built + QStringLiteral("/Info.plist")).value_or(QVariant()).toMap();
    // Text that is no plain number, so the listing can match only by printing it as written: the
    // row for this folder expects "  version: 0.1.2 beta".
    info.insert(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("0.1.2 beta"));
    writePropertyListFile(contents + QStringLiteral("/Info.plist"), info);
}

// Everything the rows name is built before the table, because the expected messages contain the
// full paths. The rows then run in table order against the same folders, so a new row must not
// change what a later one relies on.
TEST(CommandLine, AnswersAsDocumented)
{
    TemporaryProfile profile;
    const QString root = profile.root();
    // Lies directly below root, and one row depends on that: given root itself as the plug-in
    // folder, the program finds no bundles there and is expected to point to this folder instead.
    const QString plugins = root + QStringLiteral("/plugins");
    for (const char *bundle : { "Rejoinly.plugin", "Sievelets.plugin", "Scrollcast.plugin" })
        link(QLatin1String(bundle), plugins);
    // Exists but holds nothing, so the rows using it get the message about missing bundles, not
    // one about a missing folder.
    const QString empty = root + QStringLiteral("/empty");
    QDir().mkpath(empty);
    // One working bundle beside one that cannot load: Broken.plugin has an Info.plist naming
    // libBroken.so, and no such library is put there. The rows expect exit code 0, so a refused
    // bundle is reported without ending the run.
    const QString refused = root + QStringLiteral("/refused");
    link(QStringLiteral("Rejoinly.plugin"), refused);
    QDir().mkpath(refused + QStringLiteral("/Broken.plugin/Contents"));
    writePropertyListFile(refused + QStringLiteral("/Broken.plugin/Contents/Info.plist"),
                          QVariantMap { { QStringLiteral("CFBundleExecutable"), QStringLiteral("libBroken.so") } });
    const QString versioned = root + QStringLiteral("/versioned");
    versionedCopy(versioned);
    const QString script = writeScript(root, QStringLiteral("script.jsonl"), { QStringLiteral("{\"advance\": 1}") });

    const QString badScript = writeScript(root, QStringLiteral("bad.jsonl"), { QStringLiteral("{\"start\": 1}") });
    const QString xmlRecording = writeScript(root, QStringLiteral("recording.xml"),
                                             { QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
                                               QStringLiteral("<packet><chat no=\"1\">hi</chat></packet>") });
    const QString jsonRecording = writeScript(root, QStringLiteral("recording.json"),
                                              { QStringLiteral("{\"packet\": [{\"chat\": {\"no\": \"1\"}}]}") });
    // Three keys, three outcomes. RejoinlyNoSuchKey begins with a loaded plug-in's name, so its
    // warning adds the question about spelling. OtherViewerKey gets the bare warning, which the
    // newline right after its closing quote proves. ReservationCurrentConfiguration must not turn
    // up in standard error at all.
    const QString settings = writeScript(
        root, QStringLiteral("settings.jsonl"),
        { QStringLiteral("{\"defaults\": {\"RejoinlyNoSuchKey\": 1, \"ReservationCurrentConfiguration\": {}, "
                         "\"OtherViewerKey\": 1}}") });
    // An address inside the temporary root where nothing listens, so the outcome does not depend
    // on whether the machine running the test has a sound server.
    const QString noSoundServer = QStringLiteral("unix:") + root + QStringLiteral("/no-server");
    // The path of a picture, not of a folder. Its parent folders are never made, so writing fails,
    // while the ending png keeps the run from being refused earlier for an unknown image format.
    const QString noSuchFolder = root + QStringLiteral("/no/such/folder/shot.png");
    // Fields are given by position: name, arguments, exit code, out, err, environment, notErr,
    // errOnce. A row that needs a late field must fill those before it with {}; "refused once
    // while playing" has four of them before its errOnce text.
    const std::vector<Case> cases = {
        { "version",
          { "--version" },
          0,
          { QStringLiteral("varnhold 0.1 (plug-in kit %1)\n").arg(kVarnholdKitVersion) },
          {} },
        { "help",
          { "help" },
          0,
          { "varnhold play SCRIPT", "varnhold plugins", "varnhold preferences", "--version" },
          {} },
        { "help of a command", { "help", "preferences" }, 0, { "--screenshot FILE", "example:" }, {} },
        { "help --help", { "help", "--help" }, 0, { "usage: varnhold [OPTIONS]\n", "varnhold help [COMMAND]" }, {} },
        { "an option a command needs is shown as needed and asked for",
          { "window", "--plugins", plugins, "--screenshot", root + "/w.png" },
          2,
          {},
          { "window needs --menu PLUGIN:ACTION\n",
            "usage: varnhold window --menu PLUGIN:ACTION [--screenshot FILE]" } },
        { "a recording passed as a script says what plays it",
          { "--plugins", plugins, "--script", xmlRecording, "--screenshot", root + "/main.png" },
          2,
          {},
          { xmlRecording + ":1: ", "looks like a recorded broadcast", "`varnhold replay FILE` plays it" } },
        { "a JSON recording passed to play",
          { "play", jsonRecording, "--plugins", plugins, "--audio", "null" },
          2,
          {},
          { jsonRecording + ":1: ", "looks like a recorded broadcast" } },
        { "settings no loaded plug-in has; the bundles' own keys without a default pass",
          { "play", settings, "--plugins", builtPluginsFolder(), "--audio", "null" },
          0,
          {},
          { "warning: no loaded plug-in registered the setting \"RejoinlyNoSuchKey\" (a loaded plug-in's settings "
            "begin so: is it misspelt?)",
            "warning: no loaded plug-in registered the setting \"OtherViewerKey\"\n" },
          {},
          { "ReservationCurrentConfiguration" } },
        { "the real audio backend without a sound server says so once",
          { "play", script, "--plugins", plugins },
          0,
          {},
          {},
          { { "PULSE_SERVER", noSoundServer.toUtf8() } },
          {},
          { "warning: no sound server runs, so sounds and voices are not played" } },
        { "help tells of the main window",
          { "help" },
          0,
          { "usage: varnhold [OPTIONS]\n", "varnhold [--plugins DIR] [--script FILE] [--screenshot FILE]" },
          {} },
        { "main window without a display",
          {},
          1,
          {},
          { "no display to open the main window on", "--screenshot FILE" },
          { { "QT_QPA_PLATFORM", std::nullopt }, { "DISPLAY", std::nullopt }, { "WAYLAND_DISPLAY", std::nullopt } } },
        { "every window command without a display says what the main window says",
          { "replay", script, "--window" },
          1,
          {},
          { "no display to open the main window on", "--screenshot FILE" },
          { { "QT_QPA_PLATFORM", std::nullopt }, { "DISPLAY", std::nullopt }, { "WAYLAND_DISPLAY", std::nullopt } } },
        { "listen --window without a display",
          { "listen", "--window", "--plugins", plugins },
          1,
          {},
          { "no display to open the main window on" },
          { { "QT_QPA_PLATFORM", std::nullopt }, { "DISPLAY", std::nullopt }, { "WAYLAND_DISPLAY", std::nullopt } } },
        { "preferences without a display",
          { "preferences", "--plugins", plugins },
          1,
          {},
          { "no display to open the main window on" },
          { { "QT_QPA_PLATFORM", std::nullopt }, { "DISPLAY", std::nullopt }, { "WAYLAND_DISPLAY", std::nullopt } } },
        { "window --menu without a display",
          { "window", "--menu", "Speech:dictionaryManager", "--plugins", plugins },
          1,
          {},
          { "no display to open the main window on" },
          { { "QT_QPA_PLATFORM", std::nullopt }, { "DISPLAY", std::nullopt }, { "WAYLAND_DISPLAY", std::nullopt } } },
        { "a screenshot in a format no writer has is refused before anything runs",
          { "--plugins", plugins, "--screenshot", root + "/main.frob" },
          2,
          {},
          { "no image format is called \"frob\"" } },
        { "--screenshot-after needs --screenshot",
          { "replay", script, "--window", "--screenshot-after", "3" },
          2,
          {},
          { "--screenshot-after needs --screenshot FILE" } },
        { "--screenshot of a replay needs --window",
          { "replay", script, "--screenshot", root + "/r.png" },
          2,
          {},
          { "--screenshot needs --window" } },
        { "main window: unknown option",
          { "--frob" },
          2,
          {},
          { "unknown option --frob for the main window; valid options: --plugins, --script", "'varnhold --help'" } },
        { "main window: screenshot without noise",
          { "--plugins", plugins, "--script", script, "--screenshot", root + "/main.png" },
          0,
          {},
          {},
          { { "XDG_RUNTIME_DIR", std::nullopt } },
          { "XDG_RUNTIME_DIR", "does not support" } },
        { "main window: a malformed script is refused with its line",
          { "--plugins", plugins, "--script", badScript, "--screenshot", root + "/main.png" },
          2,
          {},
          { badScript + ":1: " } },
        { "main window: screenshot says why it cannot write",
          { "--plugins", plugins, "--screenshot", noSuchFolder },
          1,
          {},
          { "cannot write screenshot " + noSuchFolder + ": " } },
        { "command --help",
          { "play", "--help" },
          0,
          { "usage: varnhold play SCRIPT [--plugins DIR] [--audio real|null]", "example:\n  varnhold play " },
          {} },
        { "replay --help",
          { "replay", "--help" },
          0,
          { "usage: varnhold replay FILE [--speed X] [--instant] [--owner] [--remember-viewers] [--window] [--menu "
            "PLUGIN:ACTION] "
            "[--plugins DIR] [--screenshot FILE] [--screenshot-after N]",
            "example:\n  varnhold replay " },
          {} },
        { "unknown command",
          { "frob" },
          2,
          {},
          { "unknown command frob; commands: play, plugins, preferences, window, replay, listen, connect, dictionary, "
            "devices" } },
        { "unknown option",
          { "plugins", "--frob" },
          2,
          {},
          { "unknown option --frob for plugins; valid options: --plugins, --help", "varnhold plugins --help" } },
        { "unknown option with a value", { "devices", "--plugins=x" }, 2, {}, { "valid options: --input, --help" } },
        { "option needs a value", { "plugins", "--plugins" }, 2, {}, { "--plugins needs a value (DIR)" } },
        { "switch takes none", { "devices", "--input=yes" }, 2, {}, { "--input takes no value" } },
        { "play needs a script", { "play" }, 2, {}, { "play takes one SCRIPT" } },
        { "--plugins=DIR", { "plugins", "--plugins=" + plugins }, 0, { "Rejoinly\n", "Sievelets\n" }, {} },
        { "menu actions and pane ids",
          { "plugins", "--plugins", plugins },
          0,
          { "(action: toggleFilterMenu)", "(action: chooseScrollcastFolder)", "  pane:    Filters\n" },
          {} },
        { "float version as written",
          { "plugins", "--plugins", plugins },
          0,
          { "Scrollcast Comment Log\n  version: 0.1\n" },
          {} },
        { "version text of Info.plist", { "plugins", "--plugins", versioned }, 0, { "  version: 0.1.2 beta\n" }, {} },
        { "no bundles: plugins fails",
          { "plugins", "--plugins", empty },
          1,
          {},
          { "no plug-in bundles (*.plugin) in " + empty } },
        { "no bundles: play fails as plugins does",
          { "play", script, "--plugins", empty, "--audio", "null" },
          1,
          {},
          { "no plug-in bundles (*.plugin) in " + empty + "; build them" } },
        { "no bundles, but a folder below holds some (a build folder)",
          { "play", script, "--plugins", root, "--audio", "null" },
          1,
          {},
          { "no plug-in bundles (*.plugin) in " + root + "; " + plugins + " holds bundles: pass --plugins "
            + plugins } },
        { "no plug-in folder at all",
          { "plugins" },
          2,
          {},
          { "no plug-in folder: neither " + root + "/nowhere/Varnhold/Plugins nor " },
          { { "XDG_DATA_HOME", QFile::encodeName(root) + "/nowhere" } } },
        { "refused once in the listing",
          { "plugins", "--plugins", refused },
          0,
          { "refused " + refused + "/Broken.plugin\n" },
          {},
          {},
          { "refused" } },
        { "refused once while playing",
          { "play", script, "--plugins", refused, "--audio", "null" },
          0,
          {},
          {},
          {},
          {},
          { "refused " + refused + "/Broken.plugin: " } },
        { "unknown pane lists the panes",
          { "preferences", "--plugins", plugins, "--pane", "Nope", "--screenshot", root + "/shot.png" },
          2,
          {},
          { "no pane with identifier \"Nope\" (panes: " } },
        { "screenshot says why it cannot write",
          { "preferences", "--plugins", plugins, "--screenshot", noSuchFolder },
          1,
          {},
          { "cannot write screenshot " + noSuchFolder + ": " } },
        { "no Qt noise",
          { "preferences", "--plugins", plugins, "--pane", "Rejoinly", "--screenshot", root + "/shot.png" },
          0,
          {},
          {},
          { { "XDG_RUNTIME_DIR", std::nullopt } },
          { "XDG_RUNTIME_DIR", "propagateSizeHints" } },
        { "no sound server",
          { "devices" },
          1,
          {},
          { "no sound server runs", "pulseaudio --start", "pipewire-pulse" },
          { { "PULSE_SERVER", QByteArray("unix:") + QFile::encodeName(root) + "/no-server" } } },
    };

    // The checks are EXPECT, not ASSERT, so one failing row does not hide the results of those
    // after it. Each message carries the row's name, as the line number is the same for all rows.
    for (const Case &c : cases) {
        // Filled before the program starts and destroyed at the end of this pass, so a row's
        // variables cover its own run and the guards are gone before the next row.
        std::vector<std::unique_ptr<ScopedEnvironment>> environment;
        for (const auto &[name, value] : c.environment)
            environment.push_back(std::make_unique<ScopedEnvironment>(name, value));
        const ProgramRun run = runProgram(varnholdProgram(), c.arguments);
        const QString out = QString::fromUtf8(run.out);
        const QString err = QString::fromUtf8(run.err);
        // Both streams go into every failure message, because a text missing from one has often
        // gone to the other.
        const std::string shown = "out:\n" + out.toStdString() + "err:\n" + err.toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << shown;
        for (const QString &text : c.out)
            EXPECT_TRUE(out.contains(text)) << c.name << ": no \"" << text.toStdString() << "\"\n" << shown;
        for (const QString &text : c.err)
            EXPECT_TRUE(err.contains(text)) << c.name << ": no \"" << text.toStdString() << "\"\n" << shown;
        for (const QString &text : c.notErr)
            EXPECT_FALSE(err.contains(text)) << c.name << ": \"" << text.toStdString() << "\"\n" << shown;
        for (const QString &text : c.errOnce)
            EXPECT_EQ(err.count(text), 1) << c.name << ": \"" << text.toStdString() << "\"\n" << shown;
    }
}

// Every command's help ends with an example a user copies from the project's root: each one
// runs as printed (the build's bundles for build/plugins, a temporary folder for /tmp, the
// files it names written there), with a screenshot in place of a window nobody would close,
// the bridge stopped once it listens, and a connection made to the fake live service (with
// its login from a file in place of a browser's).
TEST(CommandLine, EveryHelpExampleRuns)
{
    ensureApplication(); // the fake service's threads report through Qt
    TemporaryProfile profile;
    FakeLiveService service;
    LiveScenario scenario;
    // The scenario has to be complete before startLiveProgram below, which must in turn come
    // before the connect example runs.
    scenario.lv = QStringLiteral("lv123456789");
    LiveItem comment; // one comment, then the end
    comment.no = 1;
    comment.userId = 501;
    comment.text = QStringLiteral("わこつ");
    LiveSegment only;
    only.items = { comment };
    scenario.segments = { only };
    service.startLiveProgram(scenario);
    const QString cookies = service.writeCookiesFile(profile.root());
    // One entry with its two columns separated by a tab. It stands in for the words.txt that an
    // example names.
    const QString words = writeScript(profile.root(), QStringLiteral("words.txt"), { QStringLiteral("でも\tでぇも") });

    // The empty name marks the main window through the rest of the test. It cannot clash with a
    // name read from the help, since the pattern below needs at least one letter.
    QStringList commands { "" }; // the main window
    const ProgramRun general = runProgram(varnholdProgram(), { "help" });
    // Takes the first word after "varnhold" on lines indented by two spaces. "  varnhold play
    // SCRIPT" gives play, while a line going on with "--version" or "[--plugins DIR]" gives
    // nothing, as neither starts with a small letter.
    QRegularExpressionMatchIterator listed
        = QRegularExpression(QStringLiteral("\n  varnhold ([a-z]+)")).globalMatch(QString::fromUtf8(general.out));
    while (listed.hasNext()) {
        const QString name = listed.next().captured(1);
        // A command may be listed on several lines but is tried once, and help is left out.
        if (name != QLatin1String("help") && !commands.contains(name))
            commands.append(name);
    }
    // Guards against a changed help layout: if the pattern stopped matching, the loop would have
    // little left to run and the test would pass. The main window counts as one, so at least seven
    // commands must be found.
    ASSERT_GE(commands.size(), 8) << general.out.constData();
    for (const QString &command : commands) {
        SCOPED_TRACE(command.isEmpty() ? "the main window" : command.toStdString());
        // The main window's own help is that of its options.
        const ProgramRun help = runProgram(varnholdProgram(),
                                           command.isEmpty() ? QStringList { "--plugins", "x", "--help" }
                                                             : QStringList { "help", command });
        ASSERT_EQ(help.exitCode, 0) << help.err.constData();
        // The first group is the command line without a closing remark, which is set off by three
        // spaces and a parenthesis. From "play a.jsonl   (a remark)" it keeps "play a.jsonl". Text
        // after "example:" on the same line would break the match.
        const QRegularExpressionMatch found
            = QRegularExpression(QStringLiteral("\nexample:\n  varnhold ([^\n]*?)(   \\(.*)?\n"))
                  .match(QString::fromUtf8(help.out));
        ASSERT_TRUE(found.hasMatch()) << help.out.constData();
        QStringList arguments;
        // Splits at spaces alone, as no shell is involved: quotes in an example would reach the
        // program as characters. The loop variable is a copy, so the replacements below can assign
        // to it.
        for (QString word : found.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (word == QLatin1String("build/plugins"))
                word = builtPluginsFolder();
            else if (word.startsWith(QLatin1String("examples/")))
                word = sourceDir() + QLatin1Char('/') + word;
            else if (word.startsWith(QLatin1String("/tmp/")))
                word = profile.path(word.mid(5));
            else if (word == QLatin1String("~/cookies.txt") || word == QLatin1String("firefox"))
                word = cookies;
            else if (word == QLatin1String("--cookies-from-browser"))
                word = QStringLiteral("--cookies"); // the fake service's login is in a file
            else if (word == QLatin1String("words.txt"))
                word = words;
            arguments.append(word);
        }
        if (command == QLatin1String("connect"))
            arguments << "--service" << service.url() << "--service-domain" << service.domain() << "--audio"
                      << "null";
        // The main window, preferences and window count as opening one whatever their options;
        // other commands do so with --window. Those runs need a screenshot to end by themselves,
        // and an example that already asks for one keeps its own.
        const bool opensWindow = command.isEmpty() || command == QLatin1String("preferences")
            || command == QLatin1String("window") || arguments.contains(QLatin1String("--window"));
        if (opensWindow && !arguments.contains(QLatin1String("--screenshot")))
            arguments << "--screenshot" << profile.path(QStringLiteral("shot.png"));
        if (command == QLatin1String("listen")) {
            // The example's port may be taken on this machine: a free one, as --port 0 gives.
            const qsizetype port = arguments.indexOf(QLatin1String("--port"));
            // Expects the number as a separate word after --port. An example without the option is
            // left as it is.
            if (port >= 0)
                arguments[port + 1] = QStringLiteral("0");
            // The bridge runs until it is stopped, so it is started by hand here instead of
            // through runProgram, whose result the other commands are judged by.
            QProcess bridge;
            // waitForReadyRead answers for the current read channel only. With the default,
            // standard output, the loop below would not wake for the message it waits for.
            bridge.setReadChannel(QProcess::StandardError);
            bridge.start(varnholdProgram(), arguments);
            QByteArray err;
            // The message may arrive in pieces, so the text is collected and searched as a whole.
            // The loop also ends when nothing new comes within 30 seconds or the process exits,
            // and the check below then fails with what was read.
            while (!err.contains("listening on") && bridge.waitForReadyRead(30000))
                err += bridge.readAllStandardError();
            EXPECT_TRUE(err.contains("varnhold: listening on ws://127.0.0.1:")) << err.constData();
            // Sent only after the wait for the listening message. The exit code of 0 expected
            // below means the bridge must take this request as an orderly end.
            bridge.terminate();
            ASSERT_TRUE(bridge.waitForFinished(30000));
            EXPECT_EQ(bridge.exitCode(), 0) << (err + bridge.readAllStandardError()).constData();
            // The bridge has been judged already, so the run and the check for warnings below are
            // skipped.
            continue;
        }
        // Only the list of devices needs a sound server: with one, the main window's voices
        // would be played to their end.
        PulseAudioServer sound;
        QString soundError;
        // The server object is declared outside this block so that, once started, it is still
        // alive for the run below. For other commands it is never started.
        if (command == QLatin1String("devices")) {
            ASSERT_TRUE(sound.start(&soundError)) << soundError.toStdString();
        }
        const ProgramRun run = runProgram(varnholdProgram(), arguments);
        EXPECT_EQ(run.exitCode, 0) << arguments.join(' ').toStdString() << "\n" << run.err.constData();
        // Exit code 0 is not enough: an example that works but prints a warning fails too.
        EXPECT_FALSE(run.err.contains("warning")) << run.err.constData();
    }
}

// A screenshot is a look: in a fresh profile it leaves the picture and nothing else (no
// settings, no configuration sets, no dictionary, no store of viewers).
TEST(CommandLine, ScreenshotsWriteNothingButThePicture)
{
    const QString plugins = builtPluginsFolder();
    const QString script = sourceDir() + QStringLiteral("/examples/welcome.jsonl");
    // Views that open a plug-in's window, a preference pane and the main window with a script
    // playing. The screenshot option is added in the loop because its path belongs to each look's
    // own profile.
    const std::vector<QStringList> looks = {
        { "window", "--plugins", plugins, "--menu", "Reservation:showReservationWindow" },
        { "window", "--plugins", plugins, "--menu", "Speech:dictionaryManager" },
        { "preferences", "--plugins", plugins, "--pane", "Speech" },
        { "--plugins", plugins, "--script", script },
    };
    for (const QStringList &look : looks) {
        SCOPED_TRACE(look.join(' ').toStdString());
        // A new profile for each look, so that files left by one cannot be counted against the
        // next.
        TemporaryProfile profile;
        const QString picture = profile.path(QStringLiteral("look.png"));
        const ProgramRun run = runProgram(varnholdProgram(), look + QStringList { "--screenshot", picture });
        EXPECT_EQ(run.exitCode, 0) << run.err.constData();
        QStringList written;
        // Hidden is needed to see dot files and to go into dot folders, where settings are
        // commonly kept. Only files are listed, so an empty folder left behind does not fail the
        // test.
        QDirIterator files(profile.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext())
            written.append(files.next());
        // Comparing the whole list catches both a stray file and a missing picture.
        EXPECT_EQ(written, QStringList { picture });
    }
}

} // namespace
