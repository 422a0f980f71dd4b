// `varnhold` with no command: the main window on the real clock and the user's settings.

#include "Commands.h"
#include "HostSession.h"
#include "MainWindow.h"
#include "PluginHost.h"
#include "ScriptSource.h"
#include "ViewerSession.h"

#include "platform/foundation/UserDefaults.h"

#include <QApplication>

namespace varnhold::commands {

// The exit status is 2 when the plug-in folders, the service client or the script source cannot be
// had, 0 or 1 for a screenshot written or not, and otherwise what the event loop returns.
int viewer(const Options &options)
{
    const QStringList folders = pluginFoldersOrFail(options);
    if (folders.isEmpty())
        return 2;
    const auto service = serviceClientFor(options);
    if (!service)
        return 2;
    HostServices shared = realServices();
    if (!options.screenshot.isEmpty())
        shared.defaults = std::make_shared<UserDefaults>(); // a screenshot changes no setting
    ViewerSession session(shared, folders, *service);
    reportRefused(session.host());
    // Declared after the session it is given, so it is destroyed before it.
    MainWindow window(session);
    window.show();
    if (!options.script.isEmpty()) {
        QString error;
        if (!window.attachSource(std::make_unique<ScriptSource>(options.script, shared.clock), &error)) {
            fail(error);
            return 2;
        }
    }
    if (!options.screenshot.isEmpty()) {
        // This path never enters exec(), so pending events are processed by hand before the window
        // is captured.
        session.flush();
        QApplication::processEvents();
        window.refreshStatus();
        const bool written = writeScreenshot(window, options.screenshot);
        window.close();
        return written ? 0 : 1;
    }
    // Queued, so quit() runs from the event loop after the window's own closing code has returned.
    QObject::connect(&window, &MainWindow::closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    return QApplication::exec();
}

} // namespace varnhold::commands
