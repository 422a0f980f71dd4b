#pragma once
// The Qt application object for tests that need one (widgets, event loops, D-Bus).

namespace varnhold::testkit {

// Makes a QApplication when there is none yet. Never destroyed: a QApplication torn down
// among the static objects at exit crashes once a window has been shown.
void ensureApplication();

} // namespace varnhold::testkit
