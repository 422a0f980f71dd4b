// The message server's streams on arbitrary bytes: the framing read in chunks of a size the
// input picks must give the same messages as read at once, and every message is decoded as
// each kind the viewer reads and mapped as the connection maps it.

#include "host/sources/live/LengthDelimitedReader.h"
#include "host/sources/live/LiveMessages.h"
#include "host/sources/live/MessageMapper.h"

#include <cstdint>
#include <cstdlib>

using namespace varnhold;
using namespace varnhold::live;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype chunk = 1 + data[0] % 17;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    LengthDelimitedReader whole(4096);
    std::vector<QByteArray> once;
    const bool wholeOk = whole.feed(bytes, once);

    LengthDelimitedReader pieces(4096);
    std::vector<QByteArray> chunked;
    bool piecesOk = true;
    for (qsizetype at = 0; at < bytes.size() && piecesOk; at += chunk)
        piecesOk = pieces.feed(QByteArrayView(bytes).sliced(at, std::min(chunk, bytes.size() - at)), chunked);
    if (once != chunked || wholeOk != piecesOk || whole.midMessage() != pieces.midMessage())
        std::abort();

    MessageMapper owner(true, QStringLiteral("1"));
    MessageMapper listener(false, std::nullopt);
    for (const QByteArray &message : once) {
        if (message.size() > 4096)
            std::abort();
        decodeViewEntry(message);
        if (auto packed = decodePackedSegment(message)) {
            for (const SegmentMessage &past : packed->messages)
                owner.comment(past, true, 0);
        }
        if (auto decoded = decodeSegmentMessage(message)) {
            listener.repeated(decoded->id);
            const auto comment = owner.comment(*decoded, false, 0);
            const bool isComment = std::holds_alternative<Chat>(decoded->payload)
                || std::holds_alternative<OperatorComment>(decoded->payload);
            if (comment.has_value() != isComment)
                std::abort();
            // The broadcaster's own comment is never a first comment.
            if (comment && comment->comment.owner && comment->comment.firstComment)
                std::abort();
            listener.comment(*decoded, true, 0);
        }
    }
    return 0;
}
