// A watch page's embedded data on arbitrary bytes: read it, and decode character references
// of any text (a decoded text is never longer than the text).

#include "host/sources/live/WatchPage.h"

#include <cstdint>
#include <cstdlib>

using namespace varnhold::live;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    readWatchPage(bytes);
    const QString text = QString::fromUtf8(bytes);
    if (decodeHtmlEntities(text).size() > text.size())
        std::abort();
    return 0;
}
