// The example script played by the real viewer, as it is: it must leave a well-formed
// comment.xml holding the owner connection's comments in the folder below the home folder
// that it names with "~/".

#include "LogFile.h"

#include "BuiltPlugins.h"
#include "TemporaryProfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vt = varnhold::testkit;

namespace {

// Runs the viewer as a process on JSON-lines scripts and judges it from outside, by exit code,
// standard output, standard error and the comment.xml left behind. Each test has its own temporary
// profile and a plugin folder built for it, so settings and logs stay apart. The example script
// has to run without a word and leave five comments. The failing script has to end with exit code
// 0 too, with one warning for each connection whose folder is unusable, not one for each comment.
TEST(ScrollcastPlayTest, ExampleScriptLeavesAWellFormedLog)
{
    vt::TemporaryProfile profile;
    // The script's "~/" as it looks once expanded; the home folder is the profile's, not that of
    // the user running the test.
    const QString folder = profile.home() + QStringLiteral("/.local/share/Varnhold/comment-log");
    // Only this bundle, so that the transcript is the comment log's alone.
    const QString plugins = vt::pluginFolderWith(profile.root(), { QStringLiteral("Scrollcast") });

    const auto run = vt::playScript(vt::sourceDir() + QStringLiteral("/examples/comment-log.jsonl"), plugins,
                                    { QStringLiteral("--audio"), QStringLiteral("null") });
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    // Both streams have to be empty, since a warning would show up in either of them.
    EXPECT_EQ(run.out.trimmed(), QByteArray());
    EXPECT_EQ(run.err.trimmed(), QByteArray());

    const QString logPath = folder + QStringLiteral("/comment.xml");
    EXPECT_EQ(vt::xmllintComplaint(logPath), QString());
    const auto log = vt::readLogFile(logPath);
    ASSERT_TRUE(log.has_value());
    EXPECT_EQ(log->error, QString());
    QStringList numbers;
    for (const auto &comment : log->comments)
        numbers.append(comment.attributes.value(QStringLiteral("no")));
    // The cruise comment (4) and the listener connection's comment are not logged.
    EXPECT_EQ(numbers,
              (QStringList { QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("5"),
                             QStringLiteral("6") }));
    // Stops here on a wrong count, because the lines below index into the list. Number 4 is
    // missing, so index 3 holds comment 5.
    ASSERT_EQ(log->comments.size(), 5u);
    // The quarter second is kept as a fraction of the seconds.
    EXPECT_EQ(log->comments[1].attributes.value(QStringLiteral("time")), QStringLiteral("1767268805.25"));
    EXPECT_EQ(log->comments[1].attributes.value(QStringLiteral("handle")), QStringLiteral("ずら"));
    // The markup characters come back as typed, so they were escaped in the file.
    EXPECT_EQ(log->comments[2].text, QStringLiteral("今日のお題は <未定> & 雑談です"));
    EXPECT_EQ(log->comments[2].attributes.value(QStringLiteral("owner")), QStringLiteral("1"));
    EXPECT_EQ(log->comments[3].text, QStringLiteral("一行目\n二行目"));
}

TEST(ScrollcastPlayTest, AFailedWriteIsAWarningInTheTranscriptAndTheReplayGoesOn)
{
    vt::TemporaryProfile profile;
    const QString plugins = vt::pluginFolderWith(profile.root(), { QStringLiteral("Scrollcast") });
    // A file where the folder should be: no write can succeed.
    const QString blocker = profile.path(QStringLiteral("not-a-folder"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Two connections, each with a folder that cannot be used: first a plain file, then a relative
    // path. Comments 1 and 2 of the first connection both fail but share one warning, and the
    // second connection adds its own, which makes the two events expected below. The blocker's
    // path goes into the JSON as it is, so it must not contain quotes or backslashes.
    const QString script = vt::writeScript(
        profile.root(), QStringLiteral("failing.jsonl"),
        { QStringLiteral("{\"defaults\": {\"ScrollcastScrollcastPath\": \"%1\"}}").arg(blocker),
          QStringLiteral("{\"start\": {\"owner\": true, \"program\": {\"title\": \"t\"}}}"),
          QStringLiteral("{\"comment\": {\"no\": 1, \"text\": \"a\"}}"),
          QStringLiteral("{\"comment\": {\"no\": 2, \"text\": \"b\"}}"),
          QStringLiteral("{\"defaults\": {\"ScrollcastScrollcastPath\": \"relative/folder\"}}"),
          QStringLiteral("{\"start\": {\"owner\": true, \"program\": {\"title\": \"t\"}}}"),
          QStringLiteral("{\"comment\": {\"no\": 1, \"text\": \"c\"}}"), QStringLiteral("{\"disconnect\": {}}") });
    const auto run = vt::playScript(script, plugins);
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QList<QByteArray> events = run.out.trimmed().split('\n');
    ASSERT_EQ(events.size(), 2) << run.out.constData();
    // Each line of the transcript is a JSON object of its own.
    for (const QByteArray &line : events) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        EXPECT_EQ(event.value(QStringLiteral("plugin")).toString(), QStringLiteral("Scrollcast"));
        EXPECT_EQ(event.value(QStringLiteral("event")).toString(), QStringLiteral("warning"));
        // Said on standard error as well.
        EXPECT_TRUE(run.err.contains(event.value(QStringLiteral("text")).toString().toUtf8())) << run.err.constData();
    }
    // The events keep the order of the connections, and each names the folder setting at fault.
    EXPECT_TRUE(QJsonDocument::fromJson(events[0]).object().value(QStringLiteral("text")).toString().contains(blocker));
    EXPECT_TRUE(QJsonDocument::fromJson(events[1])
                    .object()
                    .value(QStringLiteral("text"))
                    .toString()
                    .contains(QStringLiteral("relative/folder")));
    EXPECT_FALSE(QFileInfo::exists(profile.root() + QStringLiteral("/relative")));
}

} // namespace
