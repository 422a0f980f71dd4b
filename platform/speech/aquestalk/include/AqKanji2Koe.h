#pragma once
// Conversion of Japanese text (kanji and kana) into phonetic kana text.
//
// Phonetic text is UTF-8 made of katakana, the prolonged sound mark, ASCII digits (read
// as numbers) and the marks 、。？！. The user dictionary's written forms are matched
// first (longest first), MeCab reads the rest, and the system dictionary spells what
// MeCab has no reading for; what none of them can voice is left out.
//
// Status and error codes: 0 success; 100 bad argument (null handle, text or buffer, or a
// buffer size below 1); 101 the result does not fit the buffer; 102 the text is not UTF-8;
// 200 system dictionary image refused; 201 user dictionary image refused; 202 MeCab or its
// UTF-8 dictionary is unavailable; 300 out of memory.

#ifdef __cplusplus
extern "C" {
#endif

// Creates a converter on the system dictionary image `pSysDic` and the user dictionary
// image `pUserDic` (either may be null for none). An image carries its own length, which is
// trusted only once its leading tag has matched; the images are read at creation and not
// referred to afterwards. Returns null and stores a non-zero code in *pErr when an image
// is refused (and 0 there on success).
void *AqKanji2Koe_Create_Ptr(const void *pSysDic, const void *pUserDic, int *pErr);
// Converts the UTF-8 text `kanji` into phonetic text in `koe`, terminated, within
// `nBufKoe` bytes (the terminator included). Returns 0 on success; otherwise a code
// above, with `koe` left empty.
int AqKanji2Koe_Convert(void *hAqKanji2Koe, const char *kanji, char *koe, int nBufKoe);
// Accepts null.
void AqKanji2Koe_Release(void *hAqKanji2Koe);

#ifdef __cplusplus
}
#endif
