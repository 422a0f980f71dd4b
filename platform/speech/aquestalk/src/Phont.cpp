/*
 * Reads and writes the 64-byte voice image and parses its text source. The encoder, the decoder
 * and the parser end in the same check of voice name, pitch and range, so a Phont that fails it is
 * neither written nor returned. The decoder compares the magic and then the checksum before it
 * uses a field.
 */
#include "Phont.h"

#include "ByteOrder.h"

#include <cstring>
#include <sstream>

namespace varnhold::aquestalk {
namespace {

constexpr const char *kMagic = "VHPHONT1";
// With the 8-byte magic the name fills bytes 8 to 47, which puts pitch at 48 and range at 52.
constexpr std::size_t kVoiceField = 40;

// A name of 40 bytes is refused too, so that the padded field keeps at least one NUL.
bool check(const Phont &phont, std::string *error)
{
    if (!speech::isSafeEspeakVoiceName(phont.voice) || phont.voice.size() >= kVoiceField) {
        if (error)
            *error = "unusable voice name \"" + phont.voice + "\"";
        return false;
    }
    if (phont.pitch < 0 || phont.pitch > 100 || phont.range < 0 || phont.range > 100) {
        if (error)
            *error = "pitch and range must lie in 0..100";
        return false;
    }
    return true;
}

} // namespace

std::optional<std::string> encodePhont(const Phont &phont, std::string *error)
{
    if (!check(phont, error))
        return std::nullopt;
    std::string out = kMagic;
    std::string voice = phont.voice;
    voice.resize(kVoiceField, '\0');
    out += voice;
    appendU32(out, std::uint32_t(phont.pitch));
    appendU32(out, std::uint32_t(phont.range));
    appendU32(out, 0);
    // The sum is taken before it is appended, so it covers 8 + 40 + 3 * 4 = 60 bytes and the image
    // ends at 64.
    appendU32(out, fnv1a(reinterpret_cast<const unsigned char *>(out.data()), out.size()));
    return out;
}

std::optional<Phont> decodePhont(const void *data, std::string *error)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    if (!bytes || !hasMagic(bytes, kMagic)) {
        if (error)
            *error = "not a phont";
        return std::nullopt;
    }
    if (fnv1a(bytes, kPhontSize - 4) != readU32(bytes + kPhontSize - 4)) {
        if (error)
            *error = "phont checksum does not match";
        return std::nullopt;
    }
    const char *voice = reinterpret_cast<const char *>(bytes + 8);
    Phont phont;
    // strnlen stops at the field's end when there is no NUL; such a name is 40 bytes long and
    // fails the check.
    phont.voice.assign(voice, strnlen(voice, kVoiceField));
    // Read as signed: FF FF FF FF becomes -1, which the range check refuses.
    phont.pitch = std::int32_t(readU32(bytes + 48));
    phont.range = std::int32_t(readU32(bytes + 52));
    if (!check(phont, error))
        return std::nullopt;
    return phont;
}

// A key that is not given keeps its default from Phont, and a repeated key takes the last value.
std::optional<Phont> parsePhontSource(const std::string &text, std::string *error)
{
    Phont phont;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        const auto equals = line.find('=');
        const std::string key = line.substr(0, equals);
        // A line without '=' gets an empty value, on which std::stoi throws for pitch and range.
        const std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
        try {
            std::size_t used = 0;
            if (key == "voice") {
                phont.voice = value;
            } else if (key == "pitch") {
                phont.pitch = std::stoi(value, &used);
            } else if (key == "range") {
                phont.range = std::stoi(value, &used);
            } else {
                throw std::invalid_argument(key);
            }
            // Refuses trailing characters: for "60x" std::stoi uses 2 of 3 characters.
            if (key != "voice" && used != value.size())
                throw std::invalid_argument(value);
        } catch (const std::exception &) {
            if (error)
                *error = "line " + std::to_string(number) + ": expected voice=, pitch= or range= with a value";
            return std::nullopt;
        }
    }
    if (!check(phont, error))
        return std::nullopt;
    return phont;
}

} // namespace varnhold::aquestalk
