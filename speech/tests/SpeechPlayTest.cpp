// End to end: the example played with only the Speech bundle on the null backend, in
// Japanese, against its reviewed transcript; the user's dictionary ends as it began.

#include "BuiltPlugins.h"
#include "ScopedEnvironment.h"
#include "Snapshot.h"
#include "TemporaryProfile.h"

#include <varnhold/foundation/Paths.h>
#include <varnhold/foundation/PropertyList.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace varnhold {
namespace {

using namespace varnhold::testkit;

TEST(SpeechPlay, ExampleMatchesItsReviewedTranscript)
{
    TemporaryProfile profile;
    ScopedEnvironment language("LC_ALL", QByteArray("ja_JP.UTF-8"));
    ScopedEnvironment languages("LANGUAGE", std::nullopt);
    const ProgramRun run = playScript(sourceDir() + QStringLiteral("/examples/speech.jsonl"),
                                      pluginFolderWith(profile.root(), { QStringLiteral("Speech") }),
                                      { QStringLiteral("--audio"), QStringLiteral("null") });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(matchesSnapshot(run.out, "speech/tests/snapshots/speech.transcript"));

    const auto saved = readPropertyListFile(profile.path("home/.local/share/Varnhold/learning.plist"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(saved->toMap().contains(QStringLiteral("デモ")));
    EXPECT_EQ(saved->toMap().value(QStringLiteral("草")), QStringLiteral("くさ"));
}

TEST(SpeechDictionaryCommand, ExportsPreviewsAndImportsOnlyWhenTold)
{
    TemporaryProfile profile;
    QTemporaryDir dir;
    const QString plugins = builtPluginsFolder();
    const auto run = [&](const QStringList &arguments) {
        return runProgram(varnholdProgram(), QStringList { QStringLiteral("dictionary") } + arguments
                                                 + QStringList { QStringLiteral("--plugins"), plugins });
    };
    const QString words = dir.filePath(QStringLiteral("words.txt"));
    QFile file(words);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("東方\tとうほう\n草\tくさ\n");
    file.close();

    ProgramRun preview = run({ QStringLiteral("import"), words });
    EXPECT_EQ(preview.exitCode, 0) << preview.err.constData();
    EXPECT_TRUE(QString::fromUtf8(preview.out).contains(QStringLiteral("new: 1"))) << preview.out.constData();
    EXPECT_TRUE(QString::fromUtf8(preview.out).contains(QStringLiteral("--yes")));
    const QString learning = QDir(paths::applicationSupportFolder()).filePath(QStringLiteral("learning.plist"));
    EXPECT_FALSE(readPropertyListFile(learning).value_or(QVariant()).toMap().contains(QStringLiteral("東方")));

    ProgramRun imported = run({ QStringLiteral("import"), words, QStringLiteral("--yes") });
    EXPECT_EQ(imported.exitCode, 0) << imported.err.constData();
    EXPECT_EQ(readPropertyListFile(learning).value_or(QVariant()).toMap().value(QStringLiteral("東方")),
              QStringLiteral("とうほう"));

    const QString exported = dir.filePath(QStringLiteral("out.plist"));
    EXPECT_EQ(run({ QStringLiteral("export"), exported }).exitCode, 0);
    EXPECT_EQ(readPropertyListFile(exported).value_or(QVariant()).toMap().value(QStringLiteral("草")),
              QStringLiteral("くさ"));

    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write("no tab here\n");
    file.close();
    ProgramRun refused = run({ QStringLiteral("import"), words, QStringLiteral("--yes") });
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(QString::fromUtf8(refused.err).contains(QStringLiteral("line 3"))) << refused.err.constData();
    EXPECT_EQ(run({ QStringLiteral("rename"), words }).exitCode, 2);
}

} // namespace
} // namespace varnhold
