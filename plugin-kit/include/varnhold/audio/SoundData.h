#pragma once
// Decoded sound: interleaved float samples in -1..1.

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace varnhold {

struct SoundData {
    std::vector<float> samples;
    int channels = 0;
    int sampleRate = 0;

    std::size_t frames() const { return channels > 0 ? samples.size() / std::size_t(channels) : 0; }
    double duration() const { return sampleRate > 0 ? double(frames()) / double(sampleRate) : 0.0; }

    // Any format libsndfile reads (AIFF, WAV, FLAC, Ogg, ...); nullopt for anything else,
    // including a sound without frames.
    static std::optional<SoundData> decode(const QByteArray &bytes);
    static std::optional<SoundData> decodeFile(const QString &path);
};

} // namespace varnhold
