#pragma once
// A sound made from audio data in memory, played on a chosen output device.
//
// Ownership: sounds are handed out as std::shared_ptr; a playing sound keeps itself alive
// until it has finished, so the caller may drop its reference after play().
// Threads: every operation may be called from any thread. The delegate is told of the end
// of playback on another thread than the one that called play() (the null backend tells
// it at once, inside play()). The delegate is held weakly.

#include <varnhold/audio/SoundData.h>

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace varnhold {

class SoundPlayer;

class SoundPlayerDelegate {
public:
    virtual ~SoundPlayerDelegate() = default;
    // `finished` is false when playback was stopped or the device dropped the stream.
    virtual void didFinishPlaying(SoundPlayer &sound, bool finished) = 0;
};

class SoundPlayer : public std::enable_shared_from_this<SoundPlayer> {
public:
    // `name` is the sound's name when it was found by name.
    using StartObserver = std::function<void(const std::optional<QString> &deviceUID, double volume, double seconds,
                                             const std::optional<QString> &name)>;

    virtual ~SoundPlayer() = default;

    // No UID: the system's default output device. A UID of a device that is not there
    // plays on the default device too.
    void setPlaybackDeviceIdentifier(const std::optional<QString> &uid);
    std::optional<QString> playbackDeviceIdentifier() const;
    // 0 silent to 1 full; values outside are clamped.
    void setVolume(double volume);
    double volume() const;
    void setDelegate(std::weak_ptr<SoundPlayerDelegate> delegate);
    // The name it was found by; none for a sound made from data.
    void setName(const std::optional<QString> &name);
    std::optional<QString> name() const;

    // Starts playback without waiting for it; false when it cannot start (then the
    // delegate is not told). A sound plays once at a time: false while it is playing.
    virtual bool play() = 0;
    // Ends playback early; the delegate is told with finished false.
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;

    double duration() const { return m_data->duration(); }
    const SoundData &data() const { return *m_data; }

protected:
    // The decoded data is shared: a named sound played at every comment is not copied.
    SoundPlayer(std::shared_ptr<const SoundData> data, StartObserver onStart);
    void notifyStarted() const;
    void notifyFinished(bool finished);

    const std::shared_ptr<const SoundData> m_data; // never null

private:
    const StartObserver m_onStart;
    mutable std::mutex m_mutex;
    std::optional<QString> m_deviceUID;
    std::optional<QString> m_name;
    double m_volume = 1.0;
    std::weak_ptr<SoundPlayerDelegate> m_delegate;
};

} // namespace varnhold
