#pragma once
// A QCoreApplication for programs that need the main thread's event loop (posted work,
// waits that keep it flowing) but no windows.

namespace varnhold::testkit {

// Creates one for the rest of the process unless an application object exists already.
void ensureCoreApplication();

} // namespace varnhold::testkit
