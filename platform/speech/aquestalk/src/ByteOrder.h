#pragma once
// Little-endian fields of our resource images, independent of the host's byte order.

#include <cstdint>
#include <string>

namespace varnhold::aquestalk {

inline std::uint32_t readU32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

inline std::uint16_t readU16(const unsigned char *p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}

inline void appendU32(std::string &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

inline void appendU16(std::string &out, std::uint16_t v)
{
    out += char(v & 0xFF);
    out += char(v >> 8);
}

inline std::uint32_t fnv1a(const unsigned char *p, std::size_t size)
{
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ p[i]) * 16777619u;
    return hash;
}

// Compares a magic tag byte by byte and stops at the first difference, so a short image
// (resource bytes always end in a NUL) is never read past its end.
inline bool hasMagic(const unsigned char *p, const char *magic)
{
    for (; *magic; ++magic, ++p) {
        if (*p != static_cast<unsigned char>(*magic))
            return false;
    }
    return true;
}

} // namespace varnhold::aquestalk
