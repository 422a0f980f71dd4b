// End to end: `varnhold play` on scripts, compared with reviewed transcripts.

#include "BuiltPlugins.h"
#include "Snapshot.h"
#include "StrictXml.h"
#include "TemporaryProfile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::testkit;

// The plug-in folder holds Rejoinly alone, so no other bundle can add lines to the transcript, and
// the temporary profile keeps the run apart from the real user's files.
TEST(Play, WelcomeExampleMatchesItsReviewedTranscript)
{
    TemporaryProfile profile;
    const QString plugins = pluginFolderWith(profile.root(), { QStringLiteral("Rejoinly") });
    const ProgramRun run = playScript(sourceDir() + QStringLiteral("/examples/welcome.jsonl"), plugins,
                                      { QStringLiteral("--audio"), QStringLiteral("null") });
    // The exit code is checked first, so a run that failed shows its error output instead of a
    // transcript mismatch.
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(matchesSnapshot(run.out, "tests/snapshots/welcome.transcript"));
    // A replay leaves the user's settings alone.
    EXPECT_FALSE(QFile::exists(profile.home() + QStringLiteral("/.config/Varnhold/Varnhold.plist")));
}

TEST(Play, ScriptLinesChangeSettingsAndTimeAsTheyRun)
{
    TemporaryProfile profile;
    const QString plugins = pluginFolderWith(profile.root(), { QStringLiteral("Rejoinly") });
    // The clock starts at 2026-01-01T00:00:00Z. The first comment has no date and so takes the
    // script's time; the second brings its own. Between them the null removes the template set at
    // the top, so the two welcomes come from different templates.
    const QString script = writeScript(
        profile.root(), QStringLiteral("s.jsonl"),
        {
            QStringLiteral(R"({"clock": 1767225600})"),
            QStringLiteral(R"({"defaults": {"RejoinlyKnownMessage": "#user# again", "RejoinlyWelcomeColor": "BLUE"}})"),
            QStringLiteral(R"({"start": {"owner": true}})"),
            QStringLiteral(R"({"advance": 90.5})"),
            QStringLiteral(
                R"({"comment": {"no": 9, "text": "hi", "firstComment": true, "user": {"handlename": "/disconnect", "acquaintance": 1}}})"),
            QStringLiteral(R"({"defaults": {"RejoinlyKnownMessage": null}})"),
            QStringLiteral(R"({"comment": {"no": 10, "date": "2026-01-01T01:00:00Z", "firstComment": true}})"),
        });
    const ProgramRun run = playScript(script, plugins);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Without trimmed() the final newline would yield an empty third line.
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    // Midnight plus the 90.5 seconds of the advance line, with the half second kept.
    EXPECT_EQ(first.value("t").toString(), QStringLiteral("2026-01-01T00:01:30.500Z"));
    EXPECT_EQ(first.value("plugin").toString(), QStringLiteral("Rejoinly"));
    // The viewer's own name must not turn the welcome into a broadcaster command.
    EXPECT_EQ(first.value("text").toString(), QStringLiteral("\u200B/disconnect again"));
    // The script wrote "BLUE"; the lower-case result shows that the setting was in force and that
    // its case does not matter.
    EXPECT_EQ(first.value("color").toString(), QStringLiteral("blue"));
    // With the user's template removed the bundle's default takes over.
    const QJsonObject second = QJsonDocument::fromJson(lines[1]).object();
    // The comment's own date is used here, not the 00:01:30.5 that the clock had reached.
    EXPECT_EQ(second.value("t").toString(), QStringLiteral("2026-01-01T01:00:00Z"));
    // The comment names no user, so the welcome addresses the viewer by the comment number, 10.
    EXPECT_EQ(second.value("text").toString(), QStringLiteral("10コメさん、いらっしゃい！"));
}

TEST(Play, MalformedScriptsAreRefusedWithTheLineAndReason)
{
    TemporaryProfile profile;
    const QString plugins = pluginFolderWith(profile.root(), { QStringLiteral("Rejoinly") });
    struct Case {
        const char *bad;
        // A fragment of the expected message: it is searched for in the error output, so the
        // message may say more around it.
        const char *reason;
    } cases[] = {
        { R"({"start": {"owner": true})", "bad JSON" },
        { R"({"teleport": {}})", "unknown line kind \"teleport\"" },
        { R"({"comment": {"no": "seven"}})", "\"no\" in \"comment\" must be a whole number" },
        { R"({"start": {"owner": "yes"}})", "\"owner\" in \"start\" must be a boolean" },
        { R"({"advance": -1})", "\"advance\" must be a number" },
        { R"({"clock": "yesterday"})", "\"clock\" must be an ISO-8601" },
        { R"({"menu": {"plugin": "Nobody", "action": "toggle"}})", "no loaded plug-in is named \"Nobody\"" },
        { R"({"menu": {"plugin": "Rejoinly", "action": "toggle"}})", "has no menu item with action \"toggle\"" },
        { R"([1, 2])", "must be a JSON object" },
        { R"({"advance": 1e300})", "\"advance\" must be a number of seconds from 0 to 315576000 (ten years)" },
        { R"({"comment": {"no": 1e300}})", "\"no\" in \"comment\" must be a whole number from 0 to" },
        { R"({"comment": {"date": 1e11}})", "\"date\" is outside the dates the clock holds" },
    };
    for (const Case &c : cases) {
        // Each case overwrites the same file. The bad line is the fourth, and the "#" line counts
        // towards that number. The good comment before it would produce a welcome if playing began
        // early, which is what makes the empty output below meaningful.
        const QString script = writeScript(profile.root(), QStringLiteral("bad.jsonl"),
                                           {
                                               QStringLiteral("# a comment line"),
                                               QStringLiteral(R"({"start": {"owner": true}})"),
                                               QStringLiteral(R"({"comment": {"no": 1, "firstComment": true}})"),
                                               QString::fromUtf8(c.bad),
                                           });
        const ProgramRun run = playScript(script, plugins);
        // Exit code 2 stands for a refused script, where a completed play gives 0.
        EXPECT_EQ(run.exitCode, 2) << c.bad;
        EXPECT_TRUE(run.out.isEmpty()) << c.bad << ": nothing may run before the script is checked";
        const QString err = QString::fromUtf8(run.err);
        EXPECT_TRUE(err.contains(script + QStringLiteral(":4: "))) << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.reason))) << err.toStdString();
    }
    // Here the line itself is well formed and the order is wrong: a comment before any start. The
    // check has to follow the connection's state from line to line, not just each line's shape.
    const QString early
        = writeScript(profile.root(), QStringLiteral("early.jsonl"), { QStringLiteral(R"({"comment": {}})") });
    const ProgramRun run = playScript(early, plugins);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(":1: \"comment\" without a connection")) << run.err.toStdString();
}

