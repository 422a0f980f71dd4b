#pragma once
// The machine's audio devices as the device map needs them: for each device, in the
// system's order, its name, its UID and whether it has streams in the asked direction.
// Any of the three may be unreadable for a device.
//
// Thread-safety: devices() keeps no state and may be called from any thread.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace varnhold {

constexpr std::uint32_t fourCharCode(const char (&code)[5])
{
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16)
        | (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

// The two property scopes the callers pass.
inline constexpr std::uint32_t kAudioDevicePropertyScopeOutput = fourCharCode("outp");
inline constexpr std::uint32_t kAudioDevicePropertyScopeInput = fourCharCode("inpt");

struct AudioDeviceRecord {
    std::optional<QString> name;
    std::optional<QString> uid;
    // Whether the device has at least one stream buffer in the asked scope.
    std::optional<bool> hasStreams;
};

class AudioDeviceSource {
public:
    virtual ~AudioDeviceSource() = default;
    // Every device with its facts for `scope`; nullopt when the list itself cannot be read.
    virtual std::optional<std::vector<AudioDeviceRecord>> devices(std::uint32_t scope) const = 0;
};

// PulseAudio (or PipeWire's PulseAudio service), found as libpulse finds it (PULSE_SERVER,
// then XDG_RUNTIME_DIR). Sinks and then sources that are not monitors, each in the server's
// order; name is the description, UID the PulseAudio name. Sinks have output streams,
// sources input streams. No server reachable: nullopt. Never starts a server.
std::shared_ptr<AudioDeviceSource> makePulseAudioDeviceSource();

} // namespace varnhold
