/*
 * Builds a name-to-uid map of the audio devices in a scope, from a given source or from
 * PulseAudio. nullopt means there was no source or it gave no list; an empty map means no device
 * qualified.
 */
#include <varnhold/AudioDevices.h>

namespace varnhold {

std::optional<AudioDeviceMap> CreateAudoiDeviceDict(std::uint32_t scope, const AudioDeviceSource &source)
{
    const auto devices = source.devices(scope);
    if (!devices)
        return std::nullopt;
    AudioDeviceMap map;
    for (const AudioDeviceRecord &device : *devices) {
        if (!device.uid || !device.name || !device.hasStreams.value_or(false))
            continue;
        // try_emplace keeps the first device of a name; a later one is dropped.
        map.try_emplace(*device.name, *device.uid);
    }
    return map;
}

std::optional<AudioDeviceMap> CreateAudoiDeviceDict(std::uint32_t scope)
{
    return CreateAudoiDeviceDict(scope, *makePulseAudioDeviceSource());
}

std::optional<AudioDeviceMap> CreateAudoiDeviceDict(std::uint32_t scope,
                                                    const std::shared_ptr<AudioDeviceSource> &source)
{
    if (!source)
        return std::nullopt;
    return CreateAudoiDeviceDict(scope, *source);
}

} // namespace varnhold
