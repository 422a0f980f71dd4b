#pragma once
// Speech synthesis from phonetic kana text into a WAV image in memory.

#ifdef __cplusplus
extern "C" {
#endif

// Synthesises `koe` (UTF-8 phonetic text) at `iSpeed` (100 is normal) with the voice in
// `phontDat` (null: the default voice). Returns the WAV image and stores its length in
// bytes in *pSize, or returns null and stores an error code (a positive number) there.
// The image is freed with AquesTalk2_FreeWave.
unsigned char *AquesTalk2_Synthe_Utf8(const char *koe, int iSpeed, int *pSize, void *phontDat);
void AquesTalk2_FreeWave(unsigned char *wav);

#ifdef __cplusplus
}
#endif
