/*
 * Writes samples to a temporary file through libsndfile and renames it to the requested path once
 * the sound file has been closed without error. The steps share one ok flag: the first failure
 * sets the message, later steps keep it, and the temporary file is removed at the end.
 */
#include "SoundFileWriter.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace varnhold::say {
namespace {

// Compares ASCII letters without regard to case, so "A.WAV" counts, whatever the locale.
bool endsWithWav(const std::string &path)
{
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    for (char &c : tail)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".wav";
}

} // namespace

bool writeSoundFile(const std::string &path, const std::vector<std::int16_t> &samples, int sampleRate,
                    std::string *error)
{
    // mkstemp replaces the X's in this string, so it holds the real name for the rename or removal
    // below.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        *error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private to its owner. The umask can be read only by setting it, so it
    // is put back at once; a mask of 022 gives the usual 0644. The mask belongs to the whole
    // process, so files made by other threads in between are affected.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = (endsWithWav(path) ? SF_FORMAT_WAV : SF_FORMAT_AIFF) | SF_FORMAT_PCM_16;
    // SF_TRUE hands the descriptor over, so sf_close closes it too.
    SNDFILE *file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    bool ok = file != nullptr;
    if (!ok) {
        *error = std::string("cannot write sound: ") + sf_strerror(nullptr);
        close(fd);
    } else {
        ok = sf_write_short(file, samples.data(), sf_count_t(samples.size())) == sf_count_t(samples.size());
        if (!ok)
            *error = std::string("cannot write sound: ") + sf_strerror(file);
        // Closing completes the file and can fail by itself; an earlier write error keeps its
        // message.
        if (sf_close(file) != 0 && ok) {
            ok = false;
            *error = "cannot finish " + path;
        }
    }
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        *error = "cannot write " + path + ": " + std::strerror(errno);
    }
    if (!ok)
        std::remove(temporary.c_str());
    return ok;
}

} // namespace varnhold::say
