// The snapshot helper: what a failing snapshot test shows, and how UPDATE_SNAPSHOTS rewrites.

#include "Snapshot.h"
#include "ScopedEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace varnhold::testkit;

namespace {

QList<QByteArray> lines(const char *text)
{
    return QByteArray(text).split('\n');
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

} // namespace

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
    ScopedEnvironment sourceDir("VARNHOLD_SOURCE_DIR", source.path().toUtf8());
    ScopedEnvironment normal("UPDATE_SNAPSHOTS", std::nullopt);
    const char *snapshot = "room/snapshots/x.transcript";

    const ::testing::AssertionResult missing = matchesSnapshot("one\n", snapshot);
    EXPECT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("room/snapshots/x.transcript"), std::string::npos)
        << missing.message();

    {
        ScopedEnvironment update("UPDATE_SNAPSHOTS", QByteArray("1"));
        EXPECT_TRUE(matchesSnapshot("one\ntwo\n", snapshot));
    }
    EXPECT_EQ(readFile(source.path() + QStringLiteral("/room/snapshots/x.transcript")), QByteArray("one\ntwo\n"));
    EXPECT_TRUE(matchesSnapshot("one\ntwo", snapshot));

    const ::testing::AssertionResult differs = matchesSnapshot("one\nthree\n", snapshot);
    EXPECT_FALSE(differs);
    EXPECT_EQ(std::string(differs.message()),
              "snapshot room/snapshots/x.transcript differs (UPDATE_SNAPSHOTS=1 rewrites it):\n"
              "--- room/snapshots/x.transcript\n+++ actual\n@@ -1,2 +1,2 @@\n one\n-two\n+three\n");
}
