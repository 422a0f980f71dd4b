// Everything else in the library is hidden; these are its interface.
#pragma GCC visibility push(default)
#include "AqKanji2Koe.h"
#pragma GCC visibility pop

#include "DictionaryImage.h"
#include "PhoneticConverter.h"
#include "StatusCodes.h"

#include "platform/speech/aquestalk/common/Utf8.h"

#include <cstring>
#include <new>

using namespace varnhold::aquestalk;

namespace {

// A null `error` is allowed, so AqKanji2Koe_Create_Ptr can be called without asking for the code.
void setError(int *error, int code)
{
    if (error)
        *error = code;
}

} // namespace

extern "C" {

// Returns an opaque PhoneticConverter handle that the caller gives back to AqKanji2Koe_Release.
// Decoding copies the entries into strings of the converter's own, so the images need not outlive
// this call. A null image is no error: its Dictionary stays empty and matches nothing.
void *AqKanji2Koe_Create_Ptr(const void *pSysDic, const void *pUserDic, int *pErr)
{
    setError(pErr, kOk);
    try {
        Dictionary system, user;
        if (pSysDic) {
            auto decoded = decodeDictionary(DictionaryKind::System, pSysDic, nullptr);
            if (!decoded) {
                setError(pErr, kSystemDictionaryRefused);
                return nullptr;
            }
            system = std::move(*decoded);
        }
        if (pUserDic) {
            auto decoded = decodeDictionary(DictionaryKind::User, pUserDic, nullptr);
            if (!decoded) {
                setError(pErr, kUserDictionaryRefused);
                return nullptr;
            }
            user = std::move(*decoded);
        }
        auto reader = varnhold::speech::KanaReader::create(nullptr);
        if (!reader) {
            setError(pErr, kAnalyserUnavailable);
            return nullptr;
        }
        return new PhoneticConverter(std::move(system), std::move(user), std::move(reader));
    } catch (const std::bad_alloc &) {
        // Lack of memory leaves the C interface as a code, not as a C++ exception.
        setError(pErr, kOutOfMemory);
        return nullptr;
    }
}

int AqKanji2Koe_Convert(void *hAqKanji2Koe, const char *kanji, char *koe, int nBufKoe)
{
    if (!koe || nBufKoe <= 0)
        return kBadArgument;
    // Emptied before the remaining checks, so a failure from here on leaves a terminated empty
    // text.
    koe[0] = '\0';
    if (!hAqKanji2Koe || !kanji)
        return kBadArgument;
    const std::string_view text(kanji);
    if (!varnhold::speech::isValidUtf8(text))
        return kMalformedText;
    try {
        const std::string phonetic = static_cast<PhoneticConverter *>(hAqKanji2Koe)->convert(text);
        // `>=` keeps one byte for the NUL: the 12 bytes of "トーホー" need a buffer of 13.
        if (phonetic.size() >= std::size_t(nBufKoe))
            return kDoesNotFit;
        std::memcpy(koe, phonetic.c_str(), phonetic.size() + 1);
        return kOk;
    } catch (const std::bad_alloc &) {
        return kOutOfMemory;
    }
}

void AqKanji2Koe_Release(void *hAqKanji2Koe)
{
    // The cast restores the real type so that the destructor runs; a null handle does nothing.
    delete static_cast<PhoneticConverter *>(hAqKanji2Koe);
}

} // extern "C"
