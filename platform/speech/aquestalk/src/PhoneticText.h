#pragma once
// The phonetic text the converter produces and the synthesiser reads: katakana, the
// prolonged sound mark, ASCII digits (read as numbers), the pauses "、" "。" and the
// endings "？" "！".

#include <string>
#include <string_view>

namespace varnhold::aquestalk {

bool isPhoneticCharacter(char32_t c);
bool isPhoneticText(std::string_view utf8);

} // namespace varnhold::aquestalk
