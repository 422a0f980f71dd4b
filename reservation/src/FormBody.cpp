/*
 * Turns a configuration or a confirmation form into an ordered list of fields, encodes such a list
 * as a body, and reads bodies back into fields. On the way out urlEncodedBody joins what
 * makePostData and percentEncode give for each field; on the way back urlEncodedFields splits
 * first and decodes through percentDecoded afterwards. Numbering the title is a separate step that
 * comes before configurationFields, which sends the title as it is handed over. Nothing but
 * constant patterns and strings is kept between calls.
 */
#include "FormBody.h"

#include "ReservationSettings.h"

#include <QStringDecoder>

#include <limits>

namespace varnhold {
namespace {

// A key missing from the configuration reads as false, because an invalid QVariant converts to
// false.
bool boolValue(const QVariantMap &configuration, const QString &key)
{
    return configuration.value(key).toBool();
}

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QString formValue(const std::optional<OptionTable> &table, const QVariant &text)
{
    if (!table || !text.isValid())
        return QString();
    // A text the table does not hold gives an empty string, the default of QMap::value.
    return table->value(text.toString());
}

} // namespace

bool allowedCharacter(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return codePoint == '-' || codePoint == '.' || codePoint == '_' || codePoint == '~';
    }
}

QString percentEncode(const QString &text)
{
    static const char kHex[] = "0123456789ABCDEF";
    QString encoded;
    encoded.reserve(text.size());
    // Walks code points, not UTF-16 units, so a surrogate pair is judged and encoded as one
    // character: U+1F600 becomes "%F0%9F%98%80". A blank becomes "%20" and "&" becomes "%26",
    // which keeps the body's own separators unambiguous.
    for (char32_t codePoint : text.toUcs4()) {
        if (allowedCharacter(codePoint)) {
            encoded += QString::fromUcs4(&codePoint, 1);
            continue;
        }
        for (unsigned char byte : QString::fromUcs4(&codePoint, 1).toUtf8()) {
            encoded += QLatin1Char('%');
            encoded += QLatin1Char(kHex[byte >> 4]);
            encoded += QLatin1Char(kHex[byte & 15]);
        }
    }
    return encoded;
}

QString makePostData(const QString &name, const std::optional<QString> &value)
{
    return percentEncode(name) + QLatin1Char('=') + percentEncode(value.value_or(QString()));
}

QString urlEncodedBody(const QList<FormField> &fields)
{
    QStringList parts;
    for (const FormField &field : fields)
        parts.append(makePostData(field.name, field.value));
    return parts.join(QLatin1Char('&'));
}

