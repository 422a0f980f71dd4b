// espeak-ng (1.51) opens an audio device through pcaudiolib when its output is set up, even
// for synchronous output, which never plays: for PulseAudio that is a connection to the
// server, milliseconds before the first sound and a client the server sees for nothing. This
// command plays or writes the samples itself, so the device stays unopened: espeak-ng's call
// of pcaudiolib's constructor comes here (the executable's definition is found first), and no
// device is an outcome espeak-ng takes as it comes, as on a machine without sound.

struct audio_object;

extern "C" audio_object *create_audio_device_object(const char *, const char *, const char *)
{
    return nullptr;
}
