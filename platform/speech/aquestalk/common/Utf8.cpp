/*
 * Decodes, encodes and classifies UTF-8 one code point at a time. The text walkers share one
 * pattern: decode at a position, treat length 0 as malformed, otherwise advance by the length
 * returned.
 */
#include "Utf8.h"

namespace varnhold::speech {

// `codePoint` is written only on success, so callers must look at the length before using it.
std::size_t decodeUtf8(std::string_view text, std::size_t pos, char32_t *codePoint)
{
    if (pos >= text.size())
        return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t length;
    char32_t value;
    char32_t minimum;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        // `minimum` is the smallest value that needs this many bytes; anything below it is an
        // overlong form, such as C0 80 for zero.
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (pos + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E3 81 82 goes from 0x3 to 0xC1 to 0x3042.
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return length;
}

// Does not check its argument: surrogates and values above 0x10FFFF would be written as bytes that
// decodeUtf8 refuses.
void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool isValidUtf8(std::string_view text)
{
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c;
        const std::size_t length = decodeUtf8(text, pos, &c);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

bool isHiragana(char32_t c)
{
    return c >= 0x3041 && c <= 0x3096;
}

bool isKatakana(char32_t c)
{
    // The middle dot, 0x30FB, lies between the two parts and is left out.
    return (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC;
}

std::string hiraganaToKatakana(std::string_view text)
{
    std::string out;
    // Hiragana and their katakana both take three bytes, so the result is never longer than the
    // input.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c;
        const std::size_t length = decodeUtf8(text, pos, &c);
        if (length == 0) {
            // Skips a single byte, so that a valid character right after a broken one is still
            // found.
            ++pos;
            continue;
        }
        // The two blocks run in parallel 0x60 apart: 0x3042 becomes 0x30A2.
        appendUtf8(out, isHiragana(c) ? c + 0x60 : c);
        pos += length;
    }
    return out;
}

bool isKatakanaText(std::string_view text)
{
    // Without this the loop would accept empty text.
    if (text.empty())
        return false;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c;
        const std::size_t length = decodeUtf8(text, pos, &c);
        if (length == 0 || !isKatakana(c))
            return false;
        pos += length;
    }
    return true;
}

} // namespace varnhold::speech
