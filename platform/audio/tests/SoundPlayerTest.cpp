/*
 * Tests decoding, lookup by name and playback from start to completion. The null backend covers
 * what needs no audio: clamped volume, reported starts, folder order and the shared cache of named
 * sounds. The PulseAudio tests play on a test server while both of its sinks are recorded, and
 * judge by the recorded peaks where a sound went and how loud it was. Tones of different lengths
 * serve as markers, since a sound's duration shows which file it came from. CompletionRecorder
 * carries completions from the playback thread back to the test.
 */
#include "PulseAudioFixture.h"
#include "ScopedEnvironment.h"
#include "ToneFile.h"
#include <varnhold/audio/SoundPlayerFactory.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/time.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>

using namespace varnhold;
using namespace std::chrono_literals;
using varnhold::testkit::PulseAudioServer;
using varnhold::testkit::SinkRecording;
using varnhold::testkit::Tone;
using varnhold::testkit::toneBytes;

namespace {

// The delegate used throughout. Calls may arrive on another thread, so they are stored under a
// mutex and the waiting test is woken through the condition variable.
class CompletionRecorder final : public SoundPlayerDelegate {
public:
    void didFinishPlaying(SoundPlayer &sound, bool finished) override
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({ &sound, finished, std::this_thread::get_id() });
        m_changed.notify_all();
    }
    struct Call {
        // Kept for comparing addresses; the sound may be gone by the time the test looks at the
        // call.
        SoundPlayer *sound;
        bool finished;
        std::thread::id thread;
    };
    // Returns the first call without removing it, so a repeated wait gives the same one. The
    // predicate is tested before sleeping, so a call that came earlier is found even with a
    // timeout of zero.
    std::optional<Call> waitForCall(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, timeout, [&] { return !m_calls.empty(); }))
            return std::nullopt;
        return m_calls.front();
    }
    std::size_t count()
    {
        std::lock_guard lock(m_mutex);
        return m_calls.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Call> m_calls;
};

// One start as the observer was told of it, without the sound's name.
struct StartRecord {
    std::optional<QString> device;
    double volume;
    double seconds;
};

} // namespace

TEST(SoundData, DecodesEveryFormatTheEnginesAndSoundsUse)
{
    struct Case {
        const char *name;
        int format;
    };
    const Case cases[] = {
        { "WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16 },       { "AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 },
        { "FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },     { "Ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS },
        { "WAV 8-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Tone tone;
        tone.format = c.format;
        tone.seconds = 0.25;
        tone.channels = 2;
        const auto data = SoundData::decode(toneBytes(tone));
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(data->channels, 2);
        EXPECT_EQ(data->sampleRate, 22050);
        // The tolerance of 0.01 s is about 220 frames at 22050 Hz, which leaves room for formats
        // that do not keep the exact length.
        EXPECT_NEAR(data->duration(), 0.25, 0.01);
        float top = 0;
        for (float s : data->samples)
            top = std::max(top, std::fabs(s));
        // The peak shows that samples are scaled to the range -1 to 1 whatever the format, 8-bit
        // included. The margin allows for lossy and coarse encodings.
        EXPECT_NEAR(top, 0.5, 0.05);
    }
}

TEST(SoundData, RefusesWhatIsNotASound)
{
    QByteArray truncated = toneBytes(Tone {});
    truncated.truncate(30);
    // A tone of zero seconds gives a header with no frames after it. decode() needs at least one
    // frame, so a header that opens is not enough.
    QByteArray headerOnly = toneBytes(Tone { SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.0 });
    const QByteArray cases[]
        = { QByteArray(), QByteArray("not a sound at all"), QByteArray(5000, '\0'), truncated, headerOnly };
    for (const QByteArray &bytes : cases)
        EXPECT_FALSE(SoundData::decode(bytes).has_value()) << bytes.size() << " bytes";
}

TEST(NullSoundPlayer, FinishesAtOnceAndReportsTheStart)
{
    auto factory = makeNullSoundPlayerFactory();
    std::vector<StartRecord> starts;
    factory->onStart
        = [&](const std::optional<QString> &device, double volume, double seconds, const std::optional<QString> &) {
              starts.push_back({ device, volume, seconds });
          };
    Tone tone;
    tone.seconds = 1.5;
    auto sound = factory->soundWithData(toneBytes(tone));
    ASSERT_TRUE(sound);
    auto delegate = std::make_shared<CompletionRecorder>();
    sound->setDelegate(delegate);
    sound->setPlaybackDeviceIdentifier(QStringLiteral("some-sink"));
    sound->setVolume(1.7);
    EXPECT_TRUE(sound->play());
    // Counted straight after play() without waiting: the null backend has to call the delegate
    // before play() returns.
    ASSERT_EQ(delegate->count(), 1u);
    const auto call = delegate->waitForCall(0ms);
    EXPECT_EQ(call->sound, sound.get());
    EXPECT_TRUE(call->finished);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].device, QStringLiteral("some-sink"));
    // The volume of 1.7 set above is clamped to 1.0, and the observer sees the clamped value.
    EXPECT_DOUBLE_EQ(starts[0].volume, 1.0);
    EXPECT_NEAR(starts[0].seconds, 1.5, 0.001);

    EXPECT_FALSE(factory->soundWithData(QByteArray("garbage")));
}

