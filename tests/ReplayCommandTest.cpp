// `varnhold replay` through the built viewer and bundles: the transcript of a recorded
// broadcast, its broken tail, and the command line's refusals.

#include "BuiltPlugins.h"
#include "TemporaryProfile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::testkit;

namespace {

// Runs the built program as a separate process with a temporary profile and judges it from
// outside, by exit code, standard output and standard error. The output is one JSON object per
// line, told apart by its event name. The exit codes expected are 0 for a full run, 1 for a
// recording without comments and 2 for a broken recording or a refused command line. Each test
// makes its own profile and a folder for the plug-ins it names, and closes its recordings before
// the program starts. This recording serves three of the tests.
const QByteArray kViewerLog = R"(<?xml version="1.0" encoding="utf-8"?>
<NiconamaComment>
  <LiveInfo><LiveTitle>雑談</LiveTitle></LiveInfo>
  <PlayerStatus><Stream><StartTime>1766401100</StartTime><EndTime>1766408300</EndTime></Stream></PlayerStatus>
  <LiveCommentDataArray>
    <chat no="1" date="1766401201" date_usec="1" mail="184" user_id="a:XyZ" anonymity="1">わこつ@なまえ</chat>
    <chat no="2" date="1766401202" date_usec="999999" user_id="1234" premium="1">こんばんは@たろう</chat>
    <chat no="3" date="1766401203" user_id="1234">二回目</chat>
    <chat no="4" date="1766401204" premium="3">/disconnect</chat>
  </LiveCommentDataArray>
</NiconamaComment>
)";

// One expected welcome line. The time is cut to milliseconds, not rounded, and has no fraction
// when they are zero: date_usec 1 gives 11:00:01Z, 999999 gives 11:00:02.999Z and 250000 gives
// 11:00:01.250Z.
struct Welcome {
    const char *t;
    const char *text;
};

