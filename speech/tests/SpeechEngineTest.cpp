#include "EngineTestSupport.h"
#include "SpeechAppleVoice.h"
#include "SpeechAquesTalk.h"
#include "SpeechSettings.h"

#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/time/ManualClock.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

using namespace varnhold;
using namespace varnhold::testkit;

namespace {

// The converter and synthesiser put in the library's place: they record their arguments
// and answer what the test asks for.
struct FakeAquesTalk {
    int createCalls = 0;
    int releaseCalls = 0;
    QByteArray systemDictionary;
    QByteArray userDictionary;
    std::vector<int> bufferSizes;
    std::vector<QByteArray> convertedTexts;
    // Any value but 0 is returned at once, and the output buffer is left untouched.
    int convertStatus = 0;
    QByteArray koe = "konnichiwa";
    std::vector<QByteArray> synthesizedKoe;
    std::vector<int> speeds;
    std::vector<const void *> phonts;
    // The bytes the synthesiser answers with. Each call hands out its own copy, so a test can
    // change this between utterances.
    QByteArray wave;
    bool returnNull = false;
    int freed = 0;
};
// The replacement functions capture nothing, so they reach their record through this global. It
// outlives a test, and the fixture has to reset it. Of fakeHandle just the address matters, as a
// converter handle that is not null.
FakeAquesTalk fake;
int fakeHandle;

// The entries are matched by position: create the converter, convert, release it, synthesise, free
// the sound. Their order must stay that of the fields in AquesTalkFunctions.
AquesTalkFunctions fakeFunctions()
{
    return {
        [](const void *sys, const void *user, int *) -> void * {
            ++fake.createCalls;
            // Copies up to the first null byte, so the dictionary has to arrive null-terminated
            // for this comparison to work.
            fake.systemDictionary = QByteArray(static_cast<const char *>(sys));
            fake.userDictionary = QByteArray(static_cast<const char *>(user));
            return &fakeHandle;
        },
        [](void *, const char *kanji, char *koe, int size) {
            fake.bufferSizes.push_back(size);
            fake.convertedTexts.push_back(QByteArray(kanji));
            if (fake.convertStatus != 0)
                return fake.convertStatus;
            // The terminating null needs a place too: with a buffer of 8192, a reading of 8191
            // bytes fits and one of 8192 does not.
            if (fake.koe.size() >= size)
                return 1;
            std::memcpy(koe, fake.koe.constData(), std::size_t(fake.koe.size()) + 1);
            return 0;
        },
        [](void *) { ++fake.releaseCalls; },
        [](const char *koe, int speed, int *size, void *phont) -> unsigned char * {
            fake.synthesizedKoe.push_back(QByteArray(koe));
            fake.speeds.push_back(speed);
            fake.phonts.push_back(phont);
            // The size is set although there is no sound, so an engine that trusted the size and
            // not the pointer would read from null.
            if (fake.returnNull) {
                *size = 100;
                return nullptr;
            }
            *size = int(fake.wave.size());
            // The copy belongs to the caller, who must give it back through the last function of
            // the table, where free() matches this malloc().
            auto *copy = static_cast<unsigned char *>(std::malloc(std::size_t(fake.wave.size())));
            std::memcpy(copy, fake.wave.constData(), std::size_t(fake.wave.size()));
            return copy;
        },
        [](unsigned char *wave) {
            ++fake.freed;
            std::free(wave);
        },
    };
}

class AquesTalkEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears what the test before left in the global record.
        fake = FakeAquesTalk();
        // Well above the 1010 bytes that stay silent, so an utterance plays unless a test chooses
        // a smaller sound.
        fake.wave = waveImageOfSize(4000);
        folder.addResource("aqdic.bin", "system dictionary");
        folder.addResource("aq_user.dic", "user dictionary");
        folder.addResource("f1.phont", "voice f1");
        folder.addResource("m1.phont", "voice m1");
        // Two near misses: one has the extension in capitals, the other has it in the middle of
        // the name. Neither may be loaded as a voice.
        folder.addResource("voice.PHONT", "not a phont");
        folder.addResource("f2.phont.txt", "not a phont either");
    }
    // The constructor already reads the dictionaries and voices and creates the converter, so
    // resources must be in the folder before this is called.
    std::shared_ptr<SpeechAquesTalk> makeEngine()
    {
        return std::make_shared<SpeechAquesTalk>(folder.bundle(), env.services(), fakeFunctions());
    }

    SpeechBundleFolder folder;
    EngineServices env;
};

} // namespace