TEST(SoundNamed, FindsByNameInFolderOrder)
{
    QTemporaryDir dir;
    const QString user = dir.filePath("user");
    const QString system = dir.filePath("system");
    QDir().mkpath(user);
    QDir().mkpath(system);
    // Both folders get a "bell", 0.1 s long in the first and 0.3 s in the second, so the duration
    // found below tells which one was chosen.
    Tone shortTone;
    shortTone.seconds = 0.1;
    Tone longTone;
    longTone.seconds = 0.3;
    longTone.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    ASSERT_TRUE(varnhold::testkit::writeTone(user + "/bell.wav", shortTone));
    ASSERT_TRUE(varnhold::testkit::writeTone(system + "/bell.oga", longTone));
    ASSERT_TRUE(varnhold::testkit::writeTone(system + "/message-new-instant.oga", longTone));
    {
        QFile broken(user + "/broken.wav");
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        // This file is listed and its name matches, but it does not decode. The lookup then goes
        // on to other matches, and there are none.
        broken.write("RIFF....WAVE");
    }
    auto factory = makeNullSoundPlayerFactory();
    factory->setSoundFolders({ user, system });

    auto bell = factory->soundNamed("bell");
    ASSERT_TRUE(bell);
    EXPECT_NEAR(bell->duration(), 0.1, 0.01);
    auto message = factory->soundNamed("message-new-instant");
    ASSERT_TRUE(message);
    EXPECT_NEAR(message->duration(), 0.3, 0.01);
    // A file's extension is stripped before comparing, so "bell.oga" is compared with "bell" and
    // does not match.
    EXPECT_FALSE(factory->soundNamed("bell.oga"));
    EXPECT_FALSE(factory->soundNamed("broken"));
    EXPECT_FALSE(factory->soundNamed("missing"));
    // Names with a slash are refused before any folder is looked at, though this path would lead
    // to an existing file.
    EXPECT_FALSE(factory->soundNamed("../system/bell"));
    EXPECT_FALSE(factory->soundNamed(""));
}

