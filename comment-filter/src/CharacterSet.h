#pragma once
// A set of UTF-16 code units, as the filter tests membership one unit at a time.

#include <QString>

namespace varnhold {

class CharacterSet {
public:
    // Unicode categories Zs, Zl and Zp, U+0009 to U+000D and U+0085.
    static CharacterSet whitespaceAndNewlineCharacterSet();
    // The filter's separators: the above plus U+3000 IDEOGRAPHIC SPACE.
    static CharacterSet commentArtSeparatorSet();

    void addCharactersInString(const QString &characters) { m_extra += characters; }
    bool characterIsMember(char16_t unit) const;

private:
    bool m_whitespaceAndNewlines = false;
    QString m_extra;
};

} // namespace varnhold
