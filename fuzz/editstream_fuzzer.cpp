// The live service's edit-stream page as the reservation window reads it: the form, its
// two select elements and their options. Byte 0 chooses how the rest becomes text: even,
// UTF-8; odd, raw UTF-16 code units (lone surrogates included). Every option table entry
// must be a single line, and a community value must end in a digit.

#include "reservation/src/EditStreamPage.h"

#include <cstdint>
#include <cstdlib>

using namespace varnhold;

namespace {

bool hasLineBreak(const QString &text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029)
            return true;
    }
    return false;
}

void checkTable(const std::optional<OptionTable> &table, bool community)
{
    if (!table)
        return;
    for (auto it = table->cbegin(); it != table->cend(); ++it) {
        if (hasLineBreak(it.key()) || hasLineBreak(it.value()))
            std::abort();
        if (community && (it.value().isEmpty() || !it.value().back().isDigit()))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    QString page;
    if (data[0] & 1)
        page = QString(reinterpret_cast<const QChar *>(data + 1), qsizetype((size - 1) / 2));
    else
        page = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const EditStreamTables tables = parseEditStreamPage(page);
    checkTable(tables.communities, true);
    checkTable(tables.categories, false);
    if (tables.categories && !tables.communities)
        std::abort();

    qsizetype total = 0;
    for (const QString &line : splitLines(page)) {
        if (hasLineBreak(line))
            std::abort();
        total += line.size() + 1;
    }
    if (total < page.size())
        std::abort();
    return 0;
}
