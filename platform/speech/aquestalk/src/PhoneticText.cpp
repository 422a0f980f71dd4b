/*
 * Defines which characters count as phonetic text, for the readings in dictionaries and for what
 * the converter spells out itself; a text passes when it is not empty and each character decodes
 * and is allowed.
 */
#include "PhoneticText.h"

#include "platform/speech/aquestalk/common/Utf8.h"

namespace varnhold::aquestalk {

bool isPhoneticCharacter(char32_t c)
{
    return speech::isKatakana(c) || (c >= U'0' && c <= U'9') || c == U'、' || c == U'。' || c == U'？' || c == U'！';
}

bool isPhoneticText(std::string_view text)
{
    if (text.empty())
        return false;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c;
        const std::size_t length = speech::decodeUtf8(text, pos, &c);
        if (length == 0 || !isPhoneticCharacter(c))
            return false;
        pos += length;
    }
    return true;
}

} // namespace varnhold::aquestalk
