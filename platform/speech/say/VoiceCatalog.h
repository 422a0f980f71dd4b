#pragma once
// The voices of the say command: one <Name>.SpeechVoice/Contents/Info.plist per voice in
// the voices folder. "VoiceAttributes" holds the locale ("VoiceLocaleIdentifier"), a demo
// sentence ("VoiceDemoText") and "VoiceSynthesizer": the espeak-ng voice ("Voice"), its
// "Pitch" and "Range" (0..100).

#include "platform/speech/aquestalk/common/EspeakRenderer.h"

#include <optional>
#include <string>
#include <vector>

namespace varnhold::say {

struct SayVoice {
    std::string name; // the folder's name without ".SpeechVoice"
    std::string locale;
    std::string demoText;
    speech::EspeakVoice synthesizer;

    bool isJapanese() const { return locale.rfind("ja", 0) == 0; }
};

// The usable voices, sorted by name; entries that are not voices, or whose property list
// is unreadable or names an unusable synthesiser voice, are left out.
std::vector<SayVoice> loadVoices(const std::string &folder);
// Matched without regard to ASCII case.
const SayVoice *findVoice(const std::vector<SayVoice> &voices, const std::string &name);

// $VARNHOLD_VOICES_FOLDER, else the folder that belongs with this executable.
std::string voicesFolder();

} // namespace varnhold::say
