#pragma once
// Makes sounds for one backend: PulseAudio for real playback, or the null backend for
// headless replays (a sound completes at once and reports its duration).
//
// Ownership: the host gives every plug-in a factory of its own (so that each sound is told
// with the plug-in that made it); sounds may outlive their factory but not the process.
// Threads: every operation may be called from any thread; set onStart before the first
// sound is made.

#include "SoundPlayer.h"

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
    // The first file whose name without its extension is `name`, in the user's sound folder,
    // then the system's; nullptr when none is found or none can be read.
    std::shared_ptr<SoundPlayer> soundNamed(const QString &name);

    // Defaults: $XDG_DATA_HOME/sounds (~/.local/share/sounds), then
    // /usr/share/sounds/freedesktop/stereo.
    void setSoundFolders(const QStringList &folders);
    QStringList soundFolders() const;
    static QStringList defaultSoundFolders();

    // Told each time a sound starts playing: its device UID (none: the default device),
    // its volume and its length in seconds.
    SoundPlayer::StartObserver onStart;

protected:
    virtual std::shared_ptr<SoundPlayer> makeSound(SoundData data) = 0;

private:
    mutable std::mutex m_mutex;
    std::optional<QStringList> m_folders;
};

std::shared_ptr<SoundPlayerFactory> makePulseSoundPlayerFactory();
std::shared_ptr<SoundPlayerFactory> makeNullSoundPlayerFactory();

} // namespace varnhold
