#pragma once
// Whole-file writes that either replace the file in one step or leave the old one.

#include <QByteArray>
#include <QString>
#include <functional>

namespace varnhold {

// Writes into a temporary file beside `path` and renames it over `path`. Creates the
// folder when it is missing. False leaves whatever was at `path` untouched.
bool writeFileAtomically(const QString &path, const QByteArray &bytes);

namespace testing_seams {
// Fault injection for tests: while set, a write for which the hook returns true fails
// after the temporary file was written and before it replaces the target, the point at
// which a full disk or a lost permission would stop it. Not thread-safe to set while
// writes run.
void setAtomicWriteFailureHook(std::function<bool(const QString &path)> hook);
} // namespace testing_seams

} // namespace varnhold
