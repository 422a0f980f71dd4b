// The built viewer's command line: help, versions, option spelling, and what it says when
// something is missing or wrong.

#include "BuiltPlugins.h"
#include "ScopedEnvironment.h"
#include "TemporaryProfile.h"

#include <varnhold/PluginEntry.h>
#include <varnhold/foundation/PropertyList.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace varnhold;
using namespace varnhold::testkit;

namespace {

struct Case {
    const char *name;
    QStringList arguments; // {plugins}, {empty}, {refused}, {versioned}, {root} stand for the folders below
    int exitCode;
    QStringList out; // each is in standard output
    QStringList err; // each is in standard error
    std::vector<std::pair<const char *, std::optional<QByteArray>>> environment = {};
    QStringList notErr = {}; // none is in standard error
    QStringList errOnce = {}; // each is in standard error exactly once
};

void link(const QString &bundle, const QString &folder)
{
    QDir().mkpath(folder);
    QFile::link(builtPluginsFolder() + QLatin1Char('/') + bundle, folder + QLatin1Char('/') + bundle);
}

// A copy of a built bundle whose Info.plist gives its version as text.
void versionedCopy(const QString &folder)
{
    const QString contents = folder + QStringLiteral("/Rejoinly.plugin/Contents");
    const QString built = builtPluginsFolder() + QStringLiteral("/Rejoinly.plugin/Contents");
    QDir().mkpath(contents + QStringLiteral("/Linux"));
    QFile::link(built + QStringLiteral("/Resources"), contents + QStringLiteral("/Resources"));
    QFile::copy(built + QStringLiteral("/Linux/libRejoinly.so"), contents + QStringLiteral("/Linux/libRejoinly.so"));
    QVariantMap info = readPropertyListFile(built + QStringLiteral("/Info.plist")).value_or(QVariant()).toMap();
    info.insert(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("0.1.2 beta"));
    writePropertyListFile(contents + QStringLiteral("/Info.plist"), info);
}

TEST(CommandLine, AnswersAsDocumented)
{
    TemporaryProfile profile;
    const QString root = profile.root();
    const QString plugins = root + QStringLiteral("/plugins");
    for (const char *bundle : { "Rejoinly.plugin", "Sievelets.plugin", "Scrollcast.plugin" })
        link(QLatin1String(bundle), plugins);
    const QString empty = root + QStringLiteral("/empty");
    QDir().mkpath(empty);
    const QString refused = root + QStringLiteral("/refused");
    link(QStringLiteral("Rejoinly.plugin"), refused);
    QDir().mkpath(refused + QStringLiteral("/Broken.plugin/Contents"));
    writePropertyListFile(refused + QStringLiteral("/Broken.plugin/Contents/Info.plist"),
                          QVariantMap { { QStringLiteral("CFBundleExecutable"), QStringLiteral("libBroken.so") } });
    const QString versioned = root + QStringLiteral("/versioned");
    versionedCopy(versioned);
    const QString script = writeScript(root, QStringLiteral("script.jsonl"), { QStringLiteral("{\"advance\": 1}") });

    const QString badScript = writeScript(root, QStringLiteral("bad.jsonl"), { QStringLiteral("{\"start\": 1}") });
    const QString noSuchFolder = root + QStringLiteral("/no/such/folder/shot.png");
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
          { "XDG_RUNTIME_DIR", "propagateSizeHints" } },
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
        { "no bundles: play warns",
          { "play", script, "--plugins", empty, "--audio", "null" },
          0,
          {},
          { "no plug-in bundles" } },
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

    for (const Case &c : cases) {
        std::vector<std::unique_ptr<ScopedEnvironment>> environment;
        for (const auto &[name, value] : c.environment)
            environment.push_back(std::make_unique<ScopedEnvironment>(name, value));
        const ProgramRun run = runProgram(varnholdProgram(), c.arguments);
        const QString out = QString::fromUtf8(run.out);
        const QString err = QString::fromUtf8(run.err);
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

} // namespace
