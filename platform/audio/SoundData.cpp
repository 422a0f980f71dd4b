/*
 * Decodes audio bytes into interleaved float samples with libsndfile. The callbacks present a byte
 * array to the library as a file, with MemoryFile holding the read position between calls.
 * decode() opens that view, checks the header's figures and collects frames in blocks up to a
 * length limit; decodeFile() loads a file whole and hands it on.
 */
#include <varnhold/audio/SoundData.h>

#include <QFile>

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace varnhold {
namespace {

// Longer sounds than this are cut: nothing the plug-ins play comes close, and a corrupt
// header must not make us decode without end.
constexpr double kMaxSeconds = 600.0;
// Bounds the decoding block to 65536 floats, and keeps a decoded sound's channel count within the
// 8 bits PulseSoundPlayer narrows it to.
constexpr int kMaxChannels = 16;

struct MemoryFile {
    const QByteArray *bytes;
    sf_count_t position = 0;
};

sf_count_t fileLength(void *userdata)
{
    return static_cast<MemoryFile *>(userdata)->bytes->size();
}

sf_count_t seek(sf_count_t offset, int whence, void *userdata)
{
    auto *file = static_cast<MemoryFile *>(userdata);
    sf_count_t base = 0;
    if (whence == SEEK_CUR)
        base = file->position;
    else if (whence == SEEK_END)
        base = file->bytes->size();
    // In a 100-byte array, an offset of -10 from the end gives 90. A target past the end is
    // accepted, and read() then returns 0 there.
    const sf_count_t target = base + offset;
    if (target < 0)
        return -1;
    file->position = target;
    return target;
}

sf_count_t read(void *ptr, sf_count_t count, void *userdata)
{
    auto *file = static_cast<MemoryFile *>(userdata);
    const sf_count_t size = file->bytes->size();
    if (count <= 0 || file->position >= size)
        return 0;
    const sf_count_t n = std::min(count, size - file->position);
    std::memcpy(ptr, file->bytes->constData() + file->position, std::size_t(n));
    file->position += n;
    return n;
}

sf_count_t write(const void *, sf_count_t, void *)
{
    return 0;
}

sf_count_t tell(void *userdata)
{
    return static_cast<MemoryFile *>(userdata)->position;
}

} // namespace

std::optional<SoundData> SoundData::decode(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    SF_VIRTUAL_IO io { fileLength, seek, read, write, tell };
    MemoryFile file { &bytes };
    // libsndfile requires the format field to be zero when opening for reading, hence the zeroed
    // struct.
    SF_INFO info {};
    SNDFILE *sf = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (!sf)
        return std::nullopt;
    std::optional<SoundData> result;
    if (info.channels > 0 && info.channels <= kMaxChannels && info.samplerate > 0) {
        SoundData data;
        data.channels = info.channels;
        data.sampleRate = info.samplerate;
        // At 44100 Hz this is 26460000 frames. The loop reads 6459 full blocks of 4096 and asks
        // for 3936 in the last one.
        const sf_count_t maxFrames = sf_count_t(kMaxSeconds * info.samplerate);
        std::vector<float> chunk(std::size_t(4096 * info.channels));
        sf_count_t total = 0;
        while (total < maxFrames) {
            const sf_count_t want = std::min<sf_count_t>(4096, maxFrames - total);
            const sf_count_t got = sf_readf_float(sf, chunk.data(), want);
            if (got <= 0)
                break;
            // sf_readf_float counts frames, while the vector counts single samples, hence the
            // factor of the channel count.
            data.samples.insert(data.samples.end(), chunk.begin(), chunk.begin() + got * info.channels);
            total += got;
        }
        // A readable header without a single frame is no sound, so the result stays empty.
        if (total > 0)
            result = std::move(data);
    }
    sf_close(sf);
    return result;
}

std::optional<SoundData> SoundData::decodeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return decode(file.readAll());
}

} // namespace varnhold
