/*
 * Builds the 44-byte RIFF/WAVE header and the samples, written as little-endian bytes, in one
 * malloc'd block.
 */
#include "WaveImage.h"

#include "ByteOrder.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace varnhold::aquestalk {

unsigned char *makeWaveImage(const std::vector<std::int16_t> &samples, int sampleRate, int *size)
{
    const std::size_t dataBytes = samples.size() * 2;
    // The total length must fit the int in `*size`; a longer recording returns null like a failed
    // malloc.
    if (dataBytes > std::size_t(std::numeric_limits<int>::max()) - 44)
        return nullptr;
    std::string header = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36.
    appendU32(header, std::uint32_t(36 + dataBytes));
    header += "WAVEfmt ";
    appendU32(header, 16);
    appendU16(header, 1); // PCM
    appendU16(header, 1); // mono
    appendU32(header, std::uint32_t(sampleRate));
    // Bytes per second: one channel of 2-byte samples, so 22050 Hz gives 44100.
    appendU32(header, std::uint32_t(sampleRate * 2));
    appendU16(header, 2);
    appendU16(header, 16);
    header += "data";
    appendU32(header, std::uint32_t(dataBytes));

    auto *image = static_cast<unsigned char *>(std::malloc(header.size() + dataBytes));
    if (!image)
        return nullptr;
    std::memcpy(image, header.data(), header.size());
    unsigned char *out = image + header.size();
    for (const std::int16_t s : samples) {
        // Unsigned, so that the shift is well defined: -2 becomes 0xFFFE and is stored as FE FF.
        const auto u = std::uint16_t(s);
        *out++ = u & 0xFF;
        *out++ = u >> 8;
    }
    *size = int(header.size() + dataBytes);
    return image;
}

} // namespace varnhold::aquestalk