TEST(Play, SettingsNoBundleRegisteredAreWarnedAboutAndSetAnyway)
{
    TemporaryProfile profile;
    const QString plugins = pluginFolderWith(profile.root(), { QStringLiteral("Rejoinly") });
    const QString script = writeScript(
        profile.root(), QStringLiteral("s.jsonl"),
        {
            QStringLiteral(R"({"clock": 1766401200})"),
            QStringLiteral(R"({"start": {"owner": true}})"),
            QStringLiteral(
                R"({"defaults": {"SpeechVoice": "x", "RejoinlyWelcomeColor": "BLUE", "RejoinlyNoDefault": 1}})"),
            QStringLiteral(R"({"defaults": {"ScrollcastFolder": null}})"),
            QStringLiteral(R"({"comment": {"no": 3, "date": 1766401200.25, "firstComment": true}})"),
        });
    const ProgramRun run = playScript(script, plugins);
    // Warnings leave the exit code at 0.
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString err = QString::fromUtf8(run.err);
    // Speech is not in the plug-in folder, so none of the loaded bundles registered its key.
    EXPECT_TRUE(
        err.contains(script + QStringLiteral(":3: warning: no loaded plug-in registered the setting \"SpeechVoice\"")))
        << err.toStdString();
    // Removing an unregistered setting is warned about just as setting one is.
    EXPECT_TRUE(err.contains(
        script + QStringLiteral(":4: warning: no loaded plug-in registered the setting \"ScrollcastFolder\"")))
        << err.toStdString();
    // The whole error output is searched, so the registered key must not turn up in any message.
    EXPECT_FALSE(err.contains(QStringLiteral("RejoinlyWelcomeColor"))) << err.toStdString();
    // A key of the bundle's family it does not declare: likely misspelt.
    EXPECT_TRUE(err.contains(QStringLiteral("the setting \"RejoinlyNoDefault\" (a loaded plug-in's settings begin so")))
        << err.toStdString();

    // The play goes on, with the setting of the loaded bundle in force and the comment's
    // date exactly as written (not .249 from a detour through a double).
    const QJsonObject posted = QJsonDocument::fromJson(run.out.trimmed()).object();
    // The script's 1766401200 is 2025-12-22T11:00:00Z, and the comment adds a quarter of a second.
    EXPECT_EQ(posted.value("t").toString(), QStringLiteral("2025-12-22T11:00:00.250Z")) << run.out.toStdString();
    EXPECT_EQ(posted.value("color").toString(), QStringLiteral("blue"));
}

