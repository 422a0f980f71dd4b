// An installed viewer, as a new user meets it: `cmake --install` into a temporary prefix and
// scripts/install-plugins (what `make install-plugins` runs) into a temporary user folder,
// then the installed `varnhold plugins` with an empty HOME. Every built bundle must load,
// and so must a plug-in built outside the tree against the installed kit (examples/plugin).

#include "BuiltPlugins.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace varnhold::testkit;

namespace {

// An exit code of -1 means that there was no normal exit: the program did not start, crashed or
// was killed after the time limit. Tests that expect 0 catch all of these, and `err` then says
// what is known.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// The install runs once for the suite and its prefix is shared, so tests must leave the prefix as
// they found it; each gets only its own user folder. The helpers are static because the suite's
// setup, which has no test object, calls run() too.
class Install : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Comes first because prefix() and run() both build their paths from this folder.
        s_root = new QTemporaryDir;
        const Outcome install = run(QStringLiteral(VARNHOLD_CMAKE_COMMAND),
                                    { QStringLiteral("--install"), buildDir(), QStringLiteral("--prefix"), prefix() });
        s_installed = install.exitCode == 0;
        // A failed install is only noted here; SetUp() reports it in every test, with both output
        // streams.
        if (!s_installed)
            s_installError = install.out + install.err;
    }
    static void TearDownTestSuite()
    {
        // Deleting the object also removes the folder on disk, with the prefix and whatever the
        // tests built in it.
        delete s_root;
        s_root = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so no test works on a
        // half-made prefix.
        ASSERT_TRUE(s_installed) << s_installError.toStdString();
        // A user folder of each test's own, whatever order they run in.
        s_userData = root() + QLatin1Char('/')
            + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // Usable only while the suite is set up: s_root is null before and after.
    static QString root() { return s_root->path(); }
    static QString prefix() { return root() + QStringLiteral("/prefix"); }
    static QString installedViewer() { return prefix() + QStringLiteral("/bin/varnhold"); }
    static QString userData() { return s_userData; }

    // A user with nothing of their own: empty HOME, XDG folders in the temporary folder, no
    // library path that could hide a wrong runpath.
    static Outcome run(const QString &program, const QStringList &arguments,
                       const std::vector<std::pair<QString, QString>> &extra = {})
    {
        // Starts from the real environment because the programs run here still need PATH to find
        // their tools; only what could lead to a user's own files or libraries is replaced.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = root() + QStringLiteral("/home");
        // The home folder is shared by all runs of the suite, and mkpath() succeeds when it
        // already exists. Data written under XDG_DATA_HOME is kept apart per test.
        QDir().mkpath(home);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), userData());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root() + QStringLiteral("/cache"));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.remove(QStringLiteral("LD_LIBRARY_PATH"));
        // Applied last, so a caller can override any of the settings above.
        for (const auto &[name, value] : extra)
            env.insert(name, value);
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        Outcome result;
        // If the program cannot be started, the code stays at -1 and the reason goes to `err`,
        // where the tests print it.
        if (!process.waitForStarted(10000)) {
            result.err = process.errorString();
            return result;
        }
        // Two minutes is the limit for one run. After the kill a second wait lets the process end,
        // so that its exit status is settled and the output so far can be read.
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
        }
        // exitCode() means nothing after a crash, and a killed process counts as crashed, so both
        // are mapped to -1.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // This list, sorted by name, is what the installed bundles are measured against, so a newly
    // built bundle is covered without a change here.
    static QStringList builtBundles()
    {
        return QDir(builtPluginsFolder())
            .entryList({ QStringLiteral("*.plugin") }, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    // `varnhold plugins` with the default folders: every built bundle loads, from `folder`,
    // nothing is refused and nothing else is said.
    static void expectEveryBundleLoadsFrom(const QString &viewer, const QString &folder)
    {
        // The ASSERT below leaves only this helper; the calling test goes on with its next
        // statement.
        const Outcome listing = run(viewer, { QStringLiteral("plugins") });
        ASSERT_EQ(listing.exitCode, 0) << listing.err.toStdString();
        QStringList loaded;
        for (const QString &line : listing.out.split(QLatin1Char('\n'))) {
            if (!line.startsWith(QLatin1String("  bundle:  ")))
                continue;
            // The prefix "  bundle:  " is 11 characters long, so the rest of the line is the
            // bundle's path. Its absolutePath() is the folder that holds the bundle.
            const QFileInfo bundle(line.mid(11));
            EXPECT_EQ(bundle.absolutePath(), folder) << line.toStdString();
            loaded.append(bundle.fileName());
        }
        // Comparing whole lists catches a missing bundle, an extra one and one listed twice; it
        // also requires the viewer to list them by name.
        EXPECT_EQ(loaded, builtBundles()) << listing.out.toStdString();
        EXPECT_FALSE(listing.out.contains(QLatin1String("refused"))) << listing.out.toStdString();
        EXPECT_EQ(listing.err, QString()) << "no noise on a normal run";
    }

    static inline QTemporaryDir *s_root = nullptr;
    static inline bool s_installed = false;
    static inline QString s_installError;
    static inline QString s_userData;
};

TEST_F(Install, InstalledViewerLoadsEveryBundleInstalledWithIt)
{
    // With nothing built, an empty listing would equal an empty list and the check below would
    // pass without testing anything.
    ASSERT_FALSE(builtBundles().isEmpty());
    expectEveryBundleLoadsFrom(installedViewer(), prefix() + QStringLiteral("/lib/varnhold/plugins"));

    const QString desktop = prefix() + QStringLiteral("/share/applications/varnhold.desktop");
    ASSERT_TRUE(QFileInfo(desktop).isFile());
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // A missing validator fails the test rather than skipping it, so the desktop entry cannot go
    // unchecked unnoticed.
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate is missing: run scripts/install-deps";
    const Outcome validation = run(validator, { desktop });
    EXPECT_EQ(validation.exitCode, 0) << validation.out.toStdString() << validation.err.toStdString();
}

// The desktop entry opens the main window with the viewer's icon; the speech command, its
// voices and every strings table of the bundles are installed beside the viewer.
TEST_F(Install, InstalledFilesServeTheDesktopAndEachLanguage)
{
    QFile desktop(prefix() + QStringLiteral("/share/applications/varnhold.desktop"));
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    // Split into lines so that contains() compares whole lines: "Exec=varnhold" with an argument
    // after it would not match.
    const QList<QByteArray> entry = desktop.readAll().split('\n');
    EXPECT_TRUE(entry.contains("Exec=varnhold"));
    EXPECT_TRUE(entry.contains("Icon=varnhold"));

    QFile icon(prefix() + QStringLiteral("/share/icons/hicolor/scalable/apps/varnhold.svg"));
    ASSERT_TRUE(icon.open(QIODevice::ReadOnly));
    QXmlStreamReader svg(&icon);
    ASSERT_TRUE(svg.readNextStartElement()) << svg.errorString().toStdString();
    EXPECT_EQ(svg.name(), QStringLiteral("svg"));
    // Finding the root element proves only the start of the file; reading to the end brings out an
    // error further down.
    while (!svg.atEnd())
        svg.readNext();
    EXPECT_FALSE(svg.hasError()) << svg.errorString().toStdString();

    EXPECT_TRUE(QFileInfo(prefix() + QStringLiteral("/libexec/varnhold/say")).isExecutable());
    // Takes files and folders alike and sorts by name, so the lists from the build and from the
    // prefix can be compared directly.
    const auto entries = [](const QString &folder, const QString &pattern) {
        return QDir(folder).entryList({ pattern }, QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    };
    const QStringList voices = entries(buildDir() + QStringLiteral("/share/voices"), QStringLiteral("*.SpeechVoice"));
    // Guards the comparison below against two empty lists.
    EXPECT_FALSE(voices.isEmpty());
    EXPECT_EQ(entries(prefix() + QStringLiteral("/share/varnhold/voices"), QStringLiteral("*.SpeechVoice")), voices);
    for (const QString &bundle : builtBundles()) {
        const QString resources = QStringLiteral("/%1/Contents/Resources").arg(bundle);
        const QStringList tables = entries(builtPluginsFolder() + resources, QStringLiteral("*.qm"));
        // Each Japanese table needs an English counterpart, compared by number only. A bundle
        // without tables passes with 0 on both sides.
        EXPECT_TRUE(tables.filter(QStringLiteral("_ja.qm")).size() == tables.filter(QStringLiteral("_en.qm")).size())
            << bundle.toStdString();
        EXPECT_EQ(entries(prefix() + QStringLiteral("/lib/varnhold/plugins") + resources, QStringLiteral("*.qm")),
                  tables)
            << bundle.toStdString();
    }

    // The installed viewer opens its main window, in Japanese, from what the install holds.
    const QString shot = root() + QStringLiteral("/main-window.png");
    // LC_ALL outranks LANG and the other locale variables, so the language does not depend on the
    // machine running the test.
    const Outcome window = run(installedViewer(), { QStringLiteral("--screenshot"), shot },
                               { { QStringLiteral("LC_ALL"), QStringLiteral("ja_JP.UTF-8") } });
    ASSERT_EQ(window.exitCode, 0) << window.err.toStdString();
    // An image that is missing or cannot be read has size 0 by 0, so this also proves that the
    // screenshot was written.
    EXPECT_EQ(QImage(shot).size(), QSize(820, 560));
}

TEST_F(Install, BundlesInTheUserFolderLoadAndWinOverTheInstalledOnes)
{
    // The script runs with this test's own XDG_DATA_HOME, so its copies land below userData() and
    // stay invisible to the other tests.
    const Outcome copy = run(sourceDir() + QStringLiteral("/scripts/install-plugins"), { buildDir() });
    ASSERT_EQ(copy.exitCode, 0) << copy.err.toStdString();
    const QString userFolder = userData() + QStringLiteral("/Varnhold/Plugins");
    // The bundles in the prefix are still there. Each name must nevertheless be listed once, from
    // the user folder, and the viewer must not mention the hidden copies as refused.
    expectEveryBundleLoadsFrom(installedViewer(), userFolder);
    // The viewer in the build tree has to make the same choice as the installed one.
    expectEveryBundleLoadsFrom(varnholdProgram(), userFolder);
}

// examples/plugin, configured against the installed kit only (its package and headers in the
// prefix), built and installed into a prefix of its own, then loaded by the installed viewer:
// its menu toggle works and its pane is there.
TEST_F(Install, APluginBuiltAgainstTheInstalledKitLoadsInTheInstalledViewer)
{
    const QString cmake = QStringLiteral(VARNHOLD_CMAKE_COMMAND);
    const QString build = root() + QStringLiteral("/shout-build");
    const QString shoutPrefix = root() + QStringLiteral("/shout-prefix");
    // Configure, build and install each stop the test on failure, since every later step needs the
    // files of the one before.
    const Outcome configure
        = run(cmake,
              { QStringLiteral("-S"), sourceDir() + QStringLiteral("/examples/plugin"), QStringLiteral("-B"), build,
                QStringLiteral("-G"), QStringLiteral("Ninja"), QStringLiteral("-DCMAKE_PREFIX_PATH=") + prefix() });
    ASSERT_EQ(configure.exitCode, 0) << configure.out.toStdString() << configure.err.toStdString();
    const Outcome compile = run(cmake, { QStringLiteral("--build"), build });
    ASSERT_EQ(compile.exitCode, 0) << compile.out.toStdString() << compile.err.toStdString();
    // A prefix of its own keeps Shout out of the shared one, where the other tests compare the
    // bundle list exactly and would fail on an extra entry.
    const Outcome install = run(cmake, { QStringLiteral("--install"), build, QStringLiteral("--prefix"), shoutPrefix });
    ASSERT_EQ(install.exitCode, 0) << install.out.toStdString() << install.err.toStdString();
    const QString folder = shoutPrefix + QStringLiteral("/lib/varnhold/plugins");

    const Outcome listing = run(installedViewer(), { QStringLiteral("plugins"), QStringLiteral("--plugins"), folder });
    ASSERT_EQ(listing.exitCode, 0) << listing.err.toStdString();
    EXPECT_TRUE(listing.out.contains(QStringLiteral("bundle:  %1/Shout.plugin").arg(folder)))
        << listing.out.toStdString();
    EXPECT_TRUE(listing.out.contains(QLatin1String("(action: toggleShout)"))) << listing.out.toStdString();
    EXPECT_TRUE(listing.out.contains(QLatin1String("pane:    Shout"))) << listing.out.toStdString();

    const QString script = root() + QStringLiteral("/shout.jsonl");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Each line of the raw string is one script line, which is why they are not indented. The menu
    // line comes first, so the toggle is already on when the comment arrives.
    file.write(R"({"menu": {"plugin": "Shout", "action": "toggleShout"}}
{"start": {"owner": true, "program": {"title": "t", "startTime": "2026-01-01T00:00:00Z", "endTime": "2026-01-01T00:30:00Z"}}}
{"comment": {"no": 1, "text": "hello", "date": "2026-01-01T00:00:10Z"}}
)");
    // Closing writes out buffered data; before that, the viewer could read an incomplete script.
    file.close();
    const Outcome played = run(installedViewer(),
                               { QStringLiteral("play"), script, QStringLiteral("--plugins"), folder,
                                 QStringLiteral("--audio"), QStringLiteral("null") });
    ASSERT_EQ(played.exitCode, 0) << played.err.toStdString();
    // The whole output is compared, so the changed comment must be its only line: "hello" becomes
    // "HELLO!" at the comment's own date, which has no fraction because it falls on a whole
    // second.
    EXPECT_EQ(played.out,
              QStringLiteral(
                  R"({"t":"2026-01-01T00:00:10Z","plugin":"Shout","event":"modifyCommentTo","no":1,"text":"HELLO!"})"
                  "\n"));
}

} // namespace
