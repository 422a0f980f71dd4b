#pragma once
// The characters an XML 1.0 document can hold, for every writer of XML files (property
// lists, the comment log) and for readers that hand outside text on as if it came from one.

#include <QString>

namespace varnhold {

// XML 1.0's Char: TAB, LF, CR, U+0020 to U+D7FF, U+E000 to U+FFFD, U+10000 and above.
constexpr bool isXmlCharacter(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// `text` without what XML 1.0 cannot carry: C0 controls but TAB, LF and CR, unpaired
// surrogates, U+FFFE and U+FFFF. The same string (no copy) when nothing is dropped.
QString xmlCharactersOnly(const QString &text);

// As above, and also without DEL and the C1 controls: XML may hold them, but readers of
// comments (overlays, speech) show them as boxes or stop at them.
QString withoutControlCharacters(const QString &text);

} // namespace varnhold