TEST_F(AquesTalkEngineTest, SetsUpOnceOnTheDictionariesAndLoadsOnlyPhontFiles)
{
    {
        auto engine = makeEngine();
        EXPECT_TRUE(engine->hasConverter());
        // Counted before anything is spoken: the converter is created with the engine and not by
        // the first utterance. The same count after two utterances in different voices shows that
        // it is kept.
        EXPECT_EQ(fake.createCalls, 1);
        EXPECT_EQ(fake.systemDictionary, "system dictionary");
        EXPECT_EQ(fake.userDictionary, "user dictionary");
        std::vector<QString> names;
        for (const auto &[name, bytes] : engine->phonts())
            names.push_back(name);
        EXPECT_EQ(names, (std::vector<QString> { "f1", "m1" }));
        EXPECT_EQ(engine->phonts().at("f1"), "voice f1");
        engine->speech("一", "f1", false);
        engine->speech("二", "m1", false);
        EXPECT_EQ(fake.createCalls, 1);
    }
    // The block above ends the engine's life, so the release made by its destructor can be counted
    // here.
    EXPECT_EQ(fake.releaseCalls, 1);
}

// A replay's null backend, which nobody hears: nothing is converted, synthesised, played or
// waited for.
TEST_F(AquesTalkEngineTest, UnheardBackendRendersNothing)
{
    EngineServices unheard(makeUnheardSoundPlayerFactory());
    auto engine = std::make_shared<SpeechAquesTalk>(folder.bundle(), unheard.services(), fakeFunctions());
    const auto before = unheard.test.clock->nowSeconds();
    engine->speech("テスト", "f1", false);
    EXPECT_TRUE(fake.convertedTexts.empty());
    EXPECT_TRUE(fake.synthesizedKoe.empty());
    EXPECT_TRUE(unheard.started.starts().empty());
    // Time here moves only when something sleeps on the clock, so an unchanged reading means the
    // engine did not wait.
    EXPECT_EQ(unheard.test.clock->nowSeconds(), before);
}

TEST_F(AquesTalkEngineTest, VoiceWithoutPhontSynthesisesWithNullPhont)
{
    auto engine = makeEngine();
    engine->speech("テスト", "f1", false);
    engine->speech("テスト", "Kyoko", false);
    engine->speech("テスト", "", false);
    // There is a voice.PHONT in the folder, so this name would find a voice if the extension were
    // matched without regard to case.
    engine->speech("テスト", "voice", false);
    ASSERT_EQ(fake.phonts.size(), 4u);
    ASSERT_NE(fake.phonts[0], nullptr);
    // The pointer leads into bytes the engine holds, which is valid while the engine lives. Eight
    // is the length of the expected text.
    EXPECT_EQ(QByteArray(static_cast<const char *>(fake.phonts[0]), 8), "voice f1");
    EXPECT_EQ(fake.phonts[1], nullptr);
    EXPECT_EQ(fake.phonts[2], nullptr);
    EXPECT_EQ(fake.phonts[3], nullptr);
    // A missing voice does not silence the utterance: all four are played.
    EXPECT_EQ(env.started.starts().size(), 4u);
}

TEST_F(AquesTalkEngineTest, SpeedIsTheFactorTimesHundredTruncated)
{
    struct Case {
        double factor;
        int speed;
    };
    // The fraction is cut off, not rounded: 1.257 gives 125.7 and so 125, and 0.999 gives 99.9 and
    // so 99.
    const Case cases[] = { { 1.0, 100 }, { 1.257, 125 }, { 0.999, 99 }, { 0.5, 50 }, { 2.0, 200 } };
    auto engine = makeEngine();
    for (const Case &c : cases) {
        // The engine is built once, before the loop, so the speed must be read from the settings
        // for each utterance.
        env.defaults().setDouble(c.factor, PrefKeyAquesTalkVoiceSpeed);
        engine->speech("はやさ", "f1", false);
        ASSERT_FALSE(fake.speeds.empty());
        EXPECT_EQ(fake.speeds.back(), c.speed) << c.factor;
    }
    // Converting a float that does not fit into an int is undefined in C++. speedFor therefore
    // gives 0 for NaN and the nearest int limit for values beyond the range.
    EXPECT_EQ(SpeechAquesTalk::speedFor(std::nanf("")), 0);
    EXPECT_EQ(SpeechAquesTalk::speedFor(1e30f), std::numeric_limits<int>::max());
    EXPECT_EQ(SpeechAquesTalk::speedFor(-1e30f), std::numeric_limits<int>::min());
}

