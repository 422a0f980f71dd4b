#pragma once
// The common base of the voice engines: the device map taken at creation, playback on the
// connection kind's device, and the wait for the end of playback.
//
// Threads: an engine serves one utterance at a time on the caller's thread (the viewer's
// comment thread), which it blocks until playback has ended. didFinishPlaying arrives on
// another thread. Engines are made with std::make_shared (the sound holds them weakly).

#include <varnhold/AudioDevices.h>
#include <varnhold/PluginServices.h>
#include <varnhold/audio/SoundPlayer.h>
#include <varnhold/foundation/Bundle.h>

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

namespace varnhold {

class SpeechTask : public SoundPlayerDelegate, public std::enable_shared_from_this<SpeechTask> {
public:
    SpeechTask(const std::shared_ptr<Bundle> &bundle, const PluginServices &services);
    ~SpeechTask() override = default;

    // Returns after the utterance has been played, or at once when there is nothing to play.
    virtual void speech(const QString &utterance, const QString &voice, bool owner);
    void didFinishPlaying(SoundPlayer &sound, bool finished) override;

    const AudioDeviceMap &devices() const { return m_devices; }
    const std::shared_ptr<Bundle> &pluginBundle() const { return m_pluginBundle; }

protected:
    // Plays `data` on the device of the connection kind at `volume` and waits for the end.
    void playAndWait(const QByteArray &data, double volume, bool owner);

    const PluginServices m_services;
    const std::shared_ptr<Bundle> m_pluginBundle;
    const AudioDeviceMap m_devices;

private:
    std::atomic<bool> m_playSoundDone { false };
    std::atomic<const SoundPlayer *> m_playing { nullptr };
};

} // namespace varnhold