qint64 parseFactorNumber(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    // Accumulated as a negative number, which reaches the minimum of the range too.
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    bool saturated = false;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        const int digit = text.at(i).unicode() - '0';
        // Tests before multiplying whether value * 10 - digit would fall below the minimum, as
        // signed overflow is undefined. With value at -922337203685477580 a digit 8 still fits and
        // lands exactly on the minimum, while a 9 makes the bound -922337203685477579 and
        // saturates. Later digits are then skipped.
        if (saturated || value < (kMin + digit) / 10) {
            saturated = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (saturated)
        return negative ? kMin : std::numeric_limits<qint64>::max();
    if (negative)
        return value;
    // The minimum has no positive counterpart, so "9223372036854775808" is clamped to the maximum
    // instead of being negated.
    return value == kMin ? std::numeric_limits<qint64>::max() : -value;
}

std::optional<QString> numberedTitle(const QString &title, qint64 count, qint64 factorNumber)
{
    const qsizetype at = title.indexOf(kFactorAnchor);
    if (at < 0)
        return std::nullopt;
    qint64 number = 0;
    // A sum overflows only when both numbers have the same sign, so the factor's sign alone tells
    // which end of the range to clamp to.
    if (__builtin_add_overflow(count, factorNumber, &number))
        number = factorNumber < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    QString numbered = title;
    // Replaces by position, so later anchors stay in the title: "#no# of #no#" with count 3 and
    // factor -1 gives "2 of #no#".
    numbered.replace(at, kFactorAnchor.size(), QString::number(number));
    return numbered;
}

QList<FormField> configurationFields(const QVariantMap &configuration, const QString &title,
                                     const std::optional<OptionTable> &communities,
                                     const std::optional<OptionTable> &categories)
{
    QList<FormField> fields;
    fields.append({ QStringLiteral("high_quality"), flag(boolValue(configuration, KeyStreamingMethod)) });
    fields.append({ QStringLiteral("title"), title });
    fields.append({ QStringLiteral("description"), configuration.value(KeyStreamingDescription).toString() });
    fields.append(
        { QStringLiteral("default_community"), formValue(communities, configuration.value(KeyStreamingCommunity)) });
    fields.append({ QStringLiteral("tags[]"), formValue(categories, configuration.value(KeyStreamingCategory)) });
    for (int tag = 1; tag <= kTagCount; ++tag) {
        // An empty tag is left out but the others keep their numbers: with tags 1 and 3 filled,
        // livetags1 and livetags3 are sent. A lock goes out only beside its tag's value.
        const QString value = configuration.value(tagValueKey(tag)).toString();
        if (value.isEmpty())
            continue;
        fields.append({ QStringLiteral("livetags%1").arg(tag), value });
        if (boolValue(configuration, tagLockedKey(tag)))
            fields.append({ QStringLiteral("taglock%1").arg(tag), QStringLiteral("Lock") });
    }
    // Sent only when the option is on, unlike the flags around it, which go out as "0" when off.
    if (boolValue(configuration, KeyCommunityOnly))
        fields.append({ QStringLiteral("public_status"), QStringLiteral("2") });
    fields.append({ QStringLiteral("timeshift_enabled"), flag(boolValue(configuration, KeyEnableTimeshift)) });
    fields.append({ QStringLiteral("ad_enable"), flag(boolValue(configuration, KeyUseNicoAd)) });
    fields.append({ QStringLiteral("ichiba_type"), flag(boolValue(configuration, KeyUseNicoMarket)) });
    return fields;
}

QList<FormField> confirmationFormFields(const QString &form)
{
    // The greedy ".*" makes the last name=" on the line count, and the value pattern works the
    // same way. A line therefore gives one field at most.
    static const OnigPattern namePattern(QStringLiteral(R"re(<input .*name="(.*?)")re"), OnigPattern::Options::Default);
    static const OnigPattern valuePattern(QStringLiteral(R"re(<input .*value="(.*?)")re"),
                                          OnigPattern::Options::Default);
    QList<FormField> fields;
    if (form.size() > kMaxEditStreamPageLength)
        return fields;
    for (const QString &line : splitLines(form)) {
        if (!line.contains(QLatin1String("<input")))
            continue;
        const std::optional<QString> name = namePattern.firstGroup(line, kPageSearchLimits);
        if (!name)
            continue;
        fields.append({ *name, valuePattern.firstGroup(line, kPageSearchLimits).value_or(QString()) });
    }
    // Unnamed inputs were skipped above, so what goes is the last named one. The check is needed
    // because removeLast must not be called on an empty list.
    if (!fields.isEmpty())
        fields.removeLast();
    return fields;
}

std::optional<QString> percentDecoded(const QString &text)
{
    // Not QByteArray::fromPercentEncoding: it reads a "%" before a blank as the start of a
    // byte. Here a "%" without two hexadecimal digits after it stays as it is.
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        // Both digits must lie inside the text: "%41" at the very end decodes to "A", while "%4"
        // stays as written. A "+" is not turned into a blank.
        if (utf8[i] == '%' && i + 2 < utf8.size() && hexValue(utf8[i + 1]) >= 0 && hexValue(utf8[i + 2]) >= 0) {
            bytes.append(char(hexValue(utf8[i + 1]) * 16 + hexValue(utf8[i + 2])));
            i += 2;
        } else {
            bytes.append(utf8[i]);
        }
    }
    // Stateless makes a character cut off at the end an error instead of input to be continued.
    // The conversion runs when the result is assigned to the QString, so hasError() means
    // something only after that line.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QList<FormField> urlEncodedFields(const QString &body)
{
    QList<FormField> fields;
    // Splitting an empty string gives one empty piece, which would otherwise become a field
    // without a name.
    if (body.isEmpty())
        return fields;
    for (const QString &field : body.split(QLatin1Char('&'))) {
        // Only the first "=" separates, so "a=b=c" is the name "a" with the value "b=c". Decoding
        // comes after the splitting, which keeps an encoded "&" or "=" inside its value. A piece
        // that does not decode to UTF-8 is kept in its raw form.
        const qsizetype equals = field.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? field : field.left(equals);
        const QString value = equals < 0 ? QString() : field.mid(equals + 1);
        fields.append({ percentDecoded(name).value_or(name), percentDecoded(value).value_or(value) });
    }
    return fields;
}

QList<FormField> multipartFields(const QString &body, const QString &boundaryName)
{
    static const QString kNameStart = QStringLiteral("name=\"");
    static const QString kHeaderEnd = QStringLiteral("\r\n\r\n");
    QList<FormField> fields;
    const QStringList parts = body.split(QStringLiteral("--") + boundaryName);
    // Before the first delimiter nothing; after the last one its closer.
    for (qsizetype i = 1; i + 1 < parts.size(); ++i) {
        const QString &part = parts[i];
        const qsizetype headerEnd = part.indexOf(kHeaderEnd);
        const qsizetype nameStart = part.indexOf(kNameStart);
        // The name has to stand in the part's headers; a name=" that first occurs in the value
        // does not count.
        if (headerEnd < 0 || nameStart < 0 || nameStart > headerEnd)
            continue;
        const qsizetype nameEnd = part.indexOf(QLatin1Char('"'), nameStart + kNameStart.size());
        QString value = part.mid(headerEnd + kHeaderEnd.size());
        // The line break before the next delimiter belongs to the delimiter. Just one is removed,
        // so a value that itself ends in a line break keeps it.
        if (value.endsWith(QStringLiteral("\r\n")))
            value.chop(2);
        fields.append({ part.mid(nameStart + kNameStart.size(), nameEnd - nameStart - kNameStart.size()), value });
    }
    return fields;
}

} // namespace varnhold
