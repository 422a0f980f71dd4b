// The example script played by the real viewer: it must leave a well-formed comment.xml
// holding the owner connection's comments.

#include "LogFile.h"

#include "BuiltPlugins.h"
#include "TemporaryProfile.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace vt = varnhold::testkit;

namespace {

TEST(ScrollcastPlayTest, ExampleScriptLeavesAWellFormedLog)
{
    vt::TemporaryProfile profile;
    const QString folder = profile.path(QStringLiteral("overlay"));
    // Only this bundle, so that the transcript is the comment log's alone.
    const QString plugins = vt::pluginFolderWith(profile.root(), { QStringLiteral("Scrollcast") });

    QFile example(vt::sourceDir() + QStringLiteral("/examples/comment-log.jsonl"));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    QString script = QString::fromUtf8(example.readAll());
    ASSERT_TRUE(script.contains(QStringLiteral("\"/tmp/varnhold-comment-log\"")));
    script.replace(QStringLiteral("\"/tmp/varnhold-comment-log\""), QLatin1Char('"') + folder + QLatin1Char('"'));
    const QString scriptPath = vt::writeScript(profile.root(), QStringLiteral("comment-log.jsonl"), { script });

    const auto run = vt::playScript(scriptPath, plugins);
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(run.out.trimmed(), QByteArray());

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
    ASSERT_EQ(log->comments.size(), 5u);
    EXPECT_EQ(log->comments[1].attributes.value(QStringLiteral("time")), QStringLiteral("1767268805.25"));
    EXPECT_EQ(log->comments[1].attributes.value(QStringLiteral("handle")), QStringLiteral("ずら"));
    EXPECT_EQ(log->comments[2].text, QStringLiteral("今日のお題は <未定> & 雑談です"));
    EXPECT_EQ(log->comments[2].attributes.value(QStringLiteral("owner")), QStringLiteral("1"));
    EXPECT_EQ(log->comments[3].text, QStringLiteral("一行目\n二行目"));
}

} // namespace
