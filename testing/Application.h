#pragma once
// The Qt application object for tests that need one (widgets, event loops, D-Bus).

namespace varnhold::testkit {

// Makes a QApplication when there is none yet. Never destroyed: a QApplication torn down
// among the static objects at exit crashes once a window has been shown.
void ensureApplication();
// A QCoreApplication, for programs that need the main thread's event loop (posted work,
// waits that keep it flowing) but no windows; nothing when an application object exists.
void ensureCoreApplication();

} // namespace varnhold::testkit
