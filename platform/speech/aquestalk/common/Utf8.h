#pragma once
// Just enough UTF-8 for the speech layer: walking code points and telling kana apart.

#include <cstddef>
#include <string>
#include <string_view>

namespace varnhold::speech {

// Decodes the code point at `pos`; returns its length in bytes, or 0 for a malformed
// sequence (overlong forms, surrogates and truncated sequences included).
std::size_t decodeUtf8(std::string_view text, std::size_t pos, char32_t *codePoint);
void appendUtf8(std::string &out, char32_t codePoint);
bool isValidUtf8(std::string_view text);

bool isHiragana(char32_t c);
bool isKatakana(char32_t c); // the prolonged sound mark included
// Hiragana become katakana; everything else is copied. Malformed bytes are dropped.
std::string hiraganaToKatakana(std::string_view text);
// True when `text` is made of katakana (and the prolonged sound mark) only, and not empty.
bool isKatakanaText(std::string_view text);

} // namespace varnhold::speech