TEST_F(AquesTalkEngineTest, OnlyASynthesisLongerThan1010BytesPlays)
{
    struct Case {
        int size;
        bool plays;
    };
    // 1010 and 1011 are the two sides of the limit: a sound of exactly 1010 bytes is still
    // dropped.
    const Case cases[] = { { 1010, false }, { 1011, true }, { 45, false }, { 20000, true } };
    auto engine = makeEngine();
    std::size_t expectedStarts = 0;
    for (const Case &c : cases) {
        fake.wave = waveImageOfSize(c.size);
        const int freedBefore = fake.freed;
        engine->speech("おと", "f1", false);
        expectedStarts += c.plays ? 1 : 0;
        EXPECT_EQ(env.started.starts().size(), expectedStarts) << c.size;
        // Holds for the sounds that are too short to play as well: the engine has to free what it
        // was given on both paths.
        EXPECT_EQ(fake.freed, freedBefore + 1) << "the synthesised sound is freed once";
    }
    fake.returnNull = true;
    engine->speech("おと", "f1", false);
    EXPECT_EQ(env.started.starts().size(), expectedStarts);
}

TEST_F(AquesTalkEngineTest, ConverterIsOfferedTheFixedBufferAndItsFailureSilences)
{
    auto engine = makeEngine();
    // Far longer than the 8192-byte buffer, yet it must reach the converter whole: the buffer
    // limits the reading that comes out, not the text that goes in.
    const QString longText = QString(6000, QChar(0x6F22)); // 18000 bytes of UTF-8
    engine->speech(longText, "f1", false);
    ASSERT_EQ(fake.bufferSizes.size(), 1u);
    EXPECT_EQ(fake.bufferSizes[0], 8192);
    EXPECT_EQ(fake.convertedTexts[0], longText.toUtf8());

    fake.koe = QByteArray(9000, 'a');
    engine->speech("長い読み", "f1", false);
    // This reading would fit, so the status of 105 alone has to stop the utterance before
    // synthesis.
    fake.koe = "ok";
    fake.convertStatus = 105;
    engine->speech("失敗", "f1", false);
    EXPECT_EQ(fake.bufferSizes, (std::vector<int> { 8192, 8192, 8192 }));
    EXPECT_EQ(fake.synthesizedKoe.size(), 1u) << "only the first conversion succeeded";
}

TEST_F(AquesTalkEngineTest, VolumeIsTheProductOfBothSettings)
{
    env.defaults().setDouble(0.5, PrefKeyOutputVolume);
    env.defaults().setDouble(0.5, PrefKeyAquesTalkVoiceVolume);
    auto engine = makeEngine();
    engine->speech("おんりょう", "f1", true);
    ASSERT_EQ(env.started.starts().size(), 1u);
    // 0.5 × 0.5 = 0.25. If either setting were left out, the volume would be 0.5.
    EXPECT_DOUBLE_EQ(env.started.starts()[0].volume, 0.25);
}

TEST_F(AquesTalkEngineTest, NothingToSayOrNoConverterPlaysNothing)
{
    auto engine = makeEngine();
    engine->speech("", "f1", false);
    EXPECT_TRUE(fake.convertedTexts.empty());

    // Has the system dictionary but no aq_user.dic. One of the two is not enough for a converter,
    // and without a converter even ordinary text is dropped before conversion.
    SpeechBundleFolder bare;
    bare.addResource("aqdic.bin", "system dictionary only");
    auto withoutUserDictionary = std::make_shared<SpeechAquesTalk>(bare.bundle(), env.services(), fakeFunctions());
    EXPECT_FALSE(withoutUserDictionary->hasConverter());
    withoutUserDictionary->speech("こんにちは", "f1", false);
    EXPECT_TRUE(fake.convertedTexts.empty());
    EXPECT_TRUE(env.started.starts().empty());
}

