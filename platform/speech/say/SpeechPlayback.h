#pragma once
// Plays rendered speech on the audio server (PulseAudio, or PipeWire's Pulse service) as it
// is rendered. The connection is made on a thread of its own from the moment the object is
// made, so it overlaps with the synthesiser's start; the stream asks for a short buffer and
// starts playing with the first chunk. PULSE_SERVER, PULSE_SINK and the default sink are
// honoured as libpulse does for every client.

#include "platform/speech/aquestalk/common/EspeakRenderer.h"

#include <string>
#include <thread>

struct pa_simple;

namespace varnhold::say {

class SpeechPlayback : public speech::SampleSink {
public:
    // Starts connecting for a mono 16-bit stream of `expectedRate` samples a second.
    explicit SpeechPlayback(int expectedRate);
    ~SpeechPlayback() override;
    SpeechPlayback(const SpeechPlayback &) = delete;
    SpeechPlayback &operator=(const SpeechPlayback &) = delete;

    // Waits for the connection (made again when the rate differs from the expected one).
    bool begin(int sampleRate, std::string *error) override;
    bool write(std::span<const std::int16_t> samples, std::string *error) override;
    // Waits until everything written has been played.
    bool finish(std::string *error);

private:
    void connect(int rate);
    bool joinConnection(std::string *error);

    int m_rate = 0;
    ::pa_simple *m_stream = nullptr;
    int m_connectError = 0;
    std::thread m_connecting; // last: it starts once the members it sets are made
};

} // namespace varnhold::say
