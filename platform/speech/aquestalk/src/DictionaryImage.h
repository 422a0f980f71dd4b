#pragma once
// The converter's dictionary images: a table of written forms and their phonetic readings.
//
// Layout (little-endian): magic (8 bytes: "VHAQSYS1" system, "VHAQUSR1" user), image size
// in bytes (u32, header included), entry count (u32), FNV-1a of the bytes after the
// 20-byte header (u32), then per entry: key length (u16), key, reading length (u16),
// reading. Keys are UTF-8 without NUL, at most 255 bytes, unique; readings are phonetic text
// of at most 1024 bytes.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace varnhold::aquestalk {

enum class DictionaryKind { System, User };

struct Dictionary {
    std::map<std::string, std::string> readings;
    std::size_t longestKey = 0; // in bytes
};

constexpr std::size_t kMaxDictionaryKey = 255;
constexpr std::size_t kMaxDictionaryReading = 1024;
constexpr std::size_t kMaxDictionaryImage = 64u << 20;

// The whole image, ready to be written to a file. Fails (with `error`) on an entry that
// the format does not allow.
std::optional<std::string> encodeDictionary(DictionaryKind kind, const std::map<std::string, std::string> &readings,
                                            std::string *error);
// Reads an image of unknown length: the header's size is trusted only after the magic has
// matched, and then every field is checked against it and the checksum.
std::optional<Dictionary> decodeDictionary(DictionaryKind kind, const void *image, std::string *error);

// "key<TAB>reading" lines; '#' starts a comment line, blank lines are skipped.
std::optional<std::map<std::string, std::string>> parseDictionarySource(const std::string &text, std::string *error);

} // namespace varnhold::aquestalk
