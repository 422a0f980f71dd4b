/*
 * Holds what the playback backends have in common: the decoded data, the settings, and the reports
 * of start and finish. Settings are guarded by one mutex and may change from any thread. The two
 * notify methods take what they need under that mutex and call out after releasing it, so an
 * observer or delegate can use the player's setters from inside its call.
 */
#include <varnhold/audio/SoundPlayer.h>

#include <algorithm>
#include <cmath>

namespace varnhold {

// Null data is replaced by an empty sound, so backends can use m_data without checking it.
SoundPlayer::SoundPlayer(std::shared_ptr<const SoundData> data, StartObserver onStart)
    : m_data(data ? std::move(data) : std::make_shared<const SoundData>())
    , m_onStart(std::move(onStart))
{
}

void SoundPlayer::setPlaybackDeviceIdentifier(const std::optional<QString> &uid)
{
    std::lock_guard lock(m_mutex);
    m_deviceUID = uid;
}

std::optional<QString> SoundPlayer::playbackDeviceIdentifier() const
{
    std::lock_guard lock(m_mutex);
    return m_deviceUID;
}

void SoundPlayer::setVolume(double volume)
{
    std::lock_guard lock(m_mutex);
    // NaN needs its own case because std::clamp would pass it through. Otherwise 1.7 becomes 1.0
    // and -0.2 becomes 0.0.
    m_volume = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
}

double SoundPlayer::volume() const
{
    std::lock_guard lock(m_mutex);
    return m_volume;
}

void SoundPlayer::setDelegate(std::weak_ptr<SoundPlayerDelegate> delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
}

void SoundPlayer::setName(const std::optional<QString> &name)
{
    std::lock_guard lock(m_mutex);
    m_name = name;
}

std::optional<QString> SoundPlayer::name() const
{
    std::lock_guard lock(m_mutex);
    return m_name;
}

void SoundPlayer::notifyStarted() const
{
    if (m_onStart)
        m_onStart(playbackDeviceIdentifier(), volume(), duration(), name());
}

void SoundPlayer::notifyFinished(bool finished)
{
    std::shared_ptr<SoundPlayerDelegate> delegate;
    {
        std::lock_guard lock(m_mutex);
        // The strong reference keeps the delegate alive through the call below. If it is already
        // gone, the finish goes unreported.
        delegate = m_delegate.lock();
    }
    if (delegate)
        delegate->didFinishPlaying(*this, finished);
}

} // namespace varnhold
