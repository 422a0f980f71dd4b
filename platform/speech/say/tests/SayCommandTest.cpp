// The say command as the Speech engine runs it: a real process writing real files, and
// playing on a private PulseAudio server.

#include "PulseAudioFixture.h"

#include <varnhold/speech/SpeechPlatform.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <thread>

using namespace varnhold;
using varnhold::testkit::PulseAudioServer;

namespace {

// VARNHOLD_BUILD_DIR in the environment wins over the path compiled in, so the same test binary
// can run against another build tree.
QString buildDir()
{
    return qEnvironmentVariable("VARNHOLD_BUILD_DIR", QStringLiteral(VARNHOLD_TEST_BUILD_DIR));
}

QString sayPath()
{
    return buildDir() + QStringLiteral("/libexec/say");
}

// exitCode stays -1 when the process crashed or was killed by a signal, so such a run matches
// neither the 0 nor the 1 that the tests compare it with.
struct SayRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the command to its end and collects what it printed. `folder` becomes its working
// directory, so a relative -o or -f name in `arguments` refers to a file in there.
SayRun runSay(const QStringList &arguments, const QString &folder,
              const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess say;
    say.setProcessEnvironment(env);
    say.setWorkingDirectory(folder);
    // main.cpp reads standard input when it gets neither text nor -f. The null device gives it end
    // of file at once; with QProcess's default open pipe such a run would wait until the time
    // limit.
    say.setStandardInputFile(QProcess::nullDevice());
    say.start(sayPath(), arguments);
    EXPECT_TRUE(say.waitForFinished(60000));
    SayRun run;
    if (say.exitStatus() == QProcess::NormalExit)
        run.exitCode = say.exitCode();
    run.out = QString::fromUtf8(say.readAllStandardOutput());
    run.err = QString::fromUtf8(say.readAllStandardError());
    return run;
}

// The span from the first to the last sample above `level`, in seconds.
double voicedSeconds(const std::vector<float> &samples, int rate, double level = 0.02)
{
    // `first` starts at one past the last index, which no sample can set, and so doubles as the
    // mark for "nothing above the level". The index is divided by the rate alone, so `samples` has
    // to be mono: loud samples from 1600 to 17600 at 16000 Hz give 1.0 s.
    std::size_t first = samples.size(), last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > level) {
            first = std::min(first, i);
            last = i;
        }
    }
    return first < samples.size() ? double(last - first) / rate : 0.0;
}

// What the tests compare of a sound file. `seconds` is the whole length with any silence around
// the speech, `voiced` only the span voicedSeconds() finds. With `ok` false the other fields keep
// their zeros.
struct Sound {
    bool ok = false;
    int format = 0;
    int channels = 0;
    double seconds = 0;
    double peak = 0;
    double voiced = 0;
};

Sound readSound(const QString &path)
{
    // libsndfile wants the format field to be zero when a file is opened for reading; it fills in
    // the rest from the file's header.
    SF_INFO info {};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    Sound sound;
    if (!file)
        return sound;
    // A frame holds one sample per channel, hence the product. sf_read_float scales integer
    // samples to -1..1, so `peak` and the 0.02 level mean the same for 16-bit files as for others.
    std::vector<float> samples(size_t(info.frames * info.channels));
    sf_read_float(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
    sound.ok = true;
    sound.format = info.format;
    sound.channels = info.channels;
    sound.seconds = double(info.frames) / info.samplerate;
    for (float s : samples)
        sound.peak = std::max(sound.peak, double(std::fabs(s)));
    sound.voiced = voicedSeconds(samples, info.samplerate);
    return sound;
}

// Each test gets a fixture and so a temporary folder of its own. A failed ASSERT in SetUp keeps
// the test body from running, so a command that was not built shows up as that one message.
class SayCommandTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QFileInfo(sayPath()).isExecutable()) << sayPath().toStdString(); }
    // Renders `text` with `voice` at `rate` and returns the sound.
    Sound say(const QString &voice, int rate, const QString &text)
    {
        // Every call writes the same say.aiff, so the file of an earlier call is replaced. The
        // returned Sound holds measurements only, which is why two results can still be compared
        // afterwards.
        const SayRun run = runSay({ "-v", voice, "-r", QString::number(rate), "-o", "say.aiff", text }, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return readSound(dir.filePath("say.aiff"));
    }

    QTemporaryDir dir;
};

// Makes the parent folders too. The bytes are flushed when `file` goes out of scope, so a command
// started after the call sees the whole file. A failed ASSERT leaves only this helper, not the
// calling test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The smallest property list that the tests use as a voice. The arguments go in unescaped and must
// not contain XML markup characters. "Range" is left out.
QByteArray voicePlist(const char *locale, const char *espeakVoice)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                      "<key>VoiceAttributes</key><dict><key>VoiceLocaleIdentifier</key><string>")
        + locale + "</string><key>VoiceDemoText</key><string>demo</string>"
        + "<key>VoiceSynthesizer</key><dict><key>Voice</key><string>" + espeakVoice
        + "</string><key>Pitch</key><integer>40</integer></dict></dict></dict></plist>\n";
}

} // namespace

