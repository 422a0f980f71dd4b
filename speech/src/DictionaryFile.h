#pragma once
// Dictionary files for export and import: our learning.plist format (a property-list
// dictionary from word to reading), or plain UTF-8 text with one "word<TAB>reading" a line
// (blank lines skipped), which most readers' dictionaries can be turned into. A name
// ending in ".plist" is the former, any other the latter.

#include "LearningHistory.h"

#include <QString>

#include <optional>

namespace varnhold {

// Files larger than this are refused.
constexpr qint64 kMaxDictionaryFileBytes = 8 * 1024 * 1024;

struct DictionaryFileRead {
    std::optional<LearningEntries> entries;
    // Why there are none: the file's problem, naming the line (or the key) at fault.
    QString error;
};

bool isPropertyListDictionaryFile(const QString &path);
DictionaryFileRead readDictionaryFile(const QString &path);
// The entries of a text file's content; an error names the first malformed line.
DictionaryFileRead parseDictionaryText(const QByteArray &bytes);
// Writes atomically. A text file cannot hold a word or reading with a tab or a line break:
// those are left out and counted in `skipped`. The reason when it fails, else empty.
QString writeDictionaryFile(const QString &path, const LearningEntries &entries, int *skipped = nullptr);

} // namespace varnhold
