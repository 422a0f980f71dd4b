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

// Plays the example in a throwaway profile and checks two results: the transcript on standard
// output, then the dictionary file the program left in that profile.
TEST(SpeechPlay, ExampleMatchesItsReviewedTranscript)
{
    TemporaryProfile profile;
    // The child inherits this process's environment, so both variables must be set before
    // playScript runs. LC_ALL outranks LANG and the single LC_ categories, but a LANGUAGE list is
    // consulted ahead of it when translations are picked, hence the second override.
    ScopedEnvironment language("LC_ALL", QByteArray("ja_JP.UTF-8"));
    ScopedEnvironment languages("LANGUAGE", std::nullopt);
    const ProgramRun run = playScript(sourceDir() + QStringLiteral("/examples/speech.jsonl"),
                                      pluginFolderWith(profile.root(), { QStringLiteral("Speech") }),
                                      { QStringLiteral("--audio"), QStringLiteral("null") });
    // A failed run would make the later comparisons meaningless, so the test stops here and prints
    // the child's standard error.
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(matchesSnapshot(run.out, "speech/tests/snapshots/speech.transcript"));

    // Reading is sound at this point because runProgram has already waited for the child to exit.
    const auto saved = readPropertyListFile(profile.path("home/.local/share/Varnhold/learning.plist"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(saved->toMap().contains(QStringLiteral("デモ")));
    EXPECT_EQ(saved->toMap().value(QStringLiteral("草")), QStringLiteral("くさ"));
}

TEST(SpeechPlay, ReadsTheTextAnotherPlugInShowsWhenAsked)
{
    TemporaryProfile profile;
    QTemporaryDir dir;
    // Sievelets replaces a comment art by a message; Speech reads the message only when told.
    const auto utterances = [&](bool shown) {
        // The two runs differ in one setting: `shown` fills %1 as a bare JSON true or false. In
        // these raw strings \n stays a two-character JSON escape, so the five rows of the comment
        // remain on one script line.
        const QString script = writeScript(
            dir.path(), shown ? QStringLiteral("shown.jsonl") : QStringLiteral("original.jsonl"),
            { R"({"menu": {"plugin": "Sievelets", "action": "toggleFilterMenu"}})",
              R"({"defaults": {"SieveletEnableCommentArtFilter": true, "SieveletCommentArtFilterType": 1, "SieveletCommentArtThresholdValue": 5}})",
              QStringLiteral(R"({"defaults": {"SpeechReadShownText": %1, "SpeechCommentTemplate": "#comment#"}})")
                  .arg(shown ? "true" : "false"),
              R"({"start": {"owner": true, "program": {"title": "t", "startTime": "2026-01-01T00:00:00Z", "endTime": "2026-01-01T00:30:00Z"}}})",
              R"({"comment": {"no": 1, "text": "■□■□■\n□■□■□\n■□■□■\n□■□■□\n■□■□■", "date": "2026-01-01T00:00:20Z"}})" });
        // Both runs share the profile root; pluginFolderWith picks an unused name each time, so
        // the second run gets its own folder.
        const ProgramRun run = playScript(
            script, pluginFolderWith(profile.root(), { QStringLiteral("Sievelets"), QStringLiteral("Speech") }),
            { QStringLiteral("--audio"), QStringLiteral("null") });
        // An ASSERT would not compile here, since it returns void and this lambda returns a list.
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        QStringList said;
        for (const QString &line : QString::fromUtf8(run.out).split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String("\"utterance\"")))
                said.append(line);
        }
        return said;
    };
    const QStringList original = utterances(false);
    // The size check has to be fatal, because the next line indexes the first element.
    ASSERT_EQ(original.size(), 1);
    EXPECT_TRUE(original[0].contains(QStringLiteral("■□■□■"))) << original[0].toStdString();
    const QStringList shown = utterances(true);
    ASSERT_EQ(shown.size(), 1);
    // Two characters are enough: every row of the pattern contains this pair, so a single leftover
    // row would fail the check.
    EXPECT_FALSE(shown[0].contains(QStringLiteral("■□"))) << shown[0].toStdString();
}

// The steps share one dictionary and depend on their order: preview, import with --yes, export,
// then a refused import. The preview has to come first, since it checks that the word is still
// absent.
TEST(SpeechDictionaryCommand, ExportsPreviewsAndImportsOnlyWhenTold)
{
    TemporaryProfile profile;
    QTemporaryDir dir;
    const QString plugins = builtPluginsFolder();
    const auto run = [&](const QStringList &arguments) {
        return runProgram(varnholdProgram(),
                          QStringList { QStringLiteral("dictionary") } + arguments
                              + QStringList { QStringLiteral("--plugins"), plugins });
    };
    const QString words = dir.filePath(QStringLiteral("words.txt"));
    QFile file(words);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One entry per line: the word, a tab, its reading.
    file.write("東方\tとうほう\n草\tくさ\n");
    file.close();

    ProgramRun preview = run({ QStringLiteral("import"), words });
    EXPECT_EQ(preview.exitCode, 0) << preview.err.constData();
    // The file holds two entries but one counts as new; it has to be 東方, which the check below
    // finds missing from the saved dictionary.
    EXPECT_TRUE(QString::fromUtf8(preview.out).contains(QStringLiteral("new: 1"))) << preview.out.constData();
    EXPECT_TRUE(QString::fromUtf8(preview.out).contains(QStringLiteral("--yes")));
    const QString learning = QDir(paths::applicationSupportFolder()).filePath(QStringLiteral("learning.plist"));
    // A missing or unreadable file becomes an empty map, so this also holds when the preview wrote
    // nothing at all.
    EXPECT_FALSE(readPropertyListFile(learning).value_or(QVariant()).toMap().contains(QStringLiteral("東方")));

    ProgramRun imported = run({ QStringLiteral("import"), words, QStringLiteral("--yes") });
    EXPECT_EQ(imported.exitCode, 0) << imported.err.constData();
    // Here the same fallback yields an empty string, so a missing file fails the comparison.
    EXPECT_EQ(readPropertyListFile(learning).value_or(QVariant()).toMap().value(QStringLiteral("東方")),
              QStringLiteral("とうほう"));

    const QString exported = dir.filePath(QStringLiteral("out.plist"));
    EXPECT_EQ(run({ QStringLiteral("export"), exported }).exitCode, 0);
    EXPECT_EQ(readPropertyListFile(exported).value_or(QVariant()).toMap().value(QStringLiteral("草")),
              QStringLiteral("くさ"));

    // Appending keeps the two good entries, which makes the line without a tab the third, the
    // number the message must name.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write("no tab here\n");
    file.close();
    ProgramRun refused = run({ QStringLiteral("import"), words, QStringLiteral("--yes") });
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(QString::fromUtf8(refused.err).contains(QStringLiteral("line 3"))) << refused.err.constData();
    // An unknown subcommand exits with 2, distinct from the 1 given for a file that is refused.
    EXPECT_EQ(run({ QStringLiteral("rename"), words }).exitCode, 2);
}

} // namespace
} // namespace varnhold