namespace {

class AppleEngineTest : public ::testing::Test {
protected:
    AppleEngineTest()
        : command("VARNHOLD_SAY_COMMAND", fakeSayPath().toUtf8())
        , log("VARNHOLD_FAKE_SAY_LOG", QDir(folder.root()).filePath("say.log").toUtf8())
    {
    }
    // One entry per run of the command: the folder it ran in, then its arguments. A run that never
    // happened leaves no entry.
    std::vector<QStringList> runs() const { return readFakeSayLog(QDir(folder.root()).filePath("say.log")); }
    bool soundFileLeft() const { return QFile::exists(QDir(folder.cacheFolder()).filePath("appleVoice.aiff")); }

    // Must stay ahead of the environment members: members are initialised in the order they are
    // declared, and the log's path is taken from this folder.
    SpeechBundleFolder folder;
    EngineServices env;
    ScopedEnvironment command;
    ScopedEnvironment log;
};

} // namespace

TEST_F(AppleEngineTest, RunsTheCommandInTheUsersCacheFolderWithTheTextAfterTheOptions)
{
    env.defaults().setInteger(180, PrefKeyAppleVoiceSpeed);
    env.defaults().setDouble(0.5, PrefKeyOutputVolume);
    // Set so that a mix-up would show: this setting belongs to the other engine, and the volume
    // below must stay 0.5 and not become 0.25.
    env.defaults().setDouble(0.5, PrefKeyAquesTalkVoiceVolume);
    auto engine = std::make_shared<SpeechAppleVoice>(folder.bundle(), env.services());

    const QString utterances[] = {
        "こんにちは 世界",
        "\"quoted\" 'single' $(touch pwned) `id` ; rm -rf / | cat && echo",
        "text\nwith newline",
    };
    for (const QString &utterance : utterances) {
        engine->speech(utterance, "Kyoko", false);
        // Checked after each utterance, since they all use the same file name and a leftover could
        // be taken for the next one's sound.
        EXPECT_FALSE(soundFileLeft());
    }
    const auto recorded = runs();
    ASSERT_EQ(recorded.size(), 3u);
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        // The folder is compared by its canonical path, because the same folder may be reached
        // through symbolic links.
        EXPECT_EQ(QDir(recorded[i][0]).canonicalPath(), QDir(folder.cacheFolder()).canonicalPath());
        EXPECT_EQ(recorded[i].mid(1),
                  (QStringList { "-v", "Kyoko", "-r", "180", "-o", "appleVoice.aiff", "--", utterances[i] }));
    }
    // A shell would have run the $(touch pwned) in the second utterance and left this file in the
    // command's folder.
    EXPECT_FALSE(QFile::exists(QDir(folder.cacheFolder()).filePath("pwned")));
    ASSERT_EQ(env.started.starts().size(), 3u);
    EXPECT_DOUBLE_EQ(env.started.starts()[0].volume, 0.5);
    EXPECT_NEAR(env.started.starts()[0].seconds, 0.3, 0.01);
}

