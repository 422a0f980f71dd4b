// The snapshot helper: what a failing snapshot test shows, and how UPDATE_SNAPSHOTS rewrites.

#include "Snapshot.h"
#include "ScopedEnvironment.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace varnhold::testkit;

namespace {

// Splitting keeps empty parts, so an empty text becomes one empty line, not an empty list.
QList<QByteArray> lines(const char *text)
{
    return QByteArray(text).split('\n');
}

// Returns a marker for a file that can't be opened, so that a missing snapshot is not mistaken for
// an empty one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

} // namespace

// Equal texts must give an empty string, without even the two header lines.
TEST(UnifiedDiff, ShowsEachChangeOnceWithContext)
{
    struct Case {
        const char *name;
        const char *expected;
        const char *actual;
        const char *diff;
    };
    const Case cases[] = {
        { "equal", "a\nb", "a\nb", "" },
        { "changed line keeps its neighbours as context", "1\n2\n3\n4\n5\n6\n7\n8\n9", "1\n2\n3\n4\nX\n6\n7\n8\n9",
          "--- want\n+++ got\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+X\n 6\n 7\n 8\n" },
        { "line added at the end", "a\nb", "a\nb\nc", "--- want\n+++ got\n@@ -1,2 +1,3 @@\n a\n b\n+c\n" },
        { "line removed at the start", "a\nb\nc", "b\nc", "--- want\n+++ got\n@@ -1,3 +1,2 @@\n-a\n b\n c\n" },
        { "far apart changes make two hunks", "a\n1\n2\n3\n4\n5\n6\n7\nb", "A\n1\n2\n3\n4\n5\n6\n7\nB",
          "--- want\n+++ got\n@@ -1,4 +1,4 @@\n-a\n+A\n 1\n 2\n 3\n@@ -6,4 +6,4 @@\n 5\n 6\n 7\n-b\n+B\n" },
        { "text other than ASCII is shown as it is", "{\"text\":\"いらっしゃい\"}", "{\"text\":\"ようこそ\"}",
          "--- want\n+++ got\n@@ -1,1 +1,1 @@\n-{\"text\":\"いらっしゃい\"}\n+{\"text\":\"ようこそ\"}\n" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(unifiedDiff(lines(c.expected), lines(c.actual), "want", "got"), c.diff) << c.name;
}

TEST(Snapshot, MismatchNamesTheFileAndUpdateRewritesIt)
{
    QTemporaryDir source;
    ASSERT_TRUE(source.isValid());
    // Snapshots are looked up below this folder, so the update further down writes into the
    // temporary folder and not into the real source tree.
    ScopedEnvironment sourceDir("VARNHOLD_SOURCE_DIR", source.path().toUtf8());
    // A developer may run the tests with UPDATE_SNAPSHOTS set; the missing snapshot would then be
    // written instead of reported.
    ScopedEnvironment normal("UPDATE_SNAPSHOTS", std::nullopt);
    const char *snapshot = "room/snapshots/x.transcript";

    const ::testing::AssertionResult missing = matchesSnapshot("one\n", snapshot);
    EXPECT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("room/snapshots/x.transcript"), std::string::npos)
        << missing.message();

    {
        // The block confines update mode to this one call; the comparisons after it must run in
        // normal mode again.
        ScopedEnvironment update("UPDATE_SNAPSHOTS", QByteArray("1"));
        EXPECT_TRUE(matchesSnapshot("one\ntwo\n", snapshot));
    }
    EXPECT_EQ(readFile(source.path() + QStringLiteral("/room/snapshots/x.transcript")), QByteArray("one\ntwo\n"));
    // The final newline makes no difference: the stored text ends with one and this text does not.
    EXPECT_TRUE(matchesSnapshot("one\ntwo", snapshot));

    const ::testing::AssertionResult differs = matchesSnapshot("one\nthree\n", snapshot);
    EXPECT_FALSE(differs);
    // The hunk counts two lines on each side, so the newline at the end does not show up as a
    // third, empty line.
    EXPECT_EQ(std::string(differs.message()),
              "snapshot room/snapshots/x.transcript differs (UPDATE_SNAPSHOTS=1 rewrites it):\n"
              "--- room/snapshots/x.transcript\n+++ actual\n@@ -1,2 +1,2 @@\n one\n-two\n+three\n");
}

TEST(ImageSnapshot, ToleratesAntiAliasingButNotAChangedBlockOrSize)
{
    QTemporaryDir source, build;
    ASSERT_TRUE(source.isValid() && build.isValid());
    ScopedEnvironment sourceDir("VARNHOLD_SOURCE_DIR", source.path().toUtf8());
    ScopedEnvironment buildDir("VARNHOLD_BUILD_DIR", build.path().toUtf8());
    ScopedEnvironment normal("UPDATE_SNAPSHOTS", std::nullopt);
    const char *snapshot = "room/snapshots/pane.png";
    // With 100 x 100 pixels the counts below are easy to read as shares: 20 pixels are 0.2 percent
    // and pass, 50 are 0.5 percent and fail.
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        ScopedEnvironment update("UPDATE_SNAPSHOTS", QByteArray("1"));
        EXPECT_TRUE(matchesImageSnapshot(image, snapshot));
    }
    // QImage's comparison also looks at the pixel format, and a loaded PNG may come back in
    // another one than ARGB32.
    EXPECT_EQ(QImage(source.path() + "/room/snapshots/pane.png").convertToFormat(QImage::Format_ARGB32), image);
    EXPECT_TRUE(matchesImageSnapshot(image, snapshot));

    QImage shaded = image;
    // Each channel moves by 255 - 240 = 15 in the whole image, which must not count as a
    // difference.
    shaded.fill(qRgb(240, 240, 240)); // within the tolerance of a channel
    for (int x = 0; x < 20; ++x)
        shaded.setPixel(x, 0, qRgb(0, 0, 0)); // 20 of 10000 pixels: within the share
    EXPECT_TRUE(matchesImageSnapshot(shaded, snapshot));

    QImage changed = image;
    // The painter is a temporary that ends with this statement, so the image is finished before it
    // is compared. The block has 10 x 5 = 50 pixels.
    QPainter(&changed).fillRect(10, 10, 10, 5, Qt::black);
    const ::testing::AssertionResult differs = matchesImageSnapshot(changed, snapshot);
    EXPECT_FALSE(differs);
    const std::string message = differs.message();
    EXPECT_NE(message.find("snapshot room/snapshots/pane.png differs in 50 of 10000 pixels"), std::string::npos)
        << message;
    // The files are named after the snapshot's path with the slashes turned into underscores, so
    // equal file names from different folders stay apart.
    const QString failures = build.path() + "/snapshot-failures/room_snapshots_pane.";
    EXPECT_NE(message.find((failures + "actual.png").toStdString()), std::string::npos) << message;
    EXPECT_EQ(QImage(failures + "actual.png").convertToFormat(QImage::Format_ARGB32), changed);
    const QImage diff(failures + "diff.png");
    // Point (12, 12) lies in the block, which spans x 10 to 19 and y 10 to 14, and must be marked
    // red; (50, 50) is unchanged and must not be.
    EXPECT_EQ(diff.pixel(12, 12), qRgb(255, 0, 0));
    EXPECT_NE(diff.pixel(50, 50), qRgb(255, 0, 0));

    const ::testing::AssertionResult size = matchesImageSnapshot(image.copy(0, 0, 100, 99), snapshot);
    EXPECT_FALSE(size);
    EXPECT_NE(std::string(size.message()).find("is 100x100, the actual image 100x99"), std::string::npos)
        << size.message();
}
