#pragma once
// Sound files for tests, written with libsndfile: a sine tone in any format it writes.

#include <QByteArray>
#include <QString>

#include <sndfile.h>

namespace varnhold::testkit {

struct Tone {
    int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    double seconds = 0.5;
    double amplitude = 0.5;
    double frequency = 440.0;
    int sampleRate = 22050;
    int channels = 1;
};

// Writes the tone to `path`; false when libsndfile refuses.
bool writeTone(const QString &path, const Tone &tone);
// The bytes of the tone's file; empty when libsndfile refuses.
QByteArray toneBytes(const Tone &tone);

} // namespace varnhold::testkit
