/*
 * Drops from a text the UTF-16 units XML cannot hold and, in the stricter function, control
 * characters too. Both use one filter, which returns the given string, still shared, when nothing
 * has to go.
 */
#include <varnhold/foundation/XmlCharacters.h>

namespace varnhold {
namespace {

bool isControl(char16_t u)
{
    // DEL and the C1 range only; units below 0x20 are left to isXmlCharacter().
    return u == 0x7F || (u >= 0x80 && u <= 0x9F);
}

template<class Keep> QString filtered(const QString &text, Keep keep)
{
    const qsizetype size = text.size();
    const QChar *data = text.constData();
    // Whether code unit i starts a character that stays, and how many units it takes.
    auto step = [&](qsizetype i, bool *stays) -> qsizetype {
        const QChar c = data[i];
        // A proper pair stays or goes as two units; a lone surrogate falls through and is dropped.
        if (c.isHighSurrogate() && i + 1 < size && data[i + 1].isLowSurrogate()) {
            *stays = true; // every supplementary character is an XML character
            return 2;
        }
        *stays = !c.isSurrogate() && isXmlCharacter(c.unicode()) && keep(c.unicode());
        return 1;
    };
    qsizetype i = 0;
    for (bool stays = true; i < size;) {
        const qsizetype n = step(i, &stays);
        if (!stays)
            break;
        i += n;
    }
    if (i == size)
        return text;
    QString out;
    out.reserve(size);
    // The prefix found good above is copied in one piece.
    out.append(data, i);
    while (i < size) {
        bool stays = false;
        const qsizetype n = step(i, &stays);
        if (stays)
            out.append(data + i, n);
        i += n;
    }
    return out;
}

} // namespace

QString xmlCharactersOnly(const QString &text)
{
    return filtered(text, [](char16_t) { return true; });
}

QString withoutControlCharacters(const QString &text)
{
    return filtered(text, [](char16_t u) { return !isControl(u); });
}

} // namespace varnhold
