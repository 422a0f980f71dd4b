#include "EspeakRenderer.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <mutex>

namespace varnhold::speech {
namespace {

std::mutex &engineMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Where the current rendering's samples go; only touched with the engine lock held.
std::vector<std::int16_t> *currentSink = nullptr;

int collectSamples(short *wav, int count, espeak_EVENT *)
{
    if (wav && count > 0 && currentSink)
        currentSink->insert(currentSink->end(), wav, wav + count);
    return 0;
}

// Called with the lock held. The outcome is kept: a failed start is not retried on every call.
bool ensureInitialised(std::string *error)
{
    static bool tried = false;
    static bool ready = false;
    static std::string failure;
    if (!tried) {
        tried = true;
        espeak_ng_InitializePath(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        espeak_ng_STATUS status = espeak_ng_Initialize(&context);
        if (status == ENS_OK)
            status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
        if (status == ENS_OK) {
            espeak_SetSynthCallback(collectSamples);
            ready = true;
        } else {
            char message[512];
            espeak_ng_GetStatusCodeMessage(status, message, sizeof message);
            failure = std::string("espeak-ng cannot start: ") + message;
        }
        espeak_ng_ClearErrorContext(&context);
    }
    if (!ready && error)
        *error = failure;
    return ready;
}

} // namespace

bool isSafeEspeakVoiceName(const std::string &name)
{
    if (name.empty() || name.size() > 39)
        return false;
    int pluses = 0;
    for (const char c : name) {
        const bool plain
            = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (c == '+')
            ++pluses;
        else if (!plain)
            return false;
    }
    return pluses <= 1 && name.front() != '+' && name.back() != '+';
}

std::optional<Rendering> renderSpeech(const std::string &utf8Text, const EspeakVoice &voice, std::string *error)
{
    if (!isSafeEspeakVoiceName(voice.name)) {
        if (error)
            *error = "unusable espeak-ng voice name";
        return std::nullopt;
    }
    std::lock_guard lock(engineMutex());
    if (!ensureInitialised(error))
        return std::nullopt;
    if (espeak_SetVoiceByName(voice.name.c_str()) != EE_OK) {
        if (error)
            *error = "espeak-ng has no voice \"" + voice.name + "\"";
        return std::nullopt;
    }
    espeak_SetParameter(espeakRATE, std::clamp(voice.rate, espeakRATE_MINIMUM, espeakRATE_MAXIMUM), 0);
    espeak_SetParameter(espeakPITCH, std::clamp(voice.pitch, 0, 100), 0);
    espeak_SetParameter(espeakRANGE, std::clamp(voice.range, 0, 100), 0);

    Rendering rendering;
    rendering.sampleRate = espeak_ng_GetSampleRate();
    if (utf8Text.empty())
        return rendering;
    // Plain text only: no SSML and no phoneme brackets, so a comment cannot steer the synthesiser.
    currentSink = &rendering.samples;
    const espeak_ERROR result
        = espeak_Synth(utf8Text.c_str(), utf8Text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    espeak_Synchronize();
    currentSink = nullptr;
    if (result != EE_OK) {
        if (error)
            *error = "espeak-ng could not render the text";
        return std::nullopt;
    }
    return rendering;
}

} // namespace varnhold::speech