TEST(Play, AScriptFromAPipeIsCheckedAndPlayedToo)
{
    TemporaryProfile profile;
    const QString plugins = pluginFolderWith(profile.root(), { QStringLiteral("Rejoinly") });
    QFile welcome(sourceDir() + QStringLiteral("/examples/welcome.jsonl"));
    ASSERT_TRUE(welcome.open(QIODevice::ReadOnly));
    // A pipe can be read only once, yet the script has to be checked in full before it is played.
    // The program must therefore keep what it read; reading again for the play would find nothing.
    // The result has to equal the transcript of the same script played from its file.
    const ProgramRun run
        = runProgram(varnholdProgram(),
                     { QStringLiteral("play"), QStringLiteral("/dev/stdin"), QStringLiteral("--plugins"), plugins,
                       QStringLiteral("--audio"), QStringLiteral("null") },
                     welcome.readAll());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(matchesSnapshot(run.out, "tests/snapshots/welcome.transcript"));

    const ProgramRun bad
        = runProgram(varnholdProgram(),
                     { QStringLiteral("play"), QStringLiteral("/dev/stdin"), QStringLiteral("--plugins"), plugins },
                     "{\"start\": {}}\n{\"comment\": {}}\n{\"advance\": 1e300}\n");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.out.isEmpty());
    EXPECT_TRUE(bad.err.contains("/dev/stdin:3: \"advance\"")) << bad.err.toStdString();
}

// The dictionary and its history hold what viewers teach; whatever a comment holds, both
// files stay XML that a strict reader takes.
TEST(Play, TaughtControlCharactersNeverBreakTheDictionaryFiles)
{
    TemporaryProfile profile;
    const QString plugins = pluginFolderWith(profile.root(), { QStringLiteral("Speech") });
    const QString script = writeScript(
        profile.root(), QStringLiteral("teach.jsonl"),
        {
            QStringLiteral(R"({"start": {"owner": false}})"),
            QString::fromUtf8(
                R"js({"comment": {"no": 1, "text": "教育(ベル\u0007=べる\u001b)", "user": {"nickname": "a\u0001"}}})js"),
            QStringLiteral(R"({"disconnect": {}})"),
        });
    const ProgramRun run = playScript(script, plugins, { QStringLiteral("--audio"), QStringLiteral("null") });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString support = profile.home() + QStringLiteral("/.local/share/Varnhold/");
    // Both files are checked even if the first one fails, since EXPECT lets the loop go on.
    for (const char *name : { "learning.plist", "learning-history.plist" }) {
        const StrictReading strict = readPropertyListStrictly(support + QLatin1String(name));
        EXPECT_TRUE(strict.ok) << name << ": " << strict.error.toStdString();
    }
}
