/*
 * Supplies silent sounds whose whole life passes inside `play()`: the start and finish
 * notifications are both made before it returns. The two factories at the end build the same
 * players and differ only in the `heard` flag handed to the base class.
 */
#include <varnhold/audio/SoundPlayerFactory.h>

namespace varnhold {
namespace {

// Plays nothing: every sound finishes as soon as it starts, so replays run at script speed.
class NullSoundPlayer final : public SoundPlayer {
public:
    NullSoundPlayer(std::shared_ptr<const SoundData> data, StartObserver onStart)
        : SoundPlayer(std::move(data), std::move(onStart))
    {
    }

    bool play() override
    {
        notifyStarted();
        // Finish must follow start, and reports success, so a caller waiting for the end of a
        // sound moves on at once.
        notifyFinished(true);
        return true;
    }
    void stop() override { }
    // False even during the notifications, since no sound outlasts `play()`.
    bool isPlaying() const override { return false; }
};

class NullSoundPlayerFactory final : public SoundPlayerFactory {
public:
    explicit NullSoundPlayerFactory(bool heard)
        : SoundPlayerFactory(heard)
    {
    }

protected:
    std::shared_ptr<SoundPlayer> makeSound(std::shared_ptr<const SoundData> data) override
    {
        return std::make_shared<NullSoundPlayer>(std::move(data), onStart);
    }
};

} // namespace

std::shared_ptr<SoundPlayerFactory> makeNullSoundPlayerFactory()
{
    return std::make_shared<NullSoundPlayerFactory>(true);
}

std::shared_ptr<SoundPlayerFactory> makeUnheardSoundPlayerFactory()
{
    return std::make_shared<NullSoundPlayerFactory>(false);
}

} // namespace varnhold
