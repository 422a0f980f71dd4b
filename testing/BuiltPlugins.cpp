#include "BuiltPlugins.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/MenuItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace varnhold::testkit {

QString buildDir()
{
    const QString env = qEnvironmentVariable("VARNHOLD_BUILD_DIR");
    return env.isEmpty() ? QStringLiteral(VARNHOLD_TEST_BUILD_DIR) : env;
}

QString sourceDir()
{
    const QString env = qEnvironmentVariable("VARNHOLD_SOURCE_DIR");
    return env.isEmpty() ? QStringLiteral(VARNHOLD_TEST_SOURCE_DIR) : env;
}

QString builtPluginsFolder()
{
    return buildDir() + QStringLiteral("/plugins");
}

QString varnholdProgram()
{
    return buildDir() + QStringLiteral("/bin/varnhold");
}

LoadedPlugin loadBuiltPlugin(const QString &bundleName, const PluginServices &services)
{
    QString reason;
    auto plugin = loadPluginBundle(builtPluginsFolder() + QLatin1Char('/') + bundleName + QStringLiteral(".plugin"),
                                   services, &reason);
    if (!plugin) {
        ADD_FAILURE() << "bundle " << bundleName.toStdString() << " refused: " << reason.toStdString();
        return {};
    }
    if (auto defaults = plugin->instance->defaultsDictionary(plugin->bundle))
        services.defaults->registerDefaults(*defaults);
    plugin->instance->pluginMenuItem();
    return std::move(*plugin);
}

ProgramRun runProgram(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(program, arguments);
    ProgramRun run;
    if (!process.waitForStarted(10000)) {
        run.err = process.errorString().toUtf8();
        return run;
    }
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QString writeScript(const QString &folder, const QString &name, const QStringList &lines)
{
    const QString path = QDir(folder).filePath(name);
    writeFileAtomically(path, lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    return path;
}

} // namespace varnhold::testkit

namespace varnhold::testkit {

QString pluginFolderWith(const QString &root, const QStringList &bundleNames)
{
    QString folder = root + QStringLiteral("/plugins");
    for (int n = 2; QFileInfo::exists(folder); ++n)
        folder = root + QStringLiteral("/plugins-%1").arg(n);
    QDir().mkpath(folder);
    for (const QString &name : bundleNames)
        QFile::link(builtPluginsFolder() + QLatin1Char('/') + name + QStringLiteral(".plugin"),
                    folder + QLatin1Char('/') + name + QStringLiteral(".plugin"));
    return folder;
}

ProgramRun playScript(const QString &script, const QString &pluginsFolder, const QStringList &extra)
{
    return runProgram(varnholdProgram(),
                      QStringList { QStringLiteral("play"), script, QStringLiteral("--plugins"), pluginsFolder }
                          + extra);
}

} // namespace varnhold::testkit
