#pragma once
// Makes sounds for one backend: PulseAudio for real playback, or the null backend for
// headless replays (a sound completes at once and reports its duration).
//
// Ownership: the host gives every plug-in a factory of its own (so that each sound is told
// with the plug-in that made it); sounds may outlive their factory but not the process.
// Threads: every operation may be called from any thread; set onStart before the first
// sound is made.

#include <varnhold/audio/SoundPlayer.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

namespace varnhold {

class SoundPlayerFactory {
public:
    virtual ~SoundPlayerFactory() = default;

    // A sound from audio data in memory; nullptr when libsndfile cannot read it.
    std::shared_ptr<SoundPlayer> soundWithData(const QByteArray &data);
    // The first readable sound file whose name (soundNameOfFile) is `name`, in the sound
    // folders in order; nullptr when none is found or none can be read.
    std::shared_ptr<SoundPlayer> soundNamed(const QString &name);

    // Defaults: the system's sounds, /usr/share/sounds/freedesktop/stereo, then the user's,
    // $XDG_DATA_HOME/sounds (~/.local/share/sounds).
    void setSoundFolders(const QStringList &folders);
    QStringList soundFolders() const;
    static QStringList defaultSoundFolders();

    // Told each time a sound starts playing: its device UID (none: the default device),
    // its volume, its length in seconds and the name it was found by.
    SoundPlayer::StartObserver onStart;

    // False on the null backend of a replay, which nobody hears: a client whose sound is
    // only there to be heard (a voice) may leave it unmade, so that nothing starts.
    bool soundsAreHeard() const { return m_heard; }

protected:
    explicit SoundPlayerFactory(bool heard = true)
        : m_heard(heard)
    {
    }
    virtual std::shared_ptr<SoundPlayer> makeSound(std::shared_ptr<const SoundData> data) = 0;

private:
    mutable std::mutex m_mutex;
    std::optional<QStringList> m_folders;
    const bool m_heard;
};

// The name a sound file goes by: its file name without the last extension ("a.b.oga" is
// "a.b"; a leading dot starts no extension).
QString soundNameOfFile(const QString &fileName);

std::shared_ptr<SoundPlayerFactory> makePulseSoundPlayerFactory();
std::shared_ptr<SoundPlayerFactory> makeNullSoundPlayerFactory();
// The null backend whose soundsAreHeard() is false.
std::shared_ptr<SoundPlayerFactory> makeUnheardSoundPlayerFactory();

} // namespace varnhold
