#pragma once
// Conversion of Japanese text (kanji and kana) into phonetic kana text.

#ifdef __cplusplus
extern "C" {
#endif

// Creates a converter on the system dictionary image `pSysDic` and the user dictionary
// image `pUserDic` (either may be null for none). Both images must stay in memory, unchanged,
// until the converter is released. Returns null and stores a non-zero code in *pErr when
// an image is refused.
void *AqKanji2Koe_Create_Ptr(const void *pSysDic, const void *pUserDic, int *pErr);
// Converts the UTF-8 text `kanji` into phonetic text in `koe`, terminated, within
// `nBufKoe` bytes. Returns 0 on success, non-zero when the result does not fit or the
// handle is null.
int AqKanji2Koe_Convert(void *hAqKanji2Koe, const char *kanji, char *koe, int nBufKoe);
void AqKanji2Koe_Release(void *hAqKanji2Koe);

#ifdef __cplusplus
}
#endif
