/*
 * Renders a sine tone to a sound file through libsndfile; the byte variant writes it into a
 * temporary folder and reads it back before the folder is deleted.
 */
#include "ToneFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

namespace varnhold::testkit {

bool writeTone(const QString &path, const Tone &tone)
{
    SF_INFO info {};
    info.samplerate = tone.sampleRate;
    info.channels = tone.channels;
    info.format = tone.format;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    // The product is cut to whole frames: 0.5 s at 22050 Hz gives 11025.
    const auto frames = sf_count_t(tone.seconds * tone.sampleRate);
    std::vector<float> samples(std::size_t(frames * tone.channels));
    for (sf_count_t i = 0; i < frames; ++i) {
        const float value = float(tone.amplitude * std::sin(2 * M_PI * tone.frequency * double(i) / tone.sampleRate));
        // Samples are interleaved and the channels are identical: with two channels, frame 3 fills
        // slots 6 and 7.
        for (int c = 0; c < tone.channels; ++c)
            samples[std::size_t(i * tone.channels + c)] = value;
    }
    const bool ok = sf_writef_float(file, samples.data(), frames) == frames;
    sf_close(file);
    return ok;
}

QByteArray toneBytes(const Tone &tone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tone"));
    if (!writeTone(path, tone))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace varnhold::testkit