TEST_F(SayCommandTest, ListsItsVoicesWithTheirLocales)
{
    const SayRun run = runSay({ "-v", "?" }, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    int japanese = 0, english = 0;
    for (const QString &line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Works on the padded columns because runs of spaces are skipped: "Kaze   ja_JP  # demo"
        // gives "Kaze", "ja_JP", "#", "demo". A name with a space in it would shift the fields and
        // fail the "#" check.
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_GE(fields.size(), 3) << line.toStdString();
        EXPECT_EQ(fields[2], QStringLiteral("#"));
        // Every listed voice is a folder of the voices folder the viewer scans.
        EXPECT_TRUE(QFileInfo(systemVoicesFolder() + QLatin1Char('/') + fields[0]
                              + QStringLiteral(".SpeechVoice/Contents/Info.plist"))
                        .isFile())
            << fields[0].toStdString();
        japanese += fields[1] == QLatin1String("ja_JP");
        english += fields[1] == QLatin1String("en_US");
    }
    EXPECT_GE(japanese, 2);
    EXPECT_GE(english, 1);
}

TEST_F(SayCommandTest, JapaneseVoiceSpeaksKanjiByTheirReading)
{
    // Kanji, kana and the raw rendering below all use rate 200; their lengths could not be
    // compared otherwise.
    const Sound kanji = say("Hikari", 200, QStringLiteral("今日は東方の配信です"));
    ASSERT_TRUE(kanji.ok) << "libsndfile cannot read the output";
    EXPECT_EQ(kanji.format & SF_FORMAT_TYPEMASK, SF_FORMAT_AIFF);
    EXPECT_EQ(kanji.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_EQ(kanji.channels, 1);
    EXPECT_GT(kanji.peak, 0.1);
    EXPECT_GT(kanji.seconds, 0.5);

    // As long as its reading in kana, and far shorter than the synthesiser spelling the kanji.
    const Sound kana = say("Hikari", 200, QStringLiteral("キョーワトーホーノハイシンデス"));
    EXPECT_NEAR(kanji.seconds / kana.seconds, 1.0, 0.1);
    // The synthesiser itself, without the readings: a voice of the same espeak-ng voice that
    // is not a Japanese one. Rendered by the command, so that this process never starts
    // espeak-ng (whose start opens a sound-server connection of its own).
    QTemporaryDir voices;
    // main.cpp decides by the locale alone whether KanaReader runs. With "en_US" the kanji go to
    // espeak-ng as they are, while "ja+f3" still selects its Japanese voice.
    writeFile(voices.filePath("Raw.SpeechVoice/Contents/Info.plist"), voicePlist("en_US", "ja+f3"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VARNHOLD_VOICES_FOLDER", voices.path());
    const SayRun raw = runSay({ "-v", "Raw", "-r", "200", "-o", "raw.aiff", "今日は東方の配信です" }, dir.path(), env);
    ASSERT_EQ(raw.exitCode, 0) << raw.err.toStdString();
    const Sound spelled = readSound(dir.filePath("raw.aiff"));
    // If the kanji take 2 s, the spelled version has to last longer than 2 / 0.7, about 2.86 s. A
    // command that had skipped the readings would give a ratio near 1.
    EXPECT_LT(kanji.seconds, 0.7 * spelled.seconds);
}

TEST_F(SayCommandTest, RateIsWordsPerMinute)
{
    const Sound slow = say("Morgan", 150, QStringLiteral("The quick brown fox jumps over the lazy dog"));
    const Sound fast = say("Morgan", 300, QStringLiteral("The quick brown fox jumps over the lazy dog"));
    ASSERT_TRUE(slow.ok && fast.ok);
    // Twice the words per minute should take about half the time; anything from 0.35 to 0.65
    // passes.
    EXPECT_NEAR(fast.seconds / slow.seconds, 0.5, 0.15);
    // Voice names are matched without regard to case.
    EXPECT_TRUE(say("hikari", 200, QStringLiteral("はい")).ok);
}

TEST_F(SayCommandTest, TextThatLooksLikeOptionsIsSpoken)
{
    // The path the text would name if it were parsed as an option. It is absolute, so the final
    // check looks in the right place whatever the working directory.
    const QString other = dir.filePath("other.aiff");
    for (const QStringList &arguments :
         { QStringList { "-v", "Morgan", "-o", "out.aiff", "--", "-o" + other },
           QStringList { "-v", "Morgan", "-r", "200", "-o", "out.aiff", " -o" + other } }) {
        // Both rounds write out.aiff. Without the removal the second could pass on the sound that
        // the first one left.
        QFile::remove(dir.filePath("out.aiff"));
        const SayRun run = runSay(arguments, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(readSound(dir.filePath("out.aiff")).peak > 0.05) << arguments.last().toStdString();
        EXPECT_FALSE(QFile::exists(other));
    }
}

TEST_F(SayCommandTest, FailuresExitNonZeroAndLeaveNoFile)
{
    // The folder is there from the start, and it is the only entry the listing at the end of the
    // test may find.
    QDir(dir.path()).mkdir("folder");
    QTemporaryDir textDir;
    // Byte 0xE9 starts a three-byte sequence in UTF-8, and here the text ends after it, so it is
    // invalid. The file lives in its own folder because the listing of `dir` at the end would
    // count it.
    writeFile(textDir.filePath("latin1.txt"), "caf\xe9");
    struct Case {
        QStringList arguments;
        const char *message;
        // For "missing/x.aiff" this is the parent folder: the command must not create it in order
        // to write the file.
        const char *mustNotExist;
    };
    const Case cases[] = {
        { { "-v", "Nobody", "-o", "x.aiff", "text" }, "voice `Nobody' not found", "x.aiff" },
        { { "-v", "Hikari", "-o", "missing/x.aiff", "text" }, "cannot create", "missing" },
        { { "-q", "-o", "x.aiff", "text" }, "unknown option -q", "x.aiff" },
        { { "-v", "Morgan", "-o", "x.aiff", "-f", "../latin1.txt" }, "UTF-8", "x.aiff" },
        { { "-v", "Morgan", "-o", "x.aiff", "-f", "missing.txt" }, "cannot read missing.txt", "x.aiff" },
    };
    for (const Case &c : cases) {
        QStringList arguments = c.arguments;
        // "../latin1.txt" in the table is only a placeholder, replaced by the absolute path, which
        // is not known before the test runs.
        arguments.replaceInStrings(QStringLiteral("../latin1.txt"), textDir.filePath("latin1.txt"));
        const SayRun run = runSay(arguments, dir.path());
        EXPECT_EQ(run.exitCode, 1) << c.message;
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << run.err.toStdString();
        if (c.mustNotExist) {
            EXPECT_FALSE(QFile::exists(dir.filePath(c.mustNotExist))) << c.mustNotExist;
        }
    }
    // Replacing a folder fails; the folder stays and no temporary file is left behind.
    const SayRun run = runSay({ "-v", "Morgan", "-o", "folder", "text" }, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(QFileInfo(dir.filePath("folder")).isDir());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList { "folder" });
}

TEST_F(SayCommandTest, LinkAtTheDestinationIsReplacedNotWrittenThrough)
{
    writeFile(dir.filePath("victim"), "keep me");
    // say.aiff now points to the file "victim". Output that followed the link would overwrite that
    // file's bytes, and the link itself would still be there.
    ASSERT_TRUE(QFile::link(dir.filePath("victim"), dir.filePath("say.aiff")));
    EXPECT_TRUE(say("Morgan", 200, QStringLiteral("hello")).ok);
    EXPECT_FALSE(QFileInfo(dir.filePath("say.aiff")).isSymLink());
    QFile victim(dir.filePath("victim"));
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), QByteArray("keep me"));
}

TEST_F(SayCommandTest, VoicesComeFromTheVoicesFolder)
{
    QTemporaryDir voices;
    writeFile(voices.filePath("Kaze.SpeechVoice/Contents/Info.plist"), voicePlist("ja_JP", "ja+m1"));
    // Only Kaze is a usable voice. Each of the others breaks one rule: Broken has cut-off XML,
    // Sneaky names a path as its synthesiser voice, NoPlist has no Info.plist, Loose is a file
    // instead of a folder, and Other lacks the ".SpeechVoice" suffix.
    writeFile(voices.filePath("Broken.SpeechVoice/Contents/Info.plist"), "<plist><dict><key>");
    writeFile(voices.filePath("Sneaky.SpeechVoice/Contents/Info.plist"), voicePlist("ja_JP", "../../../etc/passwd"));
    writeFile(voices.filePath("NoPlist.SpeechVoice/Contents/readme"), "");
    writeFile(voices.filePath("Loose.SpeechVoice"), voicePlist("ja_JP", "ja"));
    writeFile(voices.filePath("Other/Contents/Info.plist"), voicePlist("ja_JP", "ja"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VARNHOLD_VOICES_FOLDER", voices.path());

    const SayRun listing = runSay({ "-v", "?" }, dir.path(), env);
    EXPECT_EQ(listing.exitCode, 0);
    // Compares the exact layout of listVoices() in main.cpp: the name padded to 20 characters and
    // the locale to 9, each followed by one space, then "# " and the demo text.
    EXPECT_EQ(listing.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              QStringList { QStringLiteral("Kaze                 ja_JP     # demo") });

    const SayRun spoken = runSay({ "-v", "Kaze", "-o", "kaze.aiff", "配信" }, dir.path(), env);
    EXPECT_EQ(spoken.exitCode, 0) << spoken.err.toStdString();
    EXPECT_GT(readSound(dir.filePath("kaze.aiff")).peak, 0.05);
    // A voice that is left out of the list cannot be chosen by name either: findVoice() returns
    // null and the command exits with 1.
    EXPECT_EQ(runSay({ "-v", "Sneaky", "-o", "s.aiff", "x" }, dir.path(), env).exitCode, 1);
}

TEST_F(SayCommandTest, TextFromAFileOrStandardInput)
{
    writeFile(dir.filePath("text.txt"), "配信です");
    const SayRun fromFile = runSay({ "-v", "Sora", "-o", "file.aiff", "-f", "text.txt" }, dir.path());
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err.toStdString();
    EXPECT_GT(readSound(dir.filePath("file.aiff")).peak, 0.05);
    // No text at all (standard input is empty) still writes a valid, empty sound.
    const SayRun empty = runSay({ "-v", "Sora", "-o", "empty.aiff" }, dir.path());
    EXPECT_EQ(empty.exitCode, 0) << empty.err.toStdString();
    const Sound sound = readSound(dir.filePath("empty.aiff"));
    EXPECT_TRUE(sound.ok);
    // An exact comparison is right here, since zero frames divided by any sample rate give exactly
    // 0.0.
    EXPECT_EQ(sound.seconds, 0.0);
}

class SayPlaysTest : public testkit::PulseAudioFixture {
protected:
    void SetUp() override
    {
        // GoogleTest calls only the overriding SetUp, so the base's has to be called here.
        PulseAudioFixture::SetUp();
        ASSERT_TRUE(QFileInfo(sayPath()).isExecutable()) << sayPath().toStdString();
    }
    QTemporaryDir dir;
};

// Without -o the speech plays on the default sink, all of it: as long as the file render.
TEST_F(SayPlaysTest, WithoutAFileTheSpeechPlaysOnTheDefaultSink)
{
    const QString text = QStringLiteral("今日は東方の配信です");
    const SayRun rendered = runSay({ "-v", "Hikari", "-o", "say.aiff", text }, dir.path());
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err.toStdString();
    const Sound file = readSound(dir.filePath("say.aiff"));
    // Guards the comparison at the end: if the file were silent, a silent recording would match it
    // with 0 against 0.
    ASSERT_GT(file.voiced, 0.5);

    // Recording begins before the command starts, so the first sounds cannot be missed.
    auto recording = server().record(QString::fromLatin1(PulseAudioServer::kSpeakers));
    ASSERT_TRUE(recording->ok());
    const SayRun played = runSay({ "-v", "Hikari", text }, dir.path());
    EXPECT_EQ(played.exitCode, 0) << played.err.toStdString();
    EXPECT_TRUE(played.err.isEmpty()) << played.err.toStdString();
    // say returns once the sink has played it all; what the recording gets after that is
    // later sound time, so a quarter of a second more of it takes in the whole speech.
    ASSERT_TRUE(recording->waitForPeak(0.05, std::chrono::seconds(5)));
    const std::size_t wanted = recording->recordedSamples() + 4000;
    // Waits at most 500 times 10 ms, about 5 s. If the recording stalls, the test goes on to the
    // comparison instead of hanging.
    for (int i = 0; i < 500 && recording->recordedSamples() < wanted; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The recording is at 16000 Hz, which makes the 4000 extra samples above 0.25 s. Measuring the
    // voiced span drops the silence before and after the speech, which depends on timing. Seconds
    // can be compared although the file may have another sample rate.
    const double heard = voicedSeconds(recording->stop(), 16000);
    EXPECT_NEAR(heard, file.voiced, 0.1 * file.voiced);
}

TEST_F(SayPlaysTest, NoAudioServerIsAClearError)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The socket path lies in the test's own empty folder, so nothing can be listening there, even
    // on a machine with a running PulseAudio server.
    env.insert("PULSE_SERVER", "unix:" + dir.filePath("no-server"));
    for (const char *voice : { "Hikari", "Morgan" }) {
        const SayRun run = runSay({ "-v", voice, "text" }, dir.path(), env);
        EXPECT_EQ(run.exitCode, 1) << voice;
        // main.cpp starts the playback before it reads the text but reports a failure only when
        // renderSpeech() or finish() returns false. The "say: " comes from fail(), the rest from
        // the error they set.
        EXPECT_TRUE(run.err.startsWith("say: cannot play: ")) << run.err.toStdString();
    }
}