// Named sounds are kept once decoded and folders once listed, shared by every factory: what
// is kept must follow the files. Modification times are set an hour back so that what was
// found is kept; every change below moves the file's or the folder's stamp.
TEST(SoundNamed, KeptSoundsFollowTheirFiles)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("sounds");
    QDir().mkpath(folder);
    // Writes a tone and sets its access and modification times an hour back. The cache keeps
    // nothing modified within the last two seconds, so a fresh file would be decoded each time and
    // the test would not exercise the cache.
    const auto writeAged = [](const QString &path, double seconds, int format) {
        Tone tone;
        tone.seconds = seconds;
        tone.format = format;
        const bool written = varnhold::testkit::writeTone(path, tone);
        const timeval hourAgo[2] = { { time(nullptr) - 3600, 0 }, { time(nullptr) - 3600, 0 } };
        return written && ::utimes(QFile::encodeName(path).constData(), hourAgo) == 0;
    };
    // Has to run after files are created, since creating one sets the folder's modification time
    // to now.
    const auto ageFolder = [&] {
        const timeval hourAgo[2] = { { time(nullptr) - 3600, 0 }, { time(nullptr) - 3600, 0 } };
        return ::utimes(QFile::encodeName(folder).constData(), hourAgo) == 0;
    };
    const int wav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    ASSERT_TRUE(writeAged(folder + "/bell.wav", 0.1, wav));
    ASSERT_TRUE(ageFolder());
    auto first = makeNullSoundPlayerFactory();
    auto second = makeNullSoundPlayerFactory();
    first->setSoundFolders({ folder });
    second->setSoundFolders({ folder });
    // A sound that was not found gives -1, which fails the comparison with a readable number
    // instead of dereferencing null.
    const auto seconds = [](const std::shared_ptr<SoundPlayer> &sound) { return sound ? sound->duration() : -1.0; };

    EXPECT_NEAR(seconds(first->soundNamed("bell")), 0.1, 0.01);
    // The other factory asks for the same file, so this goes through the cache entry left by the
    // first.
    EXPECT_NEAR(seconds(second->soundNamed("bell")), 0.1, 0.01);
    {
        // Every sound of a kept file plays the same decoded samples, not a copy of them.
        const auto one = first->soundNamed("bell");
        const auto other = second->soundNamed("bell");
        ASSERT_TRUE(one && other);
        // Equal addresses prove sharing; equal contents would also fit two separate decodes.
        EXPECT_EQ(one->data().samples.data(), other->data().samples.data());
    }
    // Rewritten in place, even with the old modification time put back.
    ASSERT_TRUE(writeAged(folder + "/bell.wav", 0.3, wav));
    // The modification time may match the old one, but the size and the change time do not, and
    // utimes cannot set the latter back.
    EXPECT_NEAR(seconds(first->soundNamed("bell")), 0.3, 0.01);
    // A file added to a listed folder, and one taken away.
    ASSERT_TRUE(ageFolder());
    // Creating the file moves the folder's modification time, so the kept listing no longer
    // matches and the folder is read again.
    ASSERT_TRUE(writeAged(folder + "/chime.oga", 0.2, SF_FORMAT_OGG | SF_FORMAT_VORBIS));
    EXPECT_NEAR(seconds(second->soundNamed("chime")), 0.2, 0.01);
    ASSERT_TRUE(ageFolder());
    ASSERT_TRUE(QFile::remove(folder + "/bell.wav"));
    // The decoded bell may still be in the cache, but the lookup starts from the folder's listing,
    // where the name is now missing.
    EXPECT_FALSE(first->soundNamed("bell"));
    // Replaced by another file under the same name, and by something that is no sound.
    ASSERT_TRUE(writeAged(dir.filePath("other.oga"), 0.4, SF_FORMAT_OGG | SF_FORMAT_VORBIS));
    // The rename puts another inode under the old name, so the stamp differs even where times
    // happen to agree.
    ASSERT_EQ(std::rename(QFile::encodeName(dir.filePath("other.oga")).constData(),
                          QFile::encodeName(folder + "/chime.oga").constData()),
              0);
    EXPECT_NEAR(seconds(first->soundNamed("chime")), 0.4, 0.01);
    {
        // Truncating keeps the inode, but the size and times change. The sound decoded before must
        // not be returned in place of the unreadable file.
        QFile broken(folder + "/chime.oga");
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("OggS but not a sound");
    }
    EXPECT_FALSE(second->soundNamed("chime"));
}

