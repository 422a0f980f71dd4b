// End to end: `varnhold play` with only the Sievelets bundle, compared line by line.

#include "BuiltPlugins.h"
#include "Snapshot.h"
#include "TemporaryProfile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace varnhold {
namespace {

using namespace varnhold::testkit;

// Trimming removes the final newline, which would otherwise yield an empty last element. The empty
// case is handled apart because splitting an empty array gives one empty line, not none.
QList<QByteArray> lines(const QByteArray &out)
{
    const QByteArray trimmed = out.trimmed();
    return trimmed.isEmpty() ? QList<QByteArray>() : trimmed.split('\n');
}

// Runs the script with a plugin folder that holds just the one bundle, so no other plugin can add
// lines to the output.
ProgramRun play(const TemporaryProfile &profile, const QString &script)
{
    return playScript(script, pluginFolderWith(profile.root(), { QStringLiteral("Sievelets") }));
}

TEST(SieveletPlay, ExampleMatchesItsReviewedTranscript)
{
    TemporaryProfile profile;
    const ProgramRun run = play(profile, sourceDir() + QStringLiteral("/examples/comment-filter.jsonl"));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    EXPECT_TRUE(matchesSnapshot(run.out, "comment-filter/tests/snapshots/comment-filter.transcript"));
}

// One script covers two connections. The owner connection posts from its timers for 200 s while
// its comment stays as it came; after the menu toggle, the listener connection has its comment
// rewritten and a further hour posts nothing.
TEST(SieveletPlay, FilterNeedsTheMenuAndTimersNeedAnOwnerConnection)
{
    TemporaryProfile profile;
    // In the raw string \n stays a two-character JSON escape, so each script entry is one line and
    // the comment gets its line feeds when the JSON is parsed.
    const QString art = QStringLiteral(R"({"comment": {"no": %1, "text": "a\nb\nc\nd\ne"}})");
    const QString script = writeScript(
        profile.root(), QStringLiteral("s.jsonl"),
        {
            QStringLiteral(R"({"defaults": {"SieveletEnablePostReset": true, "SieveletPostResetInterval": 1}})"),
            // The toggle is off at launch: the owner program's art stays, its timers run.
            QStringLiteral(R"({"start": {"owner": true}})"),
            art.arg(1),
            QStringLiteral(R"({"advance": 200})"),
            QStringLiteral(R"({"disconnect": {}})"),
            // A listener connection: art is filtered, nothing is posted.
            QStringLiteral(R"({"menu": {"plugin": "Sievelets", "action": "toggleFilterMenu"}})"),
            QStringLiteral(R"({"start": {"owner": false}})"),
            art.arg(2),
            QStringLiteral(R"({"advance": 3600})"),
        });
    const ProgramRun run = play(profile, script);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    QStringList events;
    for (const QByteArray &line : lines(run.out)) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // Characters 11 to 18 of the timestamp are the time of day, after a ten-character date and
        // a separator. The date is not compared.
        events.append(o.value(QLatin1String("t")).toString().mid(11, 8) + QLatin1Char(' ')
                      + o.value(QLatin1String("event")).toString() + QLatin1Char(' ')
                      + o.value(QLatin1String("text")).toString());
    }
    // With a one-minute reset interval the notice comes 30 s into each minute. At 00:03:00 two
    // posts share a second and their order counts: "/keepalive", then "/reset". The disconnect at
    // 200 s comes before the notice that would be due at 210 s.
    const QStringList expected {
        QStringLiteral("00:00:30 posOwnertVIPComment 30秒後にコメントをリセットします"),
        QStringLiteral("00:01:00 postOwnerComment /reset"),
        QStringLiteral("00:01:30 posOwnertVIPComment 30秒後にコメントをリセットします"),
        QStringLiteral("00:02:00 postOwnerComment /reset"),
        QStringLiteral("00:02:30 posOwnertVIPComment 30秒後にコメントをリセットします"),
        QStringLiteral("00:03:00 postOwnerComment /keepalive"),
        QStringLiteral("00:03:00 postOwnerComment /reset"),
        QStringLiteral("00:03:20 modifyCommentTo abcde"),
    };
    EXPECT_EQ(events.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
}

} // namespace
} // namespace varnhold
