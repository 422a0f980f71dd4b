/*
 * Plays decoded sounds through PulseAudio streams that share one threaded connection per factory.
 * play() opens a stream under the loop lock, waits for it to become ready and writes the first
 * samples; write callbacks then feed the rest, and a drain marks the end. Every ending of a
 * started sound goes through finishLocked(), which detaches the stream and posts the delegate's
 * notification to the connection instead of calling it under the lock. While a stream is active
 * the player holds a reference to itself, so callers may drop theirs. Methods ending in Locked
 * expect the loop lock to be held.
 */
#include "PulseConnection.h"
#include <varnhold/audio/SoundPlayerFactory.h>

#include <pulse/stream.h>

#include <QLoggingCategory>

#include <atomic>

namespace varnhold {
namespace {

Q_LOGGING_CATEGORY(lcAudio, "varnhold.audio", QtWarningMsg)

using namespace std::chrono_literals;

constexpr pa_usec_t kTargetLatencyMicros = 100'000;

class PulseSoundPlayer final : public SoundPlayer {
public:
    PulseSoundPlayer(std::shared_ptr<const SoundData> data, StartObserver onStart,
                     std::shared_ptr<pulse::Connection> connection)
        : SoundPlayer(std::move(data), std::move(onStart))
        , m_connection(std::move(connection))
    {
    }

    // While a stream is active m_self keeps the player alive, so this runs after the stream has
    // been released. What is left to do is mostly to free the retired streams, under the lock
    // their loop needs.
    ~PulseSoundPlayer() override
    {
        pulse::LoopLock lock(m_connection->loop());
        releaseStreamLocked();
        dropRetiredLocked();
    }

    bool play() override
    {
        {
            pulse::LoopLock lock(m_connection->loop());
            // One stream at a time: a second play() is refused until the first has finished or
            // been stopped.
            if (m_stream)
                return false;
            pa_context *context = m_connection->readyContextLocked();
            if (!context)
                return false;
            std::optional<QString> device = playbackDeviceIdentifier();
            if (device && !m_connection->sinkExistsLocked(*device)) {
                qCDebug(lcAudio) << "no sink" << *device << "- playing on the default sink";
                device.reset();
            }
            if (!startStreamLocked(context, device))
                return false;
        }
        // Called after the lock's scope has closed, so the observer does not run with the loop
        // held up. A failed start returns earlier and is not reported.
        notifyStarted();
        return true;
    }

    void stop() override
    {
        pulse::LoopLock lock(m_connection->loop());
        // A stream still connecting is left alone: startStreamLocked() is waiting on m_stream and
        // must find it there when it wakes.
        if (m_stream && m_started)
            finishLocked(false);
    }

    bool isPlaying() const override { return m_playing.load(); }

private:
    // Until m_started is set, the callbacks neither write nor finish the sound. A failure while
    // connecting therefore shows as a false return from play() and not as a call to the delegate.
    bool startStreamLocked(pa_context *context, const std::optional<QString> &device)
    {
        const pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, std::uint32_t(m_data->sampleRate),
                                    std::uint8_t(m_data->channels) };
        pa_channel_map map;
        // The extending form also finds a map for channel counts without a standard layout,
        // filling the remainder with auxiliary channels.
        if (!pa_sample_spec_valid(&spec) || !pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT))
            return false;
        // The volume is applied to our own copy of the samples: the server's stream volume
        // would depend on its flat-volume setting.
        const float gain = float(volume());
        m_pcm.resize(m_data->samples.size());
        for (std::size_t i = 0; i < m_pcm.size(); ++i)
            m_pcm[i] = m_data->samples[i] * gain;
        m_written = 0;
        m_draining = false;
        m_started = false;
        dropRetiredLocked();

        m_stream = pa_stream_new(context, "Varnhold sound", &spec, &map);
        if (!m_stream)
            return false;
        pa_stream_set_state_callback(m_stream, stateChanged, this);
        pa_stream_set_write_callback(m_stream, writeRequested, this);
        // Named so that the UTF-8 bytes outlive the connect call, which takes a raw pointer into
        // them.
        const QByteArray deviceName = device ? device->toUtf8() : QByteArray();
        // Held from here so that a sound finishing during the wait below is still alive.
        m_self = shared_from_this();
        // A short buffer: the server's default of two seconds would hold the end of every
        // sound back by as much before the drain completes.
        pa_buffer_attr buffer;
        buffer.maxlength = std::uint32_t(-1);
        // At 44100 Hz in stereo a frame is 8 bytes, so 100 ms comes to 35280 bytes. The fields set
        // to -1 are left to the server.
        buffer.tlength = std::uint32_t(pa_usec_to_bytes(kTargetLatencyMicros, &spec));
        buffer.prebuf = std::uint32_t(-1);
        buffer.minreq = std::uint32_t(-1);
        buffer.fragsize = std::uint32_t(-1);
        if (pa_stream_connect_playback(m_stream, device ? deviceName.constData() : nullptr, &buffer,
                                       PA_STREAM_ADJUST_LATENCY, nullptr, nullptr)
            < 0) {
            releaseStreamLocked();
            return false;
        }
        const bool settled = m_connection->waitLocked(
            [this] {
                const pa_stream_state_t state = pa_stream_get_state(m_stream);
                return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
            },
            3000ms);
        if (!settled || pa_stream_get_state(m_stream) != PA_STREAM_READY) {
            releaseStreamLocked();
            return false;
        }
        m_started = true;
        m_playing = true;
        // Write requests that came before m_started was set were ignored, so the first block has
        // to be pushed here.
        writeMoreLocked(pa_stream_writable_size(m_stream));
        return true;
    }

