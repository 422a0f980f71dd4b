#pragma once
// The audio device map: device name to device UID, for the devices that have streams in a
// given direction. Speech and Notification take it once when they are created and look the
// user's chosen device name up in it at play time.
//
// The map is a std::map<QString, QString> (name -> UID); none means the device list could
// not be read, which callers treat as an empty map.
// Threads: keeps no state; each call takes a fresh snapshot and may run on any thread.

#include <varnhold/audio/AudioDeviceSource.h>

#include <QString>

#include <cstdint>
#include <map>
#include <optional>

namespace varnhold {

using AudioDeviceMap = std::map<QString, QString>;

// `scope` is kAudioDevicePropertyScopeOutput ('outp') or kAudioDevicePropertyScopeInput
// ('inpt'). A device is listed when its name and UID can be read and it has streams in
// that scope; of two devices with the same name the one the system lists first stays.
std::optional<AudioDeviceMap> CreateAudoiDeviceDict(std::uint32_t scope, const AudioDeviceSource &source);
// The same over the machine's PulseAudio server.
std::optional<AudioDeviceMap> CreateAudoiDeviceDict(std::uint32_t scope);
// The same over an injected source; none when there is no source.
std::optional<AudioDeviceMap> CreateAudoiDeviceDict(std::uint32_t scope,
                                                    const std::shared_ptr<AudioDeviceSource> &source);

} // namespace varnhold
