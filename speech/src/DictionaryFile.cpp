/*
 * Reads and writes dictionaries of words and readings in two formats, the path's ending choosing
 * the format in both directions. Reading is all or nothing: one malformed line or entry refuses
 * the whole file, and the result carries either entries or an error. Text content goes through
 * parseDictionaryText, which works on bytes alone. Writing builds the full content in memory first
 * and hands it over in a single atomic write.
 */
#include "DictionaryFile.h"

#include <varnhold/foundation/AtomicFile.h>
#include <varnhold/foundation/PropertyList.h>

#include <QFile>
#include <QStringDecoder>

namespace varnhold {

bool isPropertyListDictionaryFile(const QString &path)
{
    return path.endsWith(QLatin1String(".plist"), Qt::CaseInsensitive);
}

DictionaryFileRead parseDictionaryText(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return { std::nullopt, QStringLiteral("the file is not UTF-8 text") };
    // A byte order mark left here would become part of the first word.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    LearningEntries entries;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // A final line break leaves an empty last line, which passes here. Skipped lines still
        // count towards the number an error names.
        if (line.trimmed().isEmpty())
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        // A line with two tabs gives three fields and is refused, just like a line without a tab.
        if (fields.size() != 2 || fields[0].isEmpty() || fields[1].isEmpty())
            return { std::nullopt, QStringLiteral("line %1 is not a word, a tab and a reading").arg(i + 1) };
        // A word listed twice keeps its last reading.
        entries.insert(fields[0], fields[1]);
    }
    return { entries, QString() };
}

DictionaryFileRead readDictionaryFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return { std::nullopt, file.errorString() };
    // Read one byte past the bound, so that a longer file is known without reading it all.
    const QByteArray bytes = file.read(kMaxDictionaryFileBytes + 1);
    // The shift turns bytes into megabytes: 8388608 gives 8.
    if (bytes.size() > kMaxDictionaryFileBytes)
        return { std::nullopt, QStringLiteral("the file is larger than %1 MB").arg(kMaxDictionaryFileBytes >> 20) };
    if (!isPropertyListDictionaryFile(path))
        return parseDictionaryText(bytes);
    QString error;
    const std::optional<QVariant> value = parsePropertyList(bytes, &error);
    // An empty error means that the bytes were parsed but hold something other than a dictionary.
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return { std::nullopt, error.isEmpty() ? QStringLiteral("the file is not a dictionary of readings") : error };
    LearningEntries entries;
    const QVariantMap map = value->toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.key().isEmpty() || it.value().typeId() != QMetaType::QString || it.value().toString().isEmpty())
            return { std::nullopt, QStringLiteral("the entry \"%1\" is not a reading").arg(it.key()) };
        entries.insert(it.key(), it.value().toString());
    }
    return { entries, QString() };
}

QString writeDictionaryFile(const QString &path, const LearningEntries &entries, int *skipped)
{
    QByteArray bytes;
    int left = 0;
    if (isPropertyListDictionaryFile(path)) {
        QVariantMap map;
        for (auto it = entries.begin(); it != entries.end(); ++it)
            map.insert(it.key(), it.value());
        const std::optional<QByteArray> plist = serializePropertyList(map);
        if (!plist)
            return QStringLiteral("the dictionary could not be written as a property list");
        bytes = *plist;
    } else {
        const auto unfit = [](const QString &text) {
            return text.contains(QLatin1Char('\t')) || text.contains(QLatin1Char('\n'))
                || text.contains(QLatin1Char('\r'));
        };
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (unfit(it.key()) || unfit(it.value())) {
                ++left;
                continue;
            }
            bytes += (it.key() + QLatin1Char('\t') + it.value() + QLatin1Char('\n')).toUtf8();
        }
    }
    // Set before the write, so the count is there even if writing fails. A property list leaves it
    // at 0.
    if (skipped)
        *skipped = left;
    const AtomicWriteResult written = writeFileAtomically(path, bytes, AtomicWriteOptions { true, false, false });
    return written ? QString() : written.error;
}

} // namespace varnhold
