#pragma once
// Renders text to 16-bit mono samples with espeak-ng. espeak-ng keeps global state, so
// every call in the process goes through one lock.

#include <cstdint>
#include <optional>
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

// Empty text renders to no samples. Returns nothing and sets `error` on failure.
std::optional<Rendering> renderSpeech(const std::string &utf8Text, const EspeakVoice &voice, std::string *error);

} // namespace varnhold::speech
