#pragma once
// Renders text to 16-bit mono samples with espeak-ng. espeak-ng keeps global state, so
// every call in the process goes through one lock.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace varnhold::speech {

struct EspeakVoice {
    std::string name = "ja"; // an espeak-ng voice, optionally with a "+variant"
    int rate = 175; // words per minute; clamped to what espeak-ng accepts
    int pitch = 50; // 0..100
    int range = 50; // 0..100
};

struct Rendering {
    std::vector<std::int16_t> samples;
    int sampleRate = 0;
};

// Voice names end up in file lookups inside espeak-ng's data folder: only letters,
// digits, '-', '_' and one '+' are taken, so a name can never reach outside it.
bool isSafeEspeakVoiceName(const std::string &name);

// Takes the samples as espeak-ng produces them: a chunk per filled synthesis buffer, the
// first one as soon as the first phrase is being spoken.
class SampleSink {
public:
    virtual ~SampleSink() = default;
    // Called once, before any samples (also for empty text). False stops the rendering.
    virtual bool begin(int sampleRate, std::string *error) = 0;
    // False stops the rendering.
    virtual bool write(std::span<const std::int16_t> samples, std::string *error) = 0;
};

// Renders into `sink`; false (and `error` set, by the renderer or the sink) on failure.
bool renderSpeech(const std::string &utf8Text, const EspeakVoice &voice, SampleSink &sink, std::string *error);

// Starts espeak-ng and loads `voice` ahead of a rendering, from any thread; a rendering
// meanwhile waits for it. Failures are left for the rendering to report.
void prepareVoice(const EspeakVoice &voice);

// The whole rendering at once. Empty text renders to no samples. Returns nothing and sets
// `error` on failure.
std::optional<Rendering> renderSpeech(const std::string &utf8Text, const EspeakVoice &voice, std::string *error);

} // namespace varnhold::speech
