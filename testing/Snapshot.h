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
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <gtest/gtest.h>

#include <string>

class QWidget;

namespace varnhold::testkit {

// `relativePath` is below sourceDir(). Leading and trailing blank space of both sides is ignored.
::testing::AssertionResult matchesSnapshot(const QByteArray &actual, const char *relativePath);

// A unified diff (three lines of context) that turns `expected` into `actual`; empty when they
// are equal.
std::string unifiedDiff(const QList<QByteArray> &expected, const QList<QByteArray> &actual,
                        const std::string &expectedName, const std::string &actualName);

// An image compared with a PNG below sourceDir(). The sizes must match; a pixel differs when a
// channel differs by more than a little (anti-aliasing), and the image differs when more than a
// small share of its pixels do. A mismatch says how many, and writes the actual image and a diff
// (differing pixels in red) below buildDir()/snapshot-failures. UPDATE_SNAPSHOTS=1 rewrites the PNG.
::testing::AssertionResult matchesImageSnapshot(const QImage &actual, const char *relativePath);

// A look that is the same on every machine, to be set before the widgets of a snapshot are
// made (widgets keep size hints from the font they were made with): the Fusion style with its
// own palette, and as the application font Noto Sans CJK JP (fonts-noto-cjk, which
// scripts/install-deps installs) at a fixed pixel size, whatever other fonts are installed.
// The font not resolving to Noto is a test failure. Main thread, a QApplication must exist.
void useSnapshotLook();

// `widget` drawn at `size`, in the look above (a failure when it is not in place).
QImage snapshotOf(QWidget &widget, QSize size);

// About the room a pane gets in the preferences window (`varnhold preferences` shows 900x640).
inline constexpr QSize kPaneSnapshotSize { 720, 600 };

// The languages every pane and window is shot in: a name for the snapshot file, and LC_ALL.
struct SnapshotLanguage {
    const char *name;
    const char *locale;
};
inline constexpr SnapshotLanguage kSnapshotLanguages[] = { { "ja", "ja_JP.UTF-8" }, { "en", "en_US.UTF-8" } };

} // namespace varnhold::testkit