TEST(SoundNamed, NamesAreFileNamesWithoutTheLastExtensionSystemSoundsFirst)
{
    // The last dot splits the name unless it comes first. In "alpha.tar.gz" it is at index 9,
    // leaving "alpha.tar"; in ".hidden" it is at 0, so the whole name stays.
    const std::pair<const char *, const char *> cases[] = {
        { "bell.oga", "bell" },   { "alpha.tar.gz", "alpha.tar" }, { "plain", "plain" },
        { ".hidden", ".hidden" }, { ".hidden.wav", ".hidden" },    { "trailing.", "trailing" },
    };
    for (const auto &[file, name] : cases)
        EXPECT_EQ(soundNameOfFile(QString::fromLatin1(file)), QString::fromLatin1(name)) << file;

    // An absolute path is used as it is; an empty or relative one would fall back to .local/share
    // in the home folder.
    const varnhold::testkit::ScopedEnvironment data("XDG_DATA_HOME", QByteArray("/tmp/profile-data"));
    EXPECT_EQ(SoundPlayerFactory::defaultSoundFolders(),
              QStringList({ "/usr/share/sounds/freedesktop/stereo", "/tmp/profile-data/sounds" }));

    QTemporaryDir dir;
    Tone tone;
    ASSERT_TRUE(varnhold::testkit::writeTone(dir.filePath("chime.v2.wav"), tone));
    auto factory = makeNullSoundPlayerFactory();
    factory->setSoundFolders({ dir.path() });
    std::optional<QString> told;
    factory->onStart
        = [&](const std::optional<QString> &, double, double, const std::optional<QString> &name) { told = name; };
    auto sound = factory->soundNamed("chime.v2");
    ASSERT_TRUE(sound);
    // Only one extension is removed, so "chime.v2.wav" answers to "chime.v2" and not to "chime".
    EXPECT_FALSE(factory->soundNamed("chime"));
    EXPECT_TRUE(sound->play());
    EXPECT_EQ(told, QStringLiteral("chime.v2"));
    auto fromData = factory->soundWithData(toneBytes(tone));
    EXPECT_TRUE(fromData->play());
    // A sound made from bytes has no name. The observer is told so, which overwrites the name left
    // by the previous start.
    EXPECT_EQ(told, std::nullopt);
}

