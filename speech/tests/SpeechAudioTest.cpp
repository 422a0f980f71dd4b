// The engines on a real PulseAudio server: where the sound lands and how loud it is,
// heard on the null sinks' monitors.

#include "BuiltPlugins.h"
#include "EngineTestSupport.h"
#include "PulseAudioFixture.h"
#include "SpeechAppleVoice.h"
#include "SpeechAquesTalk.h"
#include "SpeechSettings.h"

#include <varnhold/audio/SoundData.h>
#include <varnhold/foundation/ProcessLauncher.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/speech/SpeechPlatform.h>
#include <varnhold/time/RealClock.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <thread>

using namespace varnhold;
using namespace varnhold::testkit;
using namespace std::chrono_literals;

namespace {

// What one utterance left on each sink: the energy level, for comparing loudness, and the peak,
// for telling sound from silence.
struct Heard {
    double speakers = 0;
    double headphones = 0;
    double speakersPeak = 0;
    double headphonesPeak = 0;
};

class SpeechAudioTest : public PulseAudioFixture {
protected:
    void SetUp() override
    {
        PulseAudioFixture::SetUp();
        env = std::make_unique<EngineServices>(makePulseSoundPlayerFactory());
        // The server plays in real time, so the engine's waits must take real time too. services()
        // puts this same clock into the set handed to the engine.
        env->test.extra.clock = std::make_shared<RealClock>();
    }
    PluginServices services() const
    {
        PluginServices s = env->services();
        s.clock = env->test.extra.clock;
        return s;
    }
    // Speaks `utterance` with `engine` while both sinks are recorded.
    Heard speak(SpeechTask &engine, const QString &utterance, const QString &voice, bool owner = false)
    {
        // Both recordings start before the engine speaks, so the beginning is not lost, and stop
        // 100 ms after speech() returns, so the tail still reaches the monitors. The check is an
        // EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
        auto speakers = server().record(PulseAudioServer::kSpeakers);
        auto headphones = server().record(PulseAudioServer::kHeadphones);
        EXPECT_TRUE(speakers->ok() && headphones->ok());
        engine.speech(utterance, voice, owner);
        std::this_thread::sleep_for(100ms);
        const auto s = speakers->stop();
        const auto h = headphones->stop();
        return { SinkRecording::energyLevel(s), SinkRecording::energyLevel(h), SinkRecording::peak(s),
                 SinkRecording::peak(h) };
    }

    SpeechBundleFolder folder;
    std::unique_ptr<EngineServices> env;
};

class StandInCommandTest : public SpeechAudioTest {
protected:
    StandInCommandTest()
        : command("VARNHOLD_SAY_COMMAND", fakeSayPath().toUtf8())
    {
    }
    // Set in the constructor, which gtest runs before SetUp and the test body, so the variable is
    // in place before an engine is built.
    ScopedEnvironment command;
};

} // namespace

TEST_F(StandInCommandTest, DeviceOfTheConnectionKindIsLookedUpByName)
{
    struct Case {
        const char *listenerDevice;
        const char *ownerDevice;
        bool owner;
        bool onHeadphones;
    };
    // In the first three rows the two settings name different sinks, so reading the wrong one puts
    // the sound where the test expects silence. For an owner with Speakers as listener device and
    // Headphones as owner device, the headphones must be heard. The last row names a device that
    // is not there, and the sound must come out of the speakers.
    const Case cases[] = {
        { "Headphones", "Speakers", false, true },
        { "Headphones", "Speakers", true, false },
        { "Speakers", "Headphones", true, true },
        { "Unplugged USB", "Unplugged USB", false, false },
    };
    env->defaults().setDouble(1.0, PrefKeyOutputVolume);
    auto engine = std::make_shared<SpeechAppleVoice>(folder.bundle(), services());
    EXPECT_EQ(engine->devices().size(), 2u);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.listenerDevice) + (c.owner ? " owner" : " listener"));
        // The engine already exists when the settings change, so each row passes only if the
        // device is looked up again for each utterance.
        env->defaults().setString(c.listenerDevice, PrefKeyListenerOutputDevice);
        env->defaults().setString(c.ownerDevice, PrefKeyOwenrOutputDevice);
        const Heard heard = speak(*engine, "ルーティング", "Kyoko", c.owner);
        const double chosen = c.onHeadphones ? heard.headphonesPeak : heard.speakersPeak;
        const double other = c.onHeadphones ? heard.speakersPeak : heard.headphonesPeak;
        // The tone's peak is 0.8; resampling on the way may overshoot it a little.
        EXPECT_GT(chosen, 0.6);
        EXPECT_LT(other, 0.001);
    }
}

