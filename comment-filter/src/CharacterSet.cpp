/*
 * Tests UTF-16 units against a whitespace rule, switched by a flag, and then against a string of
 * extra characters. The factories return sets by value, so adding characters to one set leaves the
 * others unchanged.
 */
#include "CharacterSet.h"

namespace varnhold {

CharacterSet CharacterSet::whitespaceAndNewlineCharacterSet()
{
    CharacterSet set;
    set.m_whitespaceAndNewlines = true;
    return set;
}

CharacterSet CharacterSet::commentArtSeparatorSet()
{
    CharacterSet set = whitespaceAndNewlineCharacterSet();
    set.addCharactersInString(QString(QChar(0x3000)));
    return set;
}

bool CharacterSet::characterIsMember(char16_t unit) const
{
    if (m_whitespaceAndNewlines) {
        // These are control characters to Unicode, so the separator categories below would miss
        // them.
        if ((unit >= 0x0009 && unit <= 0x000D) || unit == 0x0085)
            return true;
        // A lone surrogate unit has its own category, so pairs never match here.
        switch (QChar(unit).category()) {
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            break;
        }
    }
    return m_extra.contains(QChar(unit));
}

} // namespace varnhold
