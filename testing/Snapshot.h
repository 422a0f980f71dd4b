#pragma once
// Snapshot tests: output compared with a reviewed file in the source tree.
//
//   EXPECT_TRUE(matchesSnapshot(run.out, "tests/snapshots/welcome.transcript"));
//
// A mismatch names the file and shows one unified diff of its lines (text as it is, no
// escapes). With UPDATE_SNAPSHOTS=1 in the environment the file is rewritten with the
// actual output instead (below VARNHOLD_SOURCE_DIR), and the test passes; review the change
// with git diff before committing it.

#include <QByteArray>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace varnhold::testkit {

// `relativePath` is below sourceDir(). Leading and trailing blank space of both sides is ignored.
::testing::AssertionResult matchesSnapshot(const QByteArray &actual, const char *relativePath);

// A unified diff (three lines of context) that turns `expected` into `actual`; empty when they
// are equal.
std::string unifiedDiff(const QList<QByteArray> &expected, const QList<QByteArray> &actual,
                        const std::string &expectedName, const std::string &actualName);

} // namespace varnhold::testkit