TEST_F(StandInCommandTest, HalfTheVolumeGivesHalfTheLevel)
{
    env->defaults().setString("Headphones", PrefKeyListenerOutputDevice);
    auto engine = std::make_shared<SpeechAppleVoice>(folder.bundle(), services());
    env->defaults().setDouble(0.5, PrefKeyOutputVolume);
    const Heard half = speak(*engine, "おおきい", "Kyoko");
    env->defaults().setDouble(0.25, PrefKeyOutputVolume);
    const Heard quarter = speak(*engine, "ちいさい", "Kyoko");
    ASSERT_GT(half.headphones, 0.0);
    // Both settings scale the same tone, so the ratio 0.25 / 0.5 = 0.5 holds whatever the tone's
    // own level is. The assertion above keeps a silent first recording from becoming a division by
    // zero.
    EXPECT_NEAR(quarter.headphones / half.headphones, 0.5, 0.05);
}

TEST_F(SpeechAudioTest, SayCommandSpeaksJapaneseWithKanjiOnTheChosenSink)
{
    const QString command = speechCommandPath();
    // Built with the test (a dependency in CMake): missing means a broken build, not a skip.
    ASSERT_TRUE(QFileInfo(command).isExecutable()) << "the say command is not built: " << command.toStdString();
    // The command's own output, read as the engine reads it.
    QTemporaryDir dir;
    // Running the command directly first separates its failures from the engine's: a bad exit
    // status, an unreadable file, silence or a clip of half a second or less shows up here, before
    // a sink is involved.
    ASSERT_EQ(makeRealProcessLauncher()->run(
                  command, { "-v", "Hikari", "-r", "200", "-o", "check.aiff", "今日は東方の配信です" }, dir.path()),
              0);
    const auto data = SoundData::decodeFile(dir.filePath("check.aiff"));
    ASSERT_TRUE(data.has_value()) << "libsndfile cannot read the command's AIFF";
    float peak = 0;
    for (float s : data->samples)
        peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.05f);
    EXPECT_GT(data->duration(), 0.5);

    env->defaults().setString("Headphones", PrefKeyListenerOutputDevice);
    env->defaults().setDouble(1.0, PrefKeyOutputVolume);
    auto engine = std::make_shared<SpeechAppleVoice>(folder.bundle(), services());
    const Heard heard = speak(*engine, "今日は東方の配信です", "Hikari");
    EXPECT_GT(heard.headphonesPeak, 0.05);
    EXPECT_LT(heard.speakersPeak, 0.001);
    // The engine removes its sound file before speech() returns.
    EXPECT_FALSE(QFile::exists(QDir(folder.cacheFolder()).filePath("appleVoice.aiff")));
}

namespace {

// The replacement function below captures nothing, so what it records has to live outside it. The
// list outlasts a test and must be cleared before use.
std::vector<QByteArray> convertedKoe;

AquesTalkFunctions recordingLibrary()
{
    AquesTalkFunctions functions = AquesTalkFunctions::library();
    // Wraps the real synthesis and notes the reading it is given. It calls a fresh library()
    // table, because the entry in `functions` is now this lambda and would call itself.
    functions.synthesize = [](const char *koe, int speed, int *size, void *phont) {
        convertedKoe.push_back(QByteArray(koe));
        return AquesTalkFunctions::library().synthesize(koe, speed, size, phont);
    };
    return functions;
}

} // namespace

TEST_F(SpeechAudioTest, AquesTalkConvertsKanjiAndSpeaksOnTheChosenSink)
{
    ASSERT_TRUE(folder.copyBuiltResources()) << "the AquesTalk resources are not built";
    convertedKoe.clear();
    // The utterance below is spoken as the owner's, so the owner's device setting is the one that
    // counts.
    env->defaults().setString("Headphones", PrefKeyOwenrOutputDevice);
    env->defaults().setDouble(1.0, PrefKeyOutputVolume);
    env->defaults().setDouble(1.0, PrefKeyAquesTalkVoiceVolume);
    env->defaults().setDouble(1.0, PrefKeyAquesTalkVoiceSpeed);
    auto engine = std::make_shared<SpeechAquesTalk>(folder.bundle(), services(), recordingLibrary());
    ASSERT_TRUE(engine->hasConverter());
    EXPECT_TRUE(engine->phonts().count("f1"));
    const Heard heard = speak(*engine, "今日は東方の配信です", "f1", true);
    ASSERT_EQ(convertedKoe.size(), 1u);
    const QString koe = QString::fromUtf8(convertedKoe[0]);
    // The kanji must be gone and its reading present. The long vowel may be written with a bar or
    // with ウ, in either kana, so four spellings of the same sound are accepted.
    EXPECT_FALSE(koe.contains(QStringLiteral("今日"))) << koe.toStdString();
    EXPECT_TRUE(koe.contains(QStringLiteral("キョー")) || koe.contains(QStringLiteral("キョウ"))
                || koe.contains(QStringLiteral("きょう")) || koe.contains(QStringLiteral("きょー")))
        << koe.toStdString();
    EXPECT_GT(heard.headphonesPeak, 0.05);
    EXPECT_LT(heard.speakersPeak, 0.001);
}
