// A say-compatible command: speaks text with espeak-ng on the audio server, or renders it
// into a sound file. For a Japanese voice MeCab first gives the kana reading of the text, so
// kanji are spoken, not spelled.

#include "SayOptions.h"
#include "SoundFileWriter.h"
#include "SpeechPlayback.h"
#include "VoiceCatalog.h"

#include "platform/speech/aquestalk/common/EspeakRenderer.h"
#include "platform/speech/aquestalk/common/KanaReader.h"
#include "platform/speech/aquestalk/common/Utf8.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

using namespace varnhold;
using namespace varnhold::say;

namespace {

// Like the system command, the default rate is espeak-ng's normal one.
constexpr double kDefaultRate = 175.0;
// espeak-ng's own voices all speak at this rate; the playback connects for it before the
// synthesiser has started (and again should it differ).
constexpr int kEspeakSampleRate = 22050;

int fail(const std::string &message)
{
    std::cerr << "say: " << message << "\n";
    return 1;
}

void printUsage(std::ostream &out)
{
    out << "usage: say [-v VOICE] [-r RATE] [-o FILE] [-f FILE | TEXT...]\n"
           "  -v VOICE   the voice to speak with; -v '?' lists the voices\n"
           "  -r RATE    words per minute\n"
           "  -o FILE    the sound file to write (AIFF; WAV for a .wav name); without it\n"
           "             the speech plays on the audio server (PulseAudio)\n"
           "  -f FILE    read the text from FILE ('-' for standard input)\n"
           "  --         every argument after it is text\n";
}

void listVoices(const std::vector<SayVoice> &voices)
{
    for (const SayVoice &voice : voices) {
        std::string name = voice.name;
        std::string locale = voice.locale;
        name.resize(std::max<std::size_t>(name.size(), 20), ' ');
        locale.resize(std::max<std::size_t>(locale.size(), 9), ' ');
        std::cout << name << " " << locale << " # " << voice.demoText << "\n";
    }
}

// The viewer is a Japanese one: its first Japanese voice, else the first voice.
const SayVoice *defaultVoice(const std::vector<SayVoice> &voices)
{
    for (const SayVoice &voice : voices) {
        if (voice.isJapanese())
            return &voice;
    }
    return &voices.front();
}

bool readText(const SayOptions &options, std::string *text)
{
    if (!options.words.empty()) {
        *text = joinedText(options.words);
        return true;
    }
    std::ostringstream buffer;
    if (options.inputFile.empty() || options.inputFile == "-") {
        buffer << std::cin.rdbuf();
    } else {
        std::ifstream in(options.inputFile, std::ios::binary);
        if (!in)
            return false;
        buffer << in.rdbuf();
    }
    *text = buffer.str();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const ParseResult parsed = parseSayArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::cerr << "say: " << parsed.error << "\n";
        printUsage(std::cerr);
        return 1;
    }
    const SayOptions &options = *parsed.options;
    if (options.help) {
        printUsage(std::cout);
        return 0;
    }

    const std::vector<SayVoice> voices = loadVoices(voicesFolder());
    if (options.listVoices) {
        listVoices(voices);
        return 0;
    }
    if (voices.empty())
        return fail("no voices in " + voicesFolder());
    const SayVoice *voice = options.voice.empty() ? defaultVoice(voices) : findVoice(voices, options.voice);
    if (!voice)
        return fail("voice `" + options.voice + "' not found");
    // Connecting to the audio server takes a while: it runs while the text is read and the
    // synthesiser starts.
    std::unique_ptr<SpeechPlayback> playback;
    if (options.outputFile.empty())
        playback = std::make_unique<SpeechPlayback>(kEspeakSampleRate);

    std::string text;
    if (!readText(options, &text))
        return fail("cannot read " + options.inputFile);
    if (!speech::isValidUtf8(text))
        return fail("the text is not UTF-8");

    speech::EspeakVoice synthesizer = voice->synthesizer;
    synthesizer.rate = int(std::lround(std::min(options.rate.value_or(kDefaultRate), 1e6)));
    if (voice->isJapanese() && !text.empty()) {
        // espeak-ng loads its data and the voice while MeCab starts and reads the text.
        std::jthread preparing([&synthesizer] { speech::prepareVoice(synthesizer); });
        std::string error;
        auto reader = speech::KanaReader::create(&error);
        if (!reader)
            return fail(error);
        text = reader->read(text);
    }

    std::string error;
    if (playback) {
        if (!speech::renderSpeech(text, synthesizer, *playback, &error) || !playback->finish(&error))
            return fail(error);
        return 0;
    }
    const auto rendering = speech::renderSpeech(text, synthesizer, &error);
    if (!rendering)
        return fail(error);
    if (!writeSoundFile(options.outputFile, rendering->samples, rendering->sampleRate, &error))
        return fail(error);
    return 0;
}