    // Copies at most what the server asks for and keeps the position in m_written. With 1000 bytes
    // in all and 800 written, a request for 500 sends 200 and starts the drain at once. A size of
    // -1 is PulseAudio's error value, and after the drain has begun further requests are ignored.
    void writeMoreLocked(std::size_t requested)
    {
        if (!m_stream || m_draining || requested == std::size_t(-1))
            return;
        const std::size_t total = m_pcm.size() * sizeof(float);
        const std::size_t n = std::min(requested, total - m_written);
        if (n > 0) {
            const char *bytes = reinterpret_cast<const char *>(m_pcm.data()) + m_written;
            if (pa_stream_write(m_stream, bytes, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                finishLocked(false);
                return;
            }
            m_written += n;
        }
        if (m_written == total) {
            m_draining = true;
            if (pa_operation *op = pa_stream_drain(m_stream, drained, this))
                pa_operation_unref(op);
            else
                finishLocked(false);
        }
    }

    // Callbacks are removed before disconnecting, so the disconnect does not come back as a state
    // change and finish the sound twice.
    void releaseStreamLocked()
    {
        if (m_stream) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_write_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            // We may be inside one of the stream's own callbacks: free it later.
            m_retired.push_back(m_stream);
            m_stream = nullptr;
        }
        m_playing = false;
        // Destroying ourselves here would re-take the loop lock: hand the last reference on.
        if (auto self = std::move(m_self))
            m_connection->post([self = std::move(self)] {});
    }

    void dropRetiredLocked()
    {
        for (pa_stream *stream : m_retired)
            pa_stream_unref(stream);
        m_retired.clear();
    }

    void finishLocked(bool finished)
    {
        if (!m_stream)
            return;
        // Copied first, because releaseStreamLocked() moves m_self away. The posted task then
        // keeps the player alive until its delegate has been told.
        auto self = m_self;
        releaseStreamLocked();
        if (self) {
            m_connection->post([self = std::move(self), finished] {
                static_cast<PulseSoundPlayer &>(*self).notifyFinished(finished);
            });
        }
    }

    static void stateChanged(pa_stream *stream, void *userdata)
    {
        pulse::InCallback inCallback;
        auto *sound = static_cast<PulseSoundPlayer *>(userdata);
        if (sound->m_started && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            sound->finishLocked(false);
        sound->m_connection->signalLocked();
    }

    static void writeRequested(pa_stream *, std::size_t nbytes, void *userdata)
    {
        pulse::InCallback inCallback;
        auto *sound = static_cast<PulseSoundPlayer *>(userdata);
        if (sound->m_started)
            sound->writeMoreLocked(nbytes);
    }

    static void drained(pa_stream *stream, int success, void *userdata)
    {
        pulse::InCallback inCallback;
        auto *sound = static_cast<PulseSoundPlayer *>(userdata);
        // A drain may answer after its stream was released and another one started; its result
        // must not end the new stream.
        if (stream == sound->m_stream)
            sound->finishLocked(success != 0);
    }

    const std::shared_ptr<pulse::Connection> m_connection;
    // Guarded by the loop lock.
    pa_stream *m_stream = nullptr;
    std::vector<float> m_pcm;
    std::size_t m_written = 0;
    bool m_draining = false;
    bool m_started = false;
    std::vector<pa_stream *> m_retired;
    // Set while a stream is held and empty otherwise. The cycle is deliberate and is broken in
    // releaseStreamLocked().
    std::shared_ptr<SoundPlayer> m_self;
    // Atomic so that isPlaying() can answer without waiting for the loop lock.
    std::atomic<bool> m_playing { false };
};

class PulseSoundPlayerFactory final : public SoundPlayerFactory {
protected:
    std::shared_ptr<SoundPlayer> makeSound(std::shared_ptr<const SoundData> data) override
    {
        return std::make_shared<PulseSoundPlayer>(std::move(data), onStart, connection());
    }

private:
    // Created with the first sound and shared by the later ones. The mutex keeps two threads from
    // each making a connection.
    std::shared_ptr<pulse::Connection> connection()
    {
        std::lock_guard lock(m_mutex);
        if (!m_connection)
            m_connection = std::make_shared<pulse::Connection>();
        return m_connection;
    }

    std::mutex m_mutex;
    std::shared_ptr<pulse::Connection> m_connection;
};

} // namespace

std::shared_ptr<SoundPlayerFactory> makePulseSoundPlayerFactory()
{
    return std::make_shared<PulseSoundPlayerFactory>();
}

} // namespace varnhold