TEST(ReplayCommand, ReplaysARecordingThroughThePlugins)
{
    TemporaryProfile profile;
    const QString plugins = pluginFolderWith(profile.root(), { QStringLiteral("Rejoinly") });
    // The QFile goes out of scope when the lambda returns, which flushes and closes it, so the
    // program started later finds the whole file.
    auto write = [&profile](const char *name, const QByteArray &content) {
        const QString path = profile.path(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        return path;
    };
    const QString log = write("log.xml", kViewerLog);
    QByteArray brokenLog = kViewerLog;
    brokenLog.replace("premium=\"1\">こんばんは@たろう</chat>", "premium=\"1\">こんばんは@たろう</chta>");
    const QString broken = write("broken.xml", brokenLog);
    const QString html = write("page.html", "<html><body>no</body></html>");
    const QByteArray json = R"({"packet": [{"chat": {"no": "7", "date": "1766401201", "date_usec": "250000",
        "user_id": "5", "content": "どうも@はなこ"}}]})";

    // Nobody is known yet: every first comment is a newcomer's.
    const Welcome anonymousAndNamed[]
        = { { "2025-12-22T11:00:01Z", "1コメさん、はじめまして！ゆっくりしていってね" },
            { "2025-12-22T11:00:02.999Z", "たろうさん、はじめまして！ゆっくりしていってね" } };
    // The log's four comments give two welcomes: comment 3 is the second one from user 1234, and
    // comment 4, a /disconnect with premium 3 and no user_id, gets none.
    struct Case {
        const char *name;
        QStringList arguments;
        // Given to the program on standard input, which the rows with /dev/stdin read as their
        // recording. A pipe cannot be rewound, so there is one pass over it.
        QByteArray input;
        int exitCode;
        std::vector<Welcome> welcomes;
        // Null demands an empty standard error, so even a warning in a good replay fails the row.
        const char *error;
    } cases[] = {
        { "the owner's broadcast: first comments welcomed, by handle where one is known",
          { log, "--instant", "--owner" },
          {},
          0,
          { anonymousAndNamed[0], anonymousAndNamed[1] },
          nullptr },
        { "a listener's: nothing to welcome", { log, "--instant" }, {}, 0, {}, nullptr },
        { "the JSON form from a pipe",
          { "/dev/stdin", "--instant", "--owner" },
          json,
          0,
          { { "2025-12-22T11:00:01.250Z", "はなこさん、はじめまして！ゆっくりしていってね" } },
          nullptr },
        { "a broken tail: what comes before it is replayed",
          { broken, "--instant", "--owner" },
          {},
          2,
          { anonymousAndNamed[0] },
          "broken.xml:7: broken XML in <chat> begun at line 7" },
        { "a broken tail from a pipe: read once, said where the reading meets it",
          { "/dev/stdin", "--instant", "--owner" },
          brokenLog,
          2,
          { anonymousAndNamed[0] },
          "/dev/stdin:7: broken XML in <chat> begun at line 7" },
        { "nothing to replay from a pipe",
          { "/dev/stdin", "--instant" },
          "<html/>",
          2,
          {},
          "/dev/stdin:1: unknown root" },
        { "not a recording", { html, "--instant" }, {}, 2, {}, "page.html:1: unknown root element <html>" },
        { "a recording without comments says so",
          { "/dev/stdin", "--instant" },
          R"({"packet": []})",
          1,
          {},
          "/dev/stdin holds no comments: nothing to replay" },
        { "speed and instant together", { log, "--instant", "--speed", "2" }, {}, 2, {}, "exclude each other" },
        { "no speed", { log, "--speed", "0" }, {}, 2, {}, "--speed takes a number from 0.01 to 1000, not \"0\"" },
        { "a menu action no plug-in has",
          { log, "--instant", "--menu", "Rejoinly:toggleFilterMenu" },
          {},
          2,
          {},
          "--menu Rejoinly:toggleFilterMenu: plug-in \"Rejoinly\" has no menu item with action \"toggleFilterMenu\"" },
        { "a menu action without its plug-in", { log, "--menu", "Rejoinly" }, {}, 2, {}, "--menu needs PLUGIN:ACTION" },
        { "the window refuses what is not a recording before it opens",
          { html, "--window" },
          {},
          2,
          {},
          "page.html:1: unknown root element <html>" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runProgram(
            varnholdProgram(),
            QStringList { "replay" } + c.arguments + QStringList { "--plugins", plugins, "--audio", "null" }, c.input);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        // Splitting empty output would give one empty line, not none, and the rows that expect no
        // welcome would fail on the count.
        const QList<QByteArray> lines
            = run.out.trimmed().isEmpty() ? QList<QByteArray> {} : run.out.trimmed().split('\n');
        ASSERT_EQ(size_t(lines.size()), c.welcomes.size()) << run.out.toStdString();
        for (size_t i = 0; i < c.welcomes.size(); ++i) {
            const QJsonObject line = QJsonDocument::fromJson(lines[qsizetype(i)]).object();
            EXPECT_EQ(line.value("t").toString(), QString::fromLatin1(c.welcomes[i].t));
            EXPECT_EQ(line.value("event").toString(), QStringLiteral("posOwnertVIPComment"));
            EXPECT_EQ(line.value("text").toString(), QString::fromUtf8(c.welcomes[i].text));
        }
        if (c.error)
            EXPECT_TRUE(run.err.contains(c.error)) << run.err.toStdString();
        else
            EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }
    // A replay leaves the user's settings alone, and the store of viewers too unless it is
    // asked to remember them: then the next program knows たろう (the anonymous viewer never).
    EXPECT_FALSE(QFile::exists(profile.home() + QStringLiteral("/.config/Varnhold/Varnhold.plist")));
    const QString store = profile.home() + QStringLiteral("/.local/share/Varnhold/viewers.plist");
    // Must come before the loop below, whose runs create this file.
    EXPECT_FALSE(QFile::exists(store));
    // The two greetings depend on the order and on the shared profile: the first run finds no
    // store and writes one, the second greets たろう from it. A fresh profile for each run would give
    // the first greeting twice.
    for (const char *named : { "たろうさん、はじめまして！ゆっくりしていってね", "たろうさん、いらっしゃい！" }) {
        const ProgramRun run = runProgram(
            varnholdProgram(),
            { "replay", log, "--instant", "--owner", "--remember-viewers", "--plugins", plugins, "--audio", "null" });
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QList<QByteArray> lines = run.out.trimmed().split('\n');
        ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(lines[0]).object().value("text").toString(),
                  QStringLiteral("1コメさん、はじめまして！ゆっくりしていってね"));
        EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object().value("text").toString(), QString::fromUtf8(named));
        EXPECT_TRUE(QFile::exists(store));
    }
}

// --menu performs menu actions before the recording starts, in order: the comment-art
// filter switched once changes what the plug-ins do with the art, switched twice it does not.
TEST(ReplayCommand, MenuActionsArePerformedBeforeTheRecordingStarts)
{
    TemporaryProfile profile;
    const QString plugins = pluginFolderWith(profile.root(), { QStringLiteral("Sievelets") });
    const QString log = profile.path(QStringLiteral("art.xml"));
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The \n are real line breaks inside the chat text, so the art is one comment of five lines.
    file.write(
        QStringLiteral("<packet><chat no=\"1\" date=\"1766401201\" user_id=\"7\">　∧＿∧\n（　´∀｀）\n（　　　）\n"
                       "｜ ｜ |\n（_＿)＿）</chat></packet>")
            .toUtf8());
    file.close();
    // Counts the changes and does not look at what they are; the quotes in the pattern keep it to
    // the exact JSON string.
    auto modified = [&](const QStringList &menus) {
        const ProgramRun run = runProgram(varnholdProgram(),
                                          QStringList { "replay", log, "--instant", "--owner" } + menus
                                              + QStringList { "--plugins", plugins, "--audio", "null" });
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return run.out.count("\"modifyCommentTo\"");
    };
    // The baseline is measured, not written down, so the checks below hold whatever number of
    // changes this art gives by default.
    const qsizetype plain = modified({});
    const QStringList toggle { "--menu", "Sievelets:toggleFilterMenu" };
    EXPECT_NE(modified(toggle), plain);
    // Also shows that a switch does not outlast its run: had the single toggle before been kept,
    // two more would end with the filter switched and the count would differ from plain.
    EXPECT_EQ(modified(toggle + toggle), plain);
}

