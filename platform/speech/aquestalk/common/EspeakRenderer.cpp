#include "EspeakRenderer.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace varnhold::speech {
namespace {

std::mutex &engineMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Milliseconds of sound per synthesis callback. espeak-ng hands out a chunk only when its
// buffer is full, so a short buffer brings the first sound out early; the cost is only more
// calls.
constexpr int kBufferMilliseconds = 20;

// Where the current rendering's samples go; only touched with the engine lock held.
struct CurrentRendering {
    SampleSink *sink = nullptr;
    std::string *error = nullptr;
    bool failed = false;
};
CurrentRendering current;

int passSamples(short *wav, int count, espeak_EVENT *)
{
    if (!current.sink || current.failed)
        return 1;
    if (wav && count > 0 && !current.sink->write(std::span<const std::int16_t>(wav, std::size_t(count)), current.error))
        current.failed = true;
    return current.failed ? 1 : 0;
}

class CollectingSink : public SampleSink {
public:
    explicit CollectingSink(Rendering *rendering)
        : m_rendering(rendering)
    {
    }
    bool begin(int sampleRate, std::string *) override
    {
        m_rendering->sampleRate = sampleRate;
        return true;
    }
    bool write(std::span<const std::int16_t> samples, std::string *) override
    {
        m_rendering->samples.insert(m_rendering->samples.end(), samples.begin(), samples.end());
        return true;
    }

private:
    Rendering *m_rendering;
};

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
            status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, kBufferMilliseconds, nullptr);
        if (status == ENS_OK) {
            espeak_SetSynthCallback(passSamples);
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

// espeak-ng finds a voice by its name in a list it first builds by reading every voice file
// it has (milliseconds before the first sound). A name it can open as a file loads at once:
// "ja+f3" becomes "jpx/ja+f3" when lang/jpx/ja is the only file of that name. espeak-ng
// folds such a path to lower case, so a file with capitals still goes through the list.
std::string directVoiceName(const std::string &name)
{
    namespace fs = std::filesystem;
    const std::size_t plus = std::min(name.find('+'), name.size());
    const std::string base = name.substr(0, plus);
    if (!std::all_of(base.begin(), base.end(), [](char c) { return !(c >= 'A' && c <= 'Z'); }))
        return name;
    const char *home = nullptr;
    espeak_Info(&home);
    if (!home)
        return name;
    std::error_code failed;
    std::string found;
    for (fs::directory_iterator family(fs::path(home) / "lang", failed), end; !failed && family != end;
         family.increment(failed)) {
        if (!family->is_directory(failed) || !fs::is_regular_file(family->path() / base, failed))
            continue;
        if (!found.empty())
            return name; // more than one: espeak-ng's own choice holds
        found = family->path().filename().string() + "/" + base;
    }
    return found.empty() ? name : found + name.substr(plus);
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

void prepareVoice(const EspeakVoice &voice)
{
    if (!isSafeEspeakVoiceName(voice.name))
        return;
    std::lock_guard lock(engineMutex());
    if (ensureInitialised(nullptr))
        espeak_SetVoiceByName(directVoiceName(voice.name).c_str());
}

bool renderSpeech(const std::string &utf8Text, const EspeakVoice &voice, SampleSink &sink, std::string *error)
{
    std::string ignored;
    if (!error)
        error = &ignored;
    if (!isSafeEspeakVoiceName(voice.name)) {
        *error = "unusable espeak-ng voice name";
        return false;
    }
    std::lock_guard lock(engineMutex());
    if (!ensureInitialised(error))
        return false;
    if (espeak_SetVoiceByName(directVoiceName(voice.name).c_str()) != EE_OK) {
        *error = "espeak-ng has no voice \"" + voice.name + "\"";
        return false;
    }
    espeak_SetParameter(espeakRATE, std::clamp(voice.rate, espeakRATE_MINIMUM, espeakRATE_MAXIMUM), 0);
    espeak_SetParameter(espeakPITCH, std::clamp(voice.pitch, 0, 100), 0);
    espeak_SetParameter(espeakRANGE, std::clamp(voice.range, 0, 100), 0);

    if (!sink.begin(espeak_ng_GetSampleRate(), error))
        return false;
    if (utf8Text.empty())
        return true;
    // Plain text only: no SSML and no phoneme brackets, so a comment cannot steer the synthesiser.
    current = { &sink, error, false };
    const espeak_ERROR result
        = espeak_Synth(utf8Text.c_str(), utf8Text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    espeak_Synchronize();
    const bool failed = current.failed;
    current = {};
    if (failed)
        return false;
    if (result != EE_OK) {
        *error = "espeak-ng could not render the text";
        return false;
    }
    return true;
}

std::optional<Rendering> renderSpeech(const std::string &utf8Text, const EspeakVoice &voice, std::string *error)
{
    Rendering rendering;
    CollectingSink sink(&rendering);
    if (!renderSpeech(utf8Text, voice, sink, error))
        return std::nullopt;
    return rendering;
}

} // namespace varnhold::speech
