#pragma once
// A RIFF/WAVE image (16-bit PCM, mono) in memory.

#include <cstdint>
#include <vector>

namespace varnhold::aquestalk {

// malloc'd, so that the C interface can free it; null when out of memory. `size` gets its length.
unsigned char *makeWaveImage(const std::vector<std::int16_t> &samples, int sampleRate, int *size);

} // namespace varnhold::aquestalk
