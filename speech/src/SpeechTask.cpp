#include "SpeechTask.h"

#include "SpeechSettings.h"

#include <varnhold/audio/SoundPlayerFactory.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/time/Clock.h>

#include <cmath>
#include <cstdio>

namespace varnhold {
namespace {

constexpr double kPollSeconds = 0.1;
// How long past its length a sound may go without telling us it has ended.
constexpr double kCompletionGraceSeconds = 2.0;
// How long a sound of unknown length may play before we stop waiting for it.
constexpr double kUnknownLengthCapSeconds = 120.0;

std::shared_ptr<Bundle> reopen(const std::shared_ptr<Bundle> &bundle)
{
    if (!bundle)
        return nullptr;
    return Bundle::open(bundle->bundlePath());
}

} // namespace

SpeechTask::SpeechTask(const std::shared_ptr<Bundle> &bundle, const PluginServices &services)
    : m_services(services)
    , m_pluginBundle(reopen(bundle))
    , m_devices(
          CreateAudoiDeviceDict(kAudioDevicePropertyScopeOutput, services.audioDevices).value_or(AudioDeviceMap()))
{
}

void SpeechTask::speech(const QString &, const QString &, bool) { }

void SpeechTask::didFinishPlaying(SoundPlayer &sound, bool)
{
    // A sound we gave up waiting for may still end later; it must not end the next one's wait.
    if (m_playing.load() == &sound)
        m_playSoundDone = true;
}

void SpeechTask::playAndWait(const QByteArray &data, double volume, bool owner)
{
    if (!m_services.sounds || !m_services.clock)
        return;
    std::shared_ptr<SoundPlayer> sound = m_services.sounds->soundWithData(data);
    if (!sound)
        return;

    const QString &deviceKey = owner ? PrefKeyOwenrOutputDevice : PrefKeyListenerOutputDevice;
    std::optional<QString> uid;
    if (const auto name = m_services.defaults ? m_services.defaults->stringForKey(deviceKey) : std::nullopt) {
        if (const auto found = m_devices.find(*name); found != m_devices.end())
            uid = found->second;
    }
    sound->setPlaybackDeviceIdentifier(uid);
    sound->setVolume(volume);
    sound->setDelegate(weak_from_this());

    m_playSoundDone = false;
    m_playing = sound.get();
    if (sound->play()) {
        // The polls are counted rather than the time read: the system's time may be set back
        // while we wait, which would make the wait as much longer.
        const double length = sound->duration();
        const double wait
            = std::isfinite(length) && length > 0 ? length + kCompletionGraceSeconds : kUnknownLengthCapSeconds;
        const double polls = std::ceil(wait / kPollSeconds);
        for (double poll = 0; poll < polls && !m_playSoundDone; ++poll)
            m_services.clock->sleep(kPollSeconds);
        if (!m_playSoundDone) {
            sound->stop();
            std::fprintf(stderr, "Speech: a sound did not report its end within %.1f s; speaking on\n", wait);
        }
    }
    m_playing = nullptr;
    m_playSoundDone = false;
}

} // namespace varnhold
