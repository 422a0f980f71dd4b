// A confirmation form from the live service turned into the body that answers it. Byte 0
// chooses how the rest becomes text (even UTF-8, odd raw UTF-16 code units). The
// URL-encoded body must hold only allowed characters, "%XX", "=" and "&", and decode back,
// by a decoder of its own here, to exactly the fields found; every field holds one line.

#include "reservation/src/FormBody.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using namespace varnhold;

namespace {

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Percent-decoding; aborts on anything the encoder must not write.
QString decode(const QString &text)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%')) {
            if (i + 2 >= text.size())
                std::abort();
            const int high = hexValue(text.at(i + 1));
            const int low = hexValue(text.at(i + 2));
            if (high < 0 || low < 0)
                std::abort();
            bytes.append(char(high * 16 + low));
            i += 2;
            continue;
        }
        char32_t codePoint = c.unicode();
        qsizetype length = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(c, text.at(i + 1));
            length = 2;
        }
        if (!allowedCharacter(codePoint))
            std::abort();
        bytes.append(text.mid(i, length).toUtf8());
        i += length - 1;
    }
    return QString::fromUtf8(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    QString form;
    if (data[0] & 1)
        form = QString(reinterpret_cast<const QChar *>(data + 1), qsizetype((size - 1) / 2));
    else
        form = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const QList<FormField> fields = confirmationFormFields(form);
    const QString body = urlEncodedBody(fields);
    const QStringList pairs = body.isEmpty() ? QStringList() : body.split(QLatin1Char('&'));
    if (pairs.size() != fields.size())
        std::abort();
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        const QStringList parts = pairs[i].split(QLatin1Char('='));
        if (parts.size() != 2)
            std::abort();
        // Lone surrogates have no UTF-8 form; compare what UTF-8 keeps of them.
        const QString name = QString::fromUtf8(fields[i].name.toUtf8());
        const QString value = QString::fromUtf8(fields[i].value.value_or(QString()).toUtf8());
        if (decode(parts[0]) != name || decode(parts[1]) != value)
            std::abort();
    }
    return 0;
}
