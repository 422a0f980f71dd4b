/*
 * Finds the installed voices and describes them for the say command. loadVoices goes through the
 * ".SpeechVoice" folders in a directory, and readVoice takes the settings from the property list
 * in each, skipping a folder whose list is unusable. The small helpers pass a missing or mistyped
 * node on as null or an empty optional, so readVoice checks just the final values. findVoice then
 * searches the loaded list by name, and voicesFolder tells where the voices are.
 */
#include "VoiceCatalog.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace varnhold::say {
namespace {

// 1 MiB, which also keeps the size well within the uint32_t that plist_from_memory takes.
constexpr std::uintmax_t kMaxPlistBytes = 1 << 20;

struct PlistDeleter {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

// The node returned still belongs to the tree and must not be freed. A null dict gives null, so
// calls can be chained without checks between them.
plist_t child(plist_t dict, const char *key)
{
    if (!dict || plist_get_node_type(dict) != PLIST_DICT)
        return nullptr;
    return plist_dict_get_item(dict, key);
}

// libplist allocates the string it hands out; it is copied and then freed here.
std::optional<std::string> stringValue(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    char *value = nullptr;
    plist_get_string_val(node, &value);
    if (!value)
        return std::nullopt;
    std::string result(value);
    std::free(value);
    return result;
}

std::optional<int> numberValue(plist_t node)
{
    if (!node)
        return std::nullopt;
    if (plist_get_node_type(node) == PLIST_UINT) {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return int(std::min<uint64_t>(value, 1000));
    }
    if (plist_get_node_type(node) == PLIST_REAL) {
        double value = 0;
        plist_get_real_val(node, &value);
        return int(std::clamp(value, 0.0, 1000.0));
    }
    return std::nullopt;
}

// The voice is named after its folder, so "Anna.SpeechVoice" becomes "Anna". A locale and an
// espeak voice name that passes isSafeEspeakVoiceName are required; the demo text may be missing,
// and pitch and range fall back to 50.
std::optional<SayVoice> readVoice(const fs::path &folder)
{
    const fs::path plistPath = folder / "Contents" / "Info.plist";
    std::error_code error;
    const auto size = fs::file_size(plistPath, error);
    if (error || size > kMaxPlistBytes)
        return std::nullopt;
    std::ifstream in(plistPath, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    const std::string bytes = buffer.str();
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), uint32_t(bytes.size()), &root);
    // Frees the tree on every return below. The strings are copied out, so the voice does not
    // depend on it.
    const PlistPtr owner(root);

    plist_t attributes = child(root, "VoiceAttributes");
    plist_t synthesizer = child(attributes, "VoiceSynthesizer");
    SayVoice voice;
    voice.name = folder.stem().string();
    const auto locale = stringValue(child(attributes, "VoiceLocaleIdentifier"));
    const auto espeakVoice = stringValue(child(synthesizer, "Voice"));
    if (!locale || !espeakVoice || !speech::isSafeEspeakVoiceName(*espeakVoice))
        return std::nullopt;
    voice.locale = *locale;
    voice.demoText = stringValue(child(attributes, "VoiceDemoText")).value_or(std::string());
    voice.synthesizer.name = *espeakVoice;
    voice.synthesizer.pitch = numberValue(child(synthesizer, "Pitch")).value_or(50);
    voice.synthesizer.range = numberValue(child(synthesizer, "Range")).value_or(50);
    return voice;
}

// Changes ASCII letters alone; the bytes of other UTF-8 characters stay as they are and must match
// exactly.
std::string lowered(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

} // namespace

// A folder that can't be opened gives an empty list, not an error.
std::vector<SayVoice> loadVoices(const std::string &folder)
{
    std::vector<SayVoice> voices;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() != ".SpeechVoice" || !it->is_directory(error))
            continue;
        if (auto voice = readVoice(it->path()))
            voices.push_back(std::move(*voice));
    }
    // Directory order is unspecified, so sorting makes the list the same from run to run.
    std::sort(voices.begin(), voices.end(), [](const SayVoice &a, const SayVoice &b) { return a.name < b.name; });
    return voices;
}

// The pointer leads into voices and holds while that vector is neither changed nor destroyed. If
// names differ only in case, the first in the list wins.
const SayVoice *findVoice(const std::vector<SayVoice> &voices, const std::string &name)
{
    const std::string wanted = lowered(name);
    for (const SayVoice &voice : voices) {
        if (lowered(voice.name) == wanted)
            return &voice;
    }
    return nullptr;
}

// A non-empty environment variable comes first. An executable outside its build folder uses the
// installed path relative to itself, so the installation can be moved; otherwise the build's own
// voices are used.
std::string voicesFolder()
{
    if (const char *overridden = std::getenv("VARNHOLD_VOICES_FOLDER"); overridden && *overridden)
        return overridden;
    std::error_code error;
    const fs::path executableFolder = fs::read_symlink("/proc/self/exe", error).parent_path();
    // The link in /proc gives a resolved path, so the build folder is resolved as well before the
    // two are compared.
    if (!error && executableFolder != fs::weakly_canonical(VARNHOLD_SAY_BUILT_FOLDER, error))
        return (executableFolder / VARNHOLD_SAY_INSTALLED_VOICES).lexically_normal().string();
    return VARNHOLD_SAY_BUILT_VOICES;
}

} // namespace varnhold::say
