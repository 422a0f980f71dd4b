#pragma once
// Speech synthesis from phonetic kana text into a WAV image in memory.
//
// Error codes: 100 bad argument (null text or a speed below 1); 102 the text is not UTF-8;
// 300 out of memory; 301 the phont is refused; 302 the synthesiser failed; 303 the text
// gives no sound (empty, for one).

#ifdef __cplusplus
extern "C" {
#endif

// Synthesises `koe` (UTF-8 phonetic text) at `iSpeed` (100 is normal, 200 twice as fast)
// with the voice in `phontDat` (null: the default voice). A phont is a 64-byte image of
// ours naming an espeak-ng voice, its pitch and its range. Returns a 16-bit mono PCM
// RIFF/WAVE image and stores its length in bytes in *pSize, or returns null and stores an
// error code (a positive number) there. The image is freed with AquesTalk2_FreeWave.
// Safe to call from several threads; calls are served one at a time.
unsigned char *AquesTalk2_Synthe_Utf8(const char *koe, int iSpeed, int *pSize, void *phontDat);
// Accepts null.
void AquesTalk2_FreeWave(unsigned char *wav);

#ifdef __cplusplus
}
#endif