TEST(PulseSoundPlayer, CannotStartWithoutServer)
{
    QTemporaryDir dir;
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", ("unix:" + dir.filePath("nobody-listens")).toUtf8());
    auto factory = makePulseSoundPlayerFactory();
    int starts = 0;
    factory->onStart
        = [&](const std::optional<QString> &, double, double, const std::optional<QString> &) { ++starts; };
    // Making the sound succeeds without a server, because the player asks for a ready context no
    // earlier than play().
    auto sound = factory->soundWithData(toneBytes(Tone {}));
    ASSERT_TRUE(sound);
    auto delegate = std::make_shared<CompletionRecorder>();
    sound->setDelegate(delegate);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(sound->play());
    // An unreachable server must fail quickly and not use up a long wait on the caller's thread.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_EQ(starts, 0);
    // The false return is the whole report: a sound that did not start has neither a start nor a
    // finish.
    EXPECT_EQ(delegate->count(), 0u);
    if (saved.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", saved);
}

class PulseSoundPlayerTest : public varnhold::testkit::PulseAudioFixture {
protected:
    // The highest sample level recorded on each sink during one playback.
    struct Heard {
        double speakers;
        double headphones;
    };
    // Plays `sound` to its end while both sinks are recorded.
    Heard playAndListen(const std::shared_ptr<SoundPlayer> &sound, CompletionRecorder &delegate, bool &finished)
    {
        // Both recordings start before play(), so the beginning of the sound is not missed and a
        // sound on the wrong sink is noticed.
        auto speakers = server().record(PulseAudioServer::kSpeakers);
        auto headphones = server().record(PulseAudioServer::kHeadphones);
        EXPECT_TRUE(speakers->ok() && headphones->ok());
        EXPECT_TRUE(sound->play());
        // Null sinks hold about two seconds of sound before a drain completes.
        const auto call = delegate.waitForCall(std::chrono::milliseconds(int(sound->duration() * 1000) + 4000));
        // Stays false when the wait times out. For a 0.3 s sound the wait lasts up to 4300 ms.
        finished = call && call->finished;
        EXPECT_TRUE(call.has_value()) << "no completion";
        if (call) {
            // Completion has to come from a thread other than the one that called play(), which is
            // blocked in the wait above.
            EXPECT_NE(call->thread, std::this_thread::get_id());
        }
        // Gives the recorders a moment to take in the last of the sound before they are stopped.
        std::this_thread::sleep_for(100ms);
        return { SinkRecording::peak(speakers->stop()), SinkRecording::peak(headphones->stop()) };
    }
};

TEST_F(PulseSoundPlayerTest, PlaysOnTheChosenSinkOnly)
{
    auto factory = makePulseSoundPlayerFactory();
    Tone tone;
    tone.seconds = 0.3;
    tone.amplitude = 0.8;
    auto sound = factory->soundWithData(toneBytes(tone));
    ASSERT_TRUE(sound);
    auto delegate = std::make_shared<CompletionRecorder>();
    sound->setDelegate(delegate);
    sound->setPlaybackDeviceIdentifier(QString::fromLatin1(PulseAudioServer::kHeadphones));
    sound->setVolume(0.5);
    bool finished = false;
    const auto before = std::chrono::steady_clock::now();
    const Heard heard = playAndListen(sound, *delegate, finished);
    // A 0.3 s tone cannot finish much sooner if it is really played out; an early completion would
    // mean the drain was not waited for.
    EXPECT_GE(std::chrono::steady_clock::now() - before, 250ms);
    EXPECT_TRUE(finished);
    // An amplitude of 0.8 at volume 0.5 gives a peak of 0.4.
    EXPECT_NEAR(heard.headphones, 0.4, 0.05);
    EXPECT_LT(heard.speakers, 0.001);
}

TEST_F(PulseSoundPlayerTest, MissingOrNoDevicePlaysOnTheDefaultSink)
{
    auto factory = makePulseSoundPlayerFactory();
    // No device and an unknown device must behave alike: the player drops an identifier that
    // matches no sink and connects to the default one.
    const std::optional<QString> devices[] = { std::nullopt, QStringLiteral("unplugged-device") };
    for (const auto &device : devices) {
        SCOPED_TRACE(device.value_or("none").toStdString());
        Tone tone;
        tone.seconds = 0.2;
        auto sound = factory->soundWithData(toneBytes(tone));
        auto delegate = std::make_shared<CompletionRecorder>();
        sound->setDelegate(delegate);
        sound->setPlaybackDeviceIdentifier(device);
        bool finished = false;
        const Heard heard = playAndListen(sound, *delegate, finished);
        EXPECT_TRUE(finished);
        // Neither amplitude nor volume is set here, so the tone is heard at its default peak of
        // 0.5.
        EXPECT_NEAR(heard.speakers, 0.5, 0.05);
        EXPECT_LT(heard.headphones, 0.001);
    }
}

TEST_F(PulseSoundPlayerTest, StopEndsEarlyAndADroppedSoundStillFinishes)
{
    auto factory = makePulseSoundPlayerFactory();
    Tone tone;
    tone.seconds = 5;
    auto sound = factory->soundWithData(toneBytes(tone));
    auto delegate = std::make_shared<CompletionRecorder>();
    sound->setDelegate(delegate);
    ASSERT_TRUE(sound->play());
    EXPECT_TRUE(sound->isPlaying());
    // The first stream is still active, so a second start is refused and the running sound goes
    // on.
    EXPECT_FALSE(sound->play());
    sound->stop();
    // One second is far less than the tone's five, so a call within it comes from stop() and not
    // from the natural end.
    const auto call = delegate->waitForCall(1s);
    ASSERT_TRUE(call.has_value());
    EXPECT_FALSE(call->finished);
    // The playing flag is cleared before the completion is posted, so it is already false once the
    // delegate has been called.
    EXPECT_FALSE(sound->isPlaying());

    Tone blip;
    blip.seconds = 0.05;
    auto dropped = factory->soundWithData(toneBytes(blip));
    auto second = std::make_shared<CompletionRecorder>();
    dropped->setDelegate(second);
    ASSERT_TRUE(dropped->play());
    // This was the test's last reference. The player's reference to itself keeps it alive until
    // the drain completes and the delegate is told.
    dropped.reset();
    const auto done = second->waitForCall(4s);
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(done->finished);
}
