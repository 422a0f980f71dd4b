#pragma once
// Writes rendered speech as a sound file with libsndfile.

#include <cstdint>
#include <string>
#include <vector>

namespace varnhold::say {

// 16-bit PCM mono; WAV when the name ends in ".wav", AIFF otherwise. The file is written
// beside its destination and renamed into place, so a failure never leaves half a file
// and a link at the destination is replaced, not written through.
bool writeSoundFile(const std::string &path, const std::vector<std::int16_t> &samples, int sampleRate,
                    std::string *error);

} // namespace varnhold::say