TEST_F(AppleEngineTest, ABundleInAFolderNobodyMayWriteStillSpeaks)
{
    // As installed for the whole system: the bundle's folders are read-only, and the cache
    // folder does not exist yet. (Tests may run as root, who could write there anyway: the
    // command's recorded folder says where the file went.)
    const QString plugins = QDir(folder.root()).filePath("plugins");
    const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    for (const QString &path : { folder.root(), plugins })
        ASSERT_TRUE(QFile::setPermissions(path, readOnly));
    // Makes sure the engine itself creates the folder, so the permissions checked below are the
    // ones it chose.
    ASSERT_FALSE(QFileInfo::exists(folder.cacheFolder()));

    auto engine = std::make_shared<SpeechAppleVoice>(folder.bundle(), env.services());
    engine->speech("読み上げ", "Kyoko", false);

    const auto recorded = runs();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(QDir(recorded[0][0]).canonicalPath(), QDir(folder.cacheFolder()).canonicalPath());
    EXPECT_EQ(env.started.starts().size(), 1u);
    const QFileDevice::Permissions made = QFileInfo(folder.cacheFolder()).permissions();
    EXPECT_TRUE(made.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // In Qt's permission flags the digits 0x0070 are the group's and 0x0007 everybody else's, so
    // the mask covers all access by others than the owner.
    EXPECT_EQ(made & 0x0077, 0) << "the cache folder is the user's alone";
    EXPECT_FALSE(soundFileLeft());
    EXPECT_EQ(QDir(folder.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList { "cache", "plugins", "say.log" }));
    // The bundle's parent folder still holds just the bundle, so no sound file or cache was put
    // beside it.
    EXPECT_EQ(QDir(plugins).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { "Speech.plugin" });

    const auto writable = readOnly | QFileDevice::WriteOwner;
    // Gives write access back, without which the contents of these folders could not be removed
    // afterwards.
    for (const QString &path : { folder.root(), plugins })
        QFile::setPermissions(path, writable);
}

TEST_F(AppleEngineTest, UnheardBackendRunsNothing)
{
    EngineServices unheard(makeUnheardSoundPlayerFactory());
    auto engine = std::make_shared<SpeechAppleVoice>(folder.bundle(), unheard.services());
    engine->speech("こんにちは", "Kyoko", false);
    EXPECT_TRUE(runs().empty());
    EXPECT_TRUE(unheard.started.starts().empty());
    // Not even the cache folder is made, so the engine turns back before it prepares a run.
    EXPECT_FALSE(QFileInfo::exists(folder.cacheFolder()));
}

TEST_F(AppleEngineTest, UtteranceLookingLikeAnOptionStaysText)
{
    auto engine = std::make_shared<SpeechAppleVoice>(folder.bundle(), env.services());
    const QString target = QDir(folder.root()).filePath("chosen.aiff");
    // The first two would make the command write to the target path if it took them for options,
    // and the last is the end-of-options mark itself.
    const QString utterances[] = { "-o" + target, "--output-file=" + target, "-f", "--" };
    for (const QString &utterance : utterances)
        engine->speech(utterance, "Kyoko", false);
    const auto recorded = runs();
    ASSERT_EQ(recorded.size(), 4u);
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        // The folder, three options with their values, the -- and the text make 1 + 6 + 1 + 1 = 9
        // entries, so the mark is at index 7.
        ASSERT_EQ(recorded[i].size(), 9) << i;
        EXPECT_EQ(recorded[i][7], "--");
        // Text that begins with a dash gets a space in front as well as the -- before it, so it
        // does not look like an option even by itself.
        EXPECT_EQ(recorded[i].last(), " " + utterances[i]);
    }
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(soundFileLeft());
    EXPECT_EQ(env.started.starts().size(), 4u);
}

TEST_F(AppleEngineTest, TemporaryFileIsGoneWhetherOrNotItPlays)
{
    auto engine = std::make_shared<SpeechAppleVoice>(folder.bundle(), env.services());
    // An unreadable file, no file and a proper sound. The command runs all three times, but just
    // the last gives something to play, hence three runs and one start below.
    for (const char *mode : { "garbage", "none", "tone" }) {
        ScopedEnvironment output("VARNHOLD_FAKE_SAY_OUTPUT", mode);
        engine->speech("ファイル", "Kyoko", false);
        EXPECT_FALSE(soundFileLeft()) << mode;
    }
    EXPECT_EQ(env.started.starts().size(), 1u);
    EXPECT_EQ(runs().size(), 3u);
}

TEST_F(AppleEngineTest, EmptyUtteranceRunsNothing)
{
    auto engine = std::make_shared<SpeechAppleVoice>(folder.bundle(), env.services());
    engine->speech("", "Kyoko", false);
    EXPECT_TRUE(runs().empty());
    EXPECT_TRUE(env.started.starts().empty());
}

namespace {

// Sounds that start and then never say they have ended, as a device that swallows the
// stream would.
class NeverFinishingSounds final : public SoundPlayerFactory {
public:
    class Sound final : public SoundPlayer {
    public:
        Sound(std::shared_ptr<const SoundData> data, StartObserver onStart)
            : SoundPlayer(std::move(data), std::move(onStart))
        {
        }
        bool play() override
        {
            // Reports the start as a working sound would, so the engine goes on to wait for an end
            // that does not come.
            notifyStarted();
            return true;
        }
        void stop() override { ++stops; }
        // Stays true even after stop(), so the engine cannot learn from the sound that it is over
        // and has to rely on its own limit.
        bool isPlaying() const override { return true; }
        int stops = 0;
    };
    // Keeps the newest sound alive after the engine lets go of it, so a test can still count its
    // stops.
    std::shared_ptr<Sound> last;

protected:
    std::shared_ptr<SoundPlayer> makeSound(std::shared_ptr<const SoundData> data) override
    {
        // Passes on the factory's own start observer, through which the services record starts.
        last = std::make_shared<Sound>(std::move(data), onStart);
        return last;
    }
};

} // namespace

