#pragma once
// A phont: the voice the synthesiser speaks with. 64 bytes, little-endian: magic
// "VHPHONT1", the espeak-ng voice name (40 bytes, NUL-padded), pitch (i32, 0..100),
// range (i32, 0..100), reserved (u32, 0), FNV-1a of the first 60 bytes (u32).

#include "platform/speech/aquestalk/common/EspeakRenderer.h"

#include <optional>
#include <string>

namespace varnhold::aquestalk {

constexpr std::size_t kPhontSize = 64;

struct Phont {
    std::string voice = "ja";
    int pitch = 50;
    int range = 50;
};

std::optional<std::string> encodePhont(const Phont &phont, std::string *error);
// The caller's pointer must cover kPhontSize bytes once the magic matched.
std::optional<Phont> decodePhont(const void *data, std::string *error);
// "voice=ja+f3", "pitch=60", "range=40" lines; '#' starts a comment line.
std::optional<Phont> parsePhontSource(const std::string &text, std::string *error);

} // namespace varnhold::aquestalk
