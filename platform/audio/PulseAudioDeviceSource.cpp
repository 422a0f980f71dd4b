/*
 * Lists PulseAudio sinks, then sources, as device records over a connection opened anew for each
 * query. The libpulse callbacks append to one Listing, whose stream flags are set from the scope
 * before the first request because the callbacks read them. Failure gives nullopt, whereas a
 * server without devices gives an empty list.
 */
#include "PulseMainLoop.h"
#include <varnhold/audio/AudioDeviceSource.h>

#include <pulse/introspect.h>

namespace varnhold {
namespace {

using namespace std::chrono_literals;

std::optional<QString> text(const char *s)
{
    // A missing string stays distinct from an empty one.
    if (!s)
        return std::nullopt;
    return QString::fromUtf8(s);
}

struct Listing {
    std::vector<AudioDeviceRecord> records;
    bool failed = false;
    bool sinksHaveStreams = false;
    bool sourcesHaveStreams = false;
};

// Called once per sink with eol 0, then once with a positive eol at the end, or a negative one on
// error; info is usable only in the first case.
void addSink(pa_context *, const pa_sink_info *info, int eol, void *userdata)
{
    auto *listing = static_cast<Listing *>(userdata);
    if (eol < 0)
        listing->failed = true;
    if (eol != 0 || !info)
        return;
    listing->records.push_back(
        { text(info->description), text(info->name), listing->sinksHaveStreams && info->channel_map.channels > 0 });
}

void addSource(pa_context *, const pa_source_info *info, int eol, void *userdata)
{
    auto *listing = static_cast<Listing *>(userdata);
    if (eol < 0)
        listing->failed = true;
    // Monitor sources merely replay a sink's output, so they are left out rather than listed as
    // inputs.
    if (eol != 0 || !info || info->monitor_of_sink != PA_INVALID_INDEX)
        return;
    listing->records.push_back(
        { text(info->description), text(info->name), listing->sourcesHaveStreams && info->channel_map.channels > 0 });
}

class PulseAudioDeviceSource final : public AudioDeviceSource {
public:
    std::optional<std::vector<AudioDeviceRecord>> devices(std::uint32_t scope) const override
    {
        pulse::BlockingConnection connection(3s);
        if (!connection.ready())
            return std::nullopt;
        // Scopes other than the two directions find no streams, as on the original platform.
        Listing listing;
        // For the output scope a two-channel sink has streams and a microphone has none; both are
        // still listed.
        listing.sinksHaveStreams = scope == kAudioDevicePropertyScopeOutput;
        listing.sourcesHaveStreams = scope == kAudioDevicePropertyScopeInput;
        if (!connection.complete(pa_context_get_sink_info_list(connection.context(), addSink, &listing)))
            return std::nullopt;
        if (!connection.complete(pa_context_get_source_info_list(connection.context(), addSource, &listing)))
            return std::nullopt;
        // An error reported through eol is only recorded by the callbacks, so it is checked apart
        // from the results of the requests.
        if (listing.failed)
            return std::nullopt;
        return listing.records;
    }
};

} // namespace

std::shared_ptr<AudioDeviceSource> makePulseAudioDeviceSource()
{
    return std::make_shared<PulseAudioDeviceSource>();
}

} // namespace varnhold