// replay --window pictures the window once the recording has played, or after N comments,
// in the format the file's name says; a plug-in's modal folder dialog is pictured and
// cancelled rather than left waiting for an answer nobody gives.
TEST(ReplayCommand, WindowsArePicturedWithoutADisplay)
{
    TemporaryProfile profile;
    const QString plugins
        = pluginFolderWith(profile.root(), { QStringLiteral("Rejoinly"), QStringLiteral("Scrollcast") });
    const QString log = profile.path(QStringLiteral("log.xml"));
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(kViewerLog) == kViewerLog.size());
    file.close();
    const struct {
        QStringList arguments;
        const char *shot;
        // The first bytes of the picture's format, which tell it whatever the file is called: FF
        // D8 FF for JPEG, 89 and the letters PNG for PNG.
        QByteArray magic;
    } cases[] = {
        { { "replay", log, "--window", "--instant", "--owner", "--audio", "null" }, "all.jpg", "\xFF\xD8\xFF" },
        { { "replay", log, "--window", "--instant", "--screenshot-after", "1" }, "one.png", "\x89PNG" },
        { { "window", "--menu", "Scrollcast:chooseScrollcastFolder" }, "folder.png", "\x89PNG" },
    };
    for (const auto &c : cases) {
        // Each case has a file name of its own, so a picture left by an earlier case cannot pass
        // for this one.
        const QString shot = profile.path(QString::fromLatin1(c.shot));
        QElapsedTimer took;
        took.start();
        const ProgramRun run
            = runProgram(varnholdProgram(), c.arguments + QStringList { "--plugins", plugins, "--screenshot", shot });
        EXPECT_EQ(run.exitCode, 0) << c.shot << ": " << run.err.toStdString();
        // The recording is not taken for a program to connect to.
        EXPECT_FALSE(run.err.contains(QLatin1String("is not a program number"))) << c.shot;
        // A dialog left open would keep the program running, so the time is part of the check; it
        // includes starting the process.
        EXPECT_LT(took.elapsed(), 10000) << c.shot;
        QFile picture(shot);
        ASSERT_TRUE(picture.open(QIODevice::ReadOnly)) << c.shot;
        EXPECT_TRUE(picture.read(4).startsWith(c.magic)) << c.shot;
    }
}

// Nobody hears a replay's null backend: Speech tells every utterance but renders none (no
// sound of its own), while a sound by name still starts and reports its length.
TEST(ReplayCommand, SpeechOnTheNullBackendIsToldWithoutRendering)
{
    TemporaryProfile profile;
    const QString plugins
        = pluginFolderWith(profile.root(), { QStringLiteral("Speech"), QStringLiteral("Notification") });
    const QString log = profile.path(QStringLiteral("log.xml"));
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(kViewerLog) == kViewerLog.size());
    file.close();
    const ProgramRun run = runProgram(
        varnholdProgram(), { "replay", log, "--instant", "--owner", "--plugins", plugins, "--audio", "null" });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QStringList utterances;
    int namedSounds = 0;
    // One pass sorts the lines by event: utterances are gathered in order, sounds are checked at
    // once and other lines are passed over.
    for (const QByteArray &text : run.out.trimmed().split('\n')) {
        const QJsonObject line = QJsonDocument::fromJson(text).object();
        const QString event = line.value("event").toString();
        if (event == QStringLiteral("utterance"))
            utterances.append(line.value("text").toString());
        if (event != QStringLiteral("sound"))
            continue;
        // Speech is loaded as well, so a sound line from it would fail here; this is the check
        // that it makes no sound of its own.
        EXPECT_EQ(line.value("plugin").toString(), QStringLiteral("Notification")) << text.toStdString();
        EXPECT_GT(line.value("seconds").toDouble(), 0.0);
        ++namedSounds;
    }
    // The name comes first, then the text. Comment 3 has no @ but is from user 1234, known as たろう
    // since comment 2. Comment 4, the /disconnect, is not spoken.
    EXPECT_EQ(utterances, QStringList({ "なまえ わこつ@なまえ", "たろう こんばんは@たろう", "たろう 二回目" }));
    // Without this the checks in the loop would pass on an output with no sound lines at all.
    EXPECT_GT(namedSounds, 0) << run.out.toStdString();
}

} // namespace
