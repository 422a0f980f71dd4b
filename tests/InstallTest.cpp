// An installed viewer, as a new user meets it: `cmake --install` into a temporary prefix and
// scripts/install-plugins (what `make install-plugins` runs) into a temporary user folder,
// then the installed `varnhold plugins` with an empty HOME. Every built bundle must load.

#include "BuiltPlugins.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace varnhold::testkit;

namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

class Install : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_root = new QTemporaryDir;
        const Outcome install = run(QStringLiteral(VARNHOLD_CMAKE_COMMAND),
                                    { QStringLiteral("--install"), buildDir(), QStringLiteral("--prefix"), prefix() });
        s_installed = install.exitCode == 0;
        if (!s_installed)
            s_installError = install.out + install.err;
    }
    static void TearDownTestSuite()
    {
        delete s_root;
        s_root = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_installed) << s_installError.toStdString();
        // A user folder of each test's own, whatever order they run in.
        s_userData = root() + QLatin1Char('/')
            + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    static QString root() { return s_root->path(); }
    static QString prefix() { return root() + QStringLiteral("/prefix"); }
    static QString installedViewer() { return prefix() + QStringLiteral("/bin/varnhold"); }
    static QString userData() { return s_userData; }

    // A user with nothing of their own: empty HOME, XDG folders in the temporary folder, no
    // library path that could hide a wrong runpath.
    static Outcome run(const QString &program, const QStringList &arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = root() + QStringLiteral("/home");
        QDir().mkpath(home);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), userData());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root() + QStringLiteral("/cache"));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.remove(QStringLiteral("LD_LIBRARY_PATH"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        Outcome result;
        if (!process.waitForStarted(10000)) {
            result.err = process.errorString();
            return result;
        }
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    static QStringList builtBundles()
    {
        return QDir(builtPluginsFolder())
            .entryList({ QStringLiteral("*.plugin") }, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    // `varnhold plugins` with the default folders: every built bundle loads, from `folder`,
    // nothing is refused and nothing else is said.
    static void expectEveryBundleLoadsFrom(const QString &viewer, const QString &folder)
    {
        const Outcome listing = run(viewer, { QStringLiteral("plugins") });
        ASSERT_EQ(listing.exitCode, 0) << listing.err.toStdString();
        QStringList loaded;
        for (const QString &line : listing.out.split(QLatin1Char('\n'))) {
            if (!line.startsWith(QLatin1String("  bundle:  ")))
                continue;
            const QFileInfo bundle(line.mid(11));
            EXPECT_EQ(bundle.absolutePath(), folder) << line.toStdString();
            loaded.append(bundle.fileName());
        }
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
    ASSERT_FALSE(builtBundles().isEmpty());
    expectEveryBundleLoadsFrom(installedViewer(), prefix() + QStringLiteral("/lib/varnhold/plugins"));

    const QString desktop = prefix() + QStringLiteral("/share/applications/varnhold.desktop");
    ASSERT_TRUE(QFileInfo(desktop).isFile());
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate is missing: run scripts/install-deps";
    const Outcome validation = run(validator, { desktop });
    EXPECT_EQ(validation.exitCode, 0) << validation.out.toStdString() << validation.err.toStdString();
}

TEST_F(Install, BundlesInTheUserFolderLoadAndWinOverTheInstalledOnes)
{
    const Outcome copy = run(sourceDir() + QStringLiteral("/scripts/install-plugins"), { buildDir() });
    ASSERT_EQ(copy.exitCode, 0) << copy.err.toStdString();
    const QString userFolder = userData() + QStringLiteral("/Varnhold/Plugins");
    expectEveryBundleLoadsFrom(installedViewer(), userFolder);
    expectEveryBundleLoadsFrom(varnholdProgram(), userFolder);
}

} // namespace
