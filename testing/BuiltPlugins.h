#pragma once
// The real bundles and programs of this build tree, for tests.

#include "QtPrinters.h"
#include <varnhold/PluginLoader.h>

#include <QString>
#include <QStringList>

namespace varnhold::testkit {

QString buildDir();
QString sourceDir();
// build/plugins
QString builtPluginsFolder();
// build/bin/varnhold
QString varnholdProgram();

// Loads build/plugins/<name>.plugin and runs the viewer's start-up steps on it: its
// defaults dictionary is registered in services.defaults and its menu item is built once.
// Fails the current test (and returns an empty plug-in) when the bundle is refused.
LoadedPlugin loadBuiltPlugin(const QString &bundleName, const PluginServices &services);

struct ProgramRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
// Runs `program` with `arguments` to its end (60 s at most), standard input closed.
ProgramRun runProgram(const QString &program, const QStringList &arguments, const QByteArray &input = {});

// Writes `lines` (joined by newlines) into a file below `folder` and returns its path.
QString writeScript(const QString &folder, const QString &name, const QStringList &lines);

// A fresh plug-in folder below `root` holding only the named built bundles (as links), so
// that a transcript shows those plug-ins alone.
QString pluginFolderWith(const QString &root, const QStringList &bundleNames);

// `varnhold play SCRIPT --plugins FOLDER [extra...]`.
ProgramRun playScript(const QString &script, const QString &pluginsFolder, const QStringList &extra = {});

} // namespace varnhold::testkit
