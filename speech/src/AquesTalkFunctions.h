#pragma once
// The converter's and synthesiser's C functions as the AquesTalk engine calls them, so a
// test can put its own in their place. Defaults: the linked libraries.

namespace varnhold {

struct AquesTalkFunctions {
    void *(*createKanji2Koe)(const void *systemDictionary, const void *userDictionary, int *error);
    int (*convert)(void *handle, const char *kanji, char *koe, int bufferSize);
    void (*releaseKanji2Koe)(void *handle);
    unsigned char *(*synthesize)(const char *koe, int speed, int *size, void *phont);
    void (*freeWave)(unsigned char *wave);

    static AquesTalkFunctions library();
};

} // namespace varnhold