// Virtual time that the user sets back by an hour during the first poll of a wait.
class ClockSetBack final : public Clock {
public:
    std::int64_t nowNanos() const override { return m_time->nowNanos(); }
    void sleep(double seconds) override
    {
        // The first sleep moves the time back and does not advance it; later ones advance it as
        // asked. The count goes up in both cases, so it gives the number of polls whatever the
        // clock reads.
        if (++sleeps == 1)
            m_time->setNow(m_time->nowNanos() - 3600 * kNanosPerSecond);
        else
            m_time->advance(seconds);
    }
    std::shared_ptr<ScheduledCall> callAt(std::int64_t atNanos, std::function<void()> fn) override
    {
        return m_time->callAt(atNanos, std::move(fn));
    }
    std::shared_ptr<Executor> makeSerialExecutor(const QString &label) override
    {
        return m_time->makeSerialExecutor(label);
    }
    std::shared_ptr<Executor> makeConcurrentExecutor(const QString &label) override
    {
        return m_time->makeConcurrentExecutor(label);
    }
    int sleeps = 0;

private:
    std::shared_ptr<ManualClock> m_time = std::make_shared<ManualClock>();
};

TEST_F(AppleEngineTest, WaitEndsThoughTheTimeIsSetBack)
{
    ScopedEnvironment seconds("VARNHOLD_FAKE_SAY_SECONDS", "1.5");
    auto silent = std::make_shared<NeverFinishingSounds>();
    EngineServices never(silent);
    auto clock = std::make_shared<ClockSetBack>();
    PluginServices services = never.services();
    // Replaces just the clock of the copied services, so the engine sleeps on the one that jumps.
    services.clock = clock;
    auto engine = std::make_shared<SpeechAppleVoice>(folder.bundle(), services);
    engine->speech("おわらない", "Kyoko", false);
    // The wait has to be counted in polls. With an end time worked out from the clock, the jump
    // back would add 3600 s, or 36000 more polls of 0.1 s.
    EXPECT_EQ(clock->sleeps, 35) << "(1.5 s + 2 s) / 0.1 s, not an hour more";
    ASSERT_TRUE(silent->last);
    EXPECT_EQ(silent->last->stops, 1);
}

TEST_F(AppleEngineTest, WaitIsBoundedByTheSoundsLengthPlusTwoSeconds)
{
    ScopedEnvironment seconds("VARNHOLD_FAKE_SAY_SECONDS", "1.5");
    auto silent = std::make_shared<NeverFinishingSounds>();
    EngineServices never(silent);
    auto engine = std::make_shared<SpeechAppleVoice>(folder.bundle(), never.services());
    const auto before = never.test.clock->nowSeconds();
    ::testing::internal::CaptureStderr();
    engine->speech("おわらない", "Kyoko", false);
    const std::string said = ::testing::internal::GetCapturedStderr();
    const double waited = never.test.clock->nowSeconds() - before;
    EXPECT_NE(said.find("did not report its end"), std::string::npos) << said;
    EXPECT_GE(waited, 3.5);
    // The limit is 1.5 s + 2 s = 3.5 s; the margin above it leaves room for one more poll of 0.1 s
    // and for rounding.
    EXPECT_LE(waited, 3.65);
    ASSERT_TRUE(silent->last);
    // The engine stops the sound itself when it gives up, and does so once.
    EXPECT_EQ(silent->last->stops, 1);

    // Playback that cannot start ends the call at once.
    ScopedEnvironment server("PULSE_SERVER", ("unix:" + QDir(folder.root()).filePath("nobody")).toUtf8());
    // Created after PULSE_SERVER points to a socket that nobody serves, so playback fails to
    // start.
    EngineServices unreachable(makePulseSoundPlayerFactory());
    auto second = std::make_shared<SpeechAppleVoice>(folder.bundle(), unreachable.services());
    const auto start = unreachable.test.clock->nowSeconds();
    second->speech("きこえない", "Kyoko", false);
    // The clock is virtual and has not moved: a sound that did not start is not waited for, though
    // it is 1.5 s long.
    EXPECT_EQ(unreachable.test.clock->nowSeconds(), start);
    EXPECT_TRUE(unreachable.started.starts().empty());
}
