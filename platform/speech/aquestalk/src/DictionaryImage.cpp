/*
 * Turns dictionary source text into a table of readings, the table into a binary image, and the
 * image back into a Dictionary. The three steps share one entry check, so the source parser, the
 * encoder and the decoder accept the same written forms and readings. Failures come back as an
 * empty optional, with the reason in an optional error string. The decoder works from the header
 * outwards: magic, size, checksum, then the entries, and each step relies on the one before it.
 */
#include "DictionaryImage.h"

#include "ByteOrder.h"
#include "PhoneticText.h"

#include "platform/speech/aquestalk/common/Utf8.h"

#include <sstream>

namespace varnhold::aquestalk {
namespace {

// The 8-byte magic and three u32 fields: 8 + 3 * 4 = 20.
constexpr std::size_t kHeaderSize = 20;

// Both tags are eight bytes long, which the fixed offsets 8, 12 and 16 in decodeDictionary count
// on. They differ so that an image given for the wrong kind is refused.
const char *magicFor(DictionaryKind kind)
{
    return kind == DictionaryKind::System ? "VHAQSYS1" : "VHAQUSR1";
}

// The constant false lets checkEntry report and return in one statement.
bool fail(std::string *error, const std::string &message)
{
    if (error)
        *error = message;
    return false;
}

// An empty reading is refused as well, since isPhoneticText fails on empty text.
bool checkEntry(const std::string &key, const std::string &reading, std::string *error)
{
    // The converter gets its text as a C string, so a key with a NUL inside could never match.
    if (key.empty() || key.size() > kMaxDictionaryKey || key.find('\0') != std::string::npos
        || !speech::isValidUtf8(key))
        return fail(error, "unusable written form \"" + key + "\"");
    if (reading.size() > kMaxDictionaryReading || !isPhoneticText(reading))
        return fail(error, "reading of \"" + key + "\" is not phonetic text: \"" + reading + "\"");
    return true;
}

} // namespace

// The map is sorted and its keys are unique, so equal tables give identical images. One entry "A"
// to "エー" takes 2 + 1 + 2 + 6 = 11 bytes, an image of 31.
std::optional<std::string> encodeDictionary(DictionaryKind kind, const std::map<std::string, std::string> &readings,
                                            std::string *error)
{
    std::string body;
    for (const auto &[key, reading] : readings) {
        if (!checkEntry(key, reading, error))
            return std::nullopt;
        // checkEntry has limited the lengths to 255 and 1024, so neither cast to u16 loses bits.
        appendU16(body, std::uint16_t(key.size()));
        body += key;
        appendU16(body, std::uint16_t(reading.size()));
        body += reading;
    }
    if (body.size() + kHeaderSize > kMaxDictionaryImage) {
        fail(error, "too many entries for one image");
        return std::nullopt;
    }
    std::string image = magicFor(kind);
    appendU32(image, std::uint32_t(kHeaderSize + body.size()));
    appendU32(image, std::uint32_t(readings.size()));
    appendU32(image, fnv1a(reinterpret_cast<const unsigned char *>(body.data()), body.size()));
    image += body;
    return image;
}

std::optional<Dictionary> decodeDictionary(DictionaryKind kind, const void *image, std::string *error)
{
    if (!image) {
        fail(error, "no image");
        return std::nullopt;
    }
    const auto *bytes = static_cast<const unsigned char *>(image);
    if (!hasMagic(bytes, magicFor(kind))) {
        fail(error, "not a dictionary image of this kind");
        return std::nullopt;
    }
    const std::uint32_t size = readU32(bytes + 8);
    const std::uint32_t count = readU32(bytes + 12);
    // Must come before the checksum: with a size below 20 the unsigned subtraction there would
    // wrap round to a huge length.
    if (size < kHeaderSize || size > kMaxDictionaryImage) {
        fail(error, "image size out of range");
        return std::nullopt;
    }
    if (fnv1a(bytes + kHeaderSize, size - kHeaderSize) != readU32(bytes + 16)) {
        fail(error, "image checksum does not match");
        return std::nullopt;
    }
    Dictionary dictionary;
    std::size_t pos = kHeaderSize;
    // Reads one length-prefixed string and moves `pos` past it. `pos` never passes `size`, so
    // comparing the bytes left cannot wrap, while `pos + length` is never formed before it is
    // known to fit.
    const auto take = [&](std::string *out) {
        if (size - pos < 2)
            return false;
        const std::size_t length = readU16(bytes + pos);
        pos += 2;
        if (size - pos < length)
            return false;
        out->assign(reinterpret_cast<const char *>(bytes + pos), length);
        pos += length;
        return true;
    };
    // Nothing is reserved from `count`, so an inflated count just ends at the first entry that
    // does not fit.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string key, reading;
        if (!take(&key) || !take(&reading)) {
            fail(error, "entry runs past the end of the image");
            return std::nullopt;
        }
        if (!checkEntry(key, reading, error))
            return std::nullopt;
        if (!dictionary.readings.emplace(key, reading).second) {
            fail(error, "written form \"" + key + "\" appears twice");
            return std::nullopt;
        }
        // longestMatch starts its search at this length.
        dictionary.longestKey = std::max(dictionary.longestKey, key.size());
    }
    // A count lower than the entries present would otherwise drop the rest unnoticed.
    if (pos != size) {
        fail(error, "bytes left after the last entry");
        return std::nullopt;
    }
    return dictionary;
}

std::optional<std::map<std::string, std::string>> parseDictionarySource(const std::string &text, std::string *error)
{
    std::map<std::string, std::string> readings;
    std::istringstream lines(text);
    std::string line;
    // Skipped lines are counted too, so the number in a message is the line in the source.
    for (int number = 1; std::getline(lines, line); ++number) {
        // Sources with CRLF line ends would otherwise carry the CR into the reading, which is then
        // not phonetic.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        const auto tab = line.find('\t');
        const std::string where = "line " + std::to_string(number) + ": ";
        if (tab == std::string::npos || line.find('\t', tab + 1) != std::string::npos) {
            fail(error, where + "expected a written form and a reading separated by one tab");
            return std::nullopt;
        }
        const std::string key = line.substr(0, tab);
        const std::string reading = line.substr(tab + 1);
        // Collected apart from `error` so that the line number can be put in front.
        std::string why;
        if (!checkEntry(key, reading, &why)) {
            fail(error, where + why);
            return std::nullopt;
        }
        if (!readings.emplace(key, reading).second) {
            fail(error, where + "\"" + key + "\" is already listed");
            return std::nullopt;
        }
    }
    return readings;
}

} // namespace varnhold::aquestalk
