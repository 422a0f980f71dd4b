/*
 * Plays 16-bit mono samples through libpulse's simple API. The constructor's thread runs
 * connect(), which leaves either a stream or an error code in the members; joinConnection() waits
 * for that thread and turns the outcome into a result. The order is begin(), then write() for the
 * samples, then finish() to hear them out. No lock guards the members, because they are read after
 * the join.
 */
#include "SpeechPlayback.h"

#include <pulse/error.h>
#include <pulse/simple.h>

namespace varnhold::say {
namespace {

// Enough in hand to ride over a slow moment of the synthesiser; it writes far faster than
// the sound plays.
constexpr int kTargetMilliseconds = 200;

std::string playError(int code)
{
    return std::string("cannot play: ") + pa_strerror(code);
}

} // namespace

SpeechPlayback::SpeechPlayback(int expectedRate)
    : m_connecting(&SpeechPlayback::connect, this, expectedRate)
{
}

// The join comes first: destroying a joinable std::thread ends the program, and m_stream is not
// settled until the thread is done.
SpeechPlayback::~SpeechPlayback()
{
    if (m_connecting.joinable())
        m_connecting.join();
    if (m_stream)
        pa_simple_free(m_stream);
}

// Runs on the constructor's thread first, and on the caller's thread when begin() needs another
// rate.
void SpeechPlayback::connect(int rate)
{
    m_rate = rate;
    const pa_sample_spec spec { PA_SAMPLE_S16LE, std::uint32_t(rate), 1 };
    // Two bytes a sample, rounded down: 22050 Hz gives 44 bytes a millisecond, hence a target of
    // 8800 bytes.
    const std::uint32_t bytesPerMillisecond = std::uint32_t(rate) * 2 / 1000;
    pa_buffer_attr attr {};
    // The value -1 leaves a field to the server's choice, here and below.
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = kTargetMilliseconds * bytesPerMillisecond;
    // Playback starts with the first sample written, not once the buffer is full.
    attr.prebuf = 2;
    attr.minreq = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(-1);
    m_stream
        = pa_simple_new(nullptr, "say", PA_STREAM_PLAYBACK, nullptr, "Speech", &spec, nullptr, &attr, &m_connectError);
}

// May be called repeatedly: after the first join the thread is no longer joinable, and the stored
// outcome is reported again.
bool SpeechPlayback::joinConnection(std::string *error)
{
    if (m_connecting.joinable())
        m_connecting.join();
    if (!m_stream) {
        *error = playError(m_connectError);
        return false;
    }
    return true;
}

bool SpeechPlayback::begin(int sampleRate, std::string *error)
{
    if (!joinConnection(error))
        return false;
    // The rate is fixed when a stream is made, so a new one replaces it. Clearing the pointer
    // keeps a freed stream from being seen if the new connection fails.
    if (sampleRate != m_rate) {
        pa_simple_free(m_stream);
        m_stream = nullptr;
        connect(sampleRate);
        return joinConnection(error);
    }
    return true;
}

// Needs a begin() that returned true, since m_stream is used here without waiting for the
// connection.
bool SpeechPlayback::write(std::span<const std::int16_t> samples, std::string *error)
{
    int code = 0;
    if (pa_simple_write(m_stream, samples.data(), samples.size_bytes(), &code) < 0) {
        *error = playError(code);
        return false;
    }
    return true;
}

bool SpeechPlayback::finish(std::string *error)
{
    if (!joinConnection(error))
        return false;
    int code = 0;
    if (pa_simple_drain(m_stream, &code) < 0) {
        *error = playError(code);
        return false;
    }
    return true;
}

} // namespace varnhold::say
