// Everything else in the library is hidden; these are its interface.
#pragma GCC visibility push(default)
#include "AquesTalk2.h"
#pragma GCC visibility pop

#include "Phont.h"
#include "StatusCodes.h"
#include "WaveImage.h"

#include "platform/speech/aquestalk/common/EspeakRenderer.h"
#include "platform/speech/aquestalk/common/Utf8.h"

#include <cmath>
#include <cstdlib>
#include <new>

using namespace varnhold::aquestalk;

namespace {

// espeak-ng's own normal speed, the one a speed of 100 maps to.
constexpr double kNormalWordsPerMinute = 175.0;

} // namespace

extern "C" {

// Validates the arguments, decodes the phont, renders the text and wraps the samples in a WAV
// image. `*pSize` carries either a length or an error code, both positive, so the null return is
// what tells them apart.
unsigned char *AquesTalk2_Synthe_Utf8(const char *koe, int iSpeed, int *pSize, void *phontDat)
{
    // The later failures are reported through this pointer, so it is checked before anything else.
    if (!pSize)
        return nullptr;
    if (!koe || iSpeed <= 0) {
        *pSize = kBadArgument;
        return nullptr;
    }
    const std::string text(koe);
    if (!varnhold::speech::isValidUtf8(text)) {
        *pSize = kMalformedText;
        return nullptr;
    }
    if (text.empty()) {
        *pSize = kNothingToSay;
        return nullptr;
    }
    try {
        // Without `phontDat` the defaults of Phont apply: "ja", pitch 50, range 50.
        Phont phont;
        if (phontDat) {
            auto decoded = decodePhont(phontDat, nullptr);
            if (!decoded) {
                *pSize = kPhontRefused;
                return nullptr;
            }
            phont = *decoded;
        }
        varnhold::speech::EspeakVoice voice;
        voice.name = phont.voice;
        voice.pitch = phont.pitch;
        voice.range = phont.range;
        // Speed 200 gives 350 words per minute; speed 50 gives 87.5, rounded to 88. The product is
        // computed in double, so a huge speed cannot overflow it.
        const double rate = std::round(kNormalWordsPerMinute * iSpeed / 100.0);
        // Capped before the cast: a speed of INT_MAX would give about 3.76e9, which an int cannot
        // hold.
        voice.rate = rate > 1e6 ? 1000000 : int(rate);
        const auto rendering = varnhold::speech::renderSpeech(text, voice, nullptr);
        if (!rendering) {
            *pSize = kSynthesisFailed;
            return nullptr;
        }
        // Valid text that renders to no samples gets its own code, apart from a failed rendering.
        if (rendering->samples.empty()) {
            *pSize = kNothingToSay;
            return nullptr;
        }
        int size = 0;
        unsigned char *image = makeWaveImage(rendering->samples, rendering->sampleRate, &size);
        if (!image) {
            *pSize = kOutOfMemory;
            return nullptr;
        }
        *pSize = size;
        return image;
    } catch (const std::bad_alloc &) {
        *pSize = kOutOfMemory;
        return nullptr;
    }
}

void AquesTalk2_FreeWave(unsigned char *wav)
{
    // Pairs with the malloc in makeWaveImage; free ignores null.
    std::free(wav);
}

} // extern "C"
