// The readers of recorded broadcasts on arbitrary bytes. A replay reads a recording twice
// (a summary first, then the comments as they play), or once from a pipe, so all must agree; every date
// taken must lie in the clock's range, and the program must end after its last comment.

#include "host/sources/Replay.h"
#include "host/sources/Script.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

using namespace varnhold;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const recording::Summary summary = recording::scan(buffer);
    if (summary.error && summary.error->line < 1)
        std::abort();
    if (!buffer.seek(0))
        std::abort();

    RecordingSource source(buffer, summary, true);
    qint64 comments = 0;
    std::optional<std::int64_t> last;
    bool started = false;
    bool ended = false;
    while (const std::optional<TimedEvent> event = source.next()) {
        if (ended)
            std::abort(); // nothing after the end
        if (std::holds_alternative<ProgramStarted>(event->event)) {
            if (started)
                std::abort();
            started = true;
        } else if (std::holds_alternative<CommentArrived>(event->event)) {
            if (!started || !event->nanos || *event->nanos < script::kEarliestNanos
                || *event->nanos > script::kLatestNanos)
                std::abort();
            const auto &comment = std::get<CommentArrived>(event->event);
            if (comment.comment.no > quint64(script::kMaxWholeNumber))
                std::abort();
            if (comment.user.handlename && !(comment.user.acquaintance & AcquaintanceHandleNameKnown))
                std::abort();
            ++comments;
            last = event->nanos;
        } else {
            ended = true;
            if (last && (!event->nanos || *event->nanos < *last))
                std::abort();
        }
    }
    if (!started || !ended || comments != summary.comments || last != summary.lastNanos)
        std::abort();
    if (bool(source.error()) != bool(summary.error)
        || (summary.error && source.error()->reason != summary.error->reason))
        std::abort();

    // Read once, as from a pipe: the same comments, the same end and error.
    if (!buffer.seek(0))
        std::abort();
    RecordingSource once(buffer, true);
    qint64 onceComments = 0;
    std::optional<std::int64_t> end;
    while (const std::optional<TimedEvent> event = once.next()) {
        if (std::holds_alternative<CommentArrived>(event->event))
            ++onceComments;
        else if (std::holds_alternative<ProgramEnded>(event->event))
            end = event->nanos;
    }
    if (onceComments != comments || end != RecordingSource::endNanos(summary)
        || bool(once.error()) != bool(summary.error)
        || (summary.error && once.error()->reason != summary.error->reason))
        std::abort();
    return 0;
}
