#include <varnhold/foundation/JsonText.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>
#include <cstring>
#include <limits>

namespace varnhold {
namespace {

QByteArray encodeThroughDocument(const QJsonValue &value)
{
    // QJsonDocument only takes arrays and objects: encode inside an array, strip it.
    QByteArray bytes = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return bytes.mid(1, bytes.size() - 2);
}

// The text as QJsonDocument writes it (UTF-8, the same escapes), written through a pointer
// (appending byte by byte was most of the time); nullptr for text with a lone surrogate,
// which is left to the document.
char *writePlainString(char *o, QStringView text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    *o++ = '"';
    const char16_t *p = text.utf16();
    const char16_t *end = p + text.size();
    while (p != end) {
        const char16_t c = *p++;
        if (c < 0x80) {
            switch (c) {
            case '"':
                *o++ = '\\';
                *o++ = '"';
                break;
            case '\\':
                *o++ = '\\';
                *o++ = '\\';
                break;
            case '\b':
                *o++ = '\\';
                *o++ = 'b';
                break;
            case '\f':
                *o++ = '\\';
                *o++ = 'f';
                break;
            case '\n':
                *o++ = '\\';
                *o++ = 'n';
                break;
            case '\r':
                *o++ = '\\';
                *o++ = 'r';
                break;
            case '\t':
                *o++ = '\\';
                *o++ = 't';
                break;
            default:
                if (c < 0x20) {
                    *o++ = '\\';
                    *o++ = 'u';
                    *o++ = '0';
                    *o++ = '0';
                    *o++ = kHex[c >> 4];
                    *o++ = kHex[c & 0xf];
                } else {
                    *o++ = char(c);
                }
            }
        } else if (c < 0x800) {
            *o++ = char(0xc0 | (c >> 6));
            *o++ = char(0x80 | (c & 0x3f));
        } else if (QChar::isSurrogate(c)) {
            if (!QChar::isHighSurrogate(c) || p == end || !QChar::isLowSurrogate(*p))
                return nullptr;
            const char32_t u = QChar::surrogateToUcs4(c, *p++);
            *o++ = char(0xf0 | (u >> 18));
            *o++ = char(0x80 | ((u >> 12) & 0x3f));
            *o++ = char(0x80 | ((u >> 6) & 0x3f));
            *o++ = char(0x80 | (u & 0x3f));
        } else {
            *o++ = char(0xe0 | (c >> 12));
            *o++ = char(0x80 | ((c >> 6) & 0x3f));
            *o++ = char(0x80 | (c & 0x3f));
        }
    }
    *o++ = '"';
    return o;
}

} // namespace

char *writeJsonString(char *out, QStringView text)
{
    if (char *end = writePlainString(out, text))
        return end;
    // A lone surrogate: the document writes it as \udxxx, six bytes, so it fits all the same.
    const QByteArray encoded = encodeThroughDocument(text.toString());
    std::memcpy(out, encoded.constData(), std::size_t(encoded.size()));
    return out + encoded.size();
}

void appendJsonString(QByteArray &out, const QString &text)
{
    const qsizetype start = out.size();
    out.resize(start + jsonStringRoom(text));
    out.truncate(writeJsonString(out.data() + start, text) - out.constData());
}

void appendJsonValue(QByteArray &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        out += "null";
        return;
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        return;
    case QJsonValue::String:
        appendJsonString(out, value.toString());
        return;
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers well inside a double's exact range, and not the negative zero.
        if (d == std::trunc(d) && std::abs(d) < 1e15 && !(d == 0 && std::signbit(d))) {
            out += QByteArray::number(qint64(d));
            return;
        }
        // Fractions of a moderate size (times in milliseconds) as the document prints them:
        // the shortest form that reads back exactly; the rest through the document.
        if (d != std::trunc(d) && std::abs(d) >= 1e-4 && std::abs(d) < 1e15) {
            out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
            return;
        }
        break;
    }
    default:
        break;
    }
    out += encodeThroughDocument(value);
}

qint64 truncatedInt64(double d)
{
    constexpr double twoTo63 = 9223372036854775808.0;
    if (std::isnan(d))
        return 0;
    if (d >= twoTo63)
        return std::numeric_limits<qint64>::max();
    if (d < -twoTo63)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

} // namespace varnhold
