// The play script reader on arbitrary bytes: the checking pass, then a second pass over
// the same bytes, which must hand over exactly the lines the first one accepted (the
// viewer checks a script once and reads it again as it plays). Every date and every
// advance taken must lie in the clock's range.

#include "host/sources/Script.h"

#include <varnhold/time/Clock.h>

#include <QBuffer>

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace varnhold;
using namespace varnhold::script;

namespace {

bool inRange(std::int64_t nanos)
{
    return nanos >= kEarliestNanos && nanos <= kLatestNanos;
}

void checkValues(const Line &line)
{
    if (const auto *clock = std::get_if<SetClock>(&line.action)) {
        if (!inRange(clock->nanos))
            std::abort();
    } else if (const auto *comment = std::get_if<Comment>(&line.action)) {
        if (comment->hasDate && !inRange(Clock::toNanos(comment->comment.rawDate)))
            std::abort();
        if (comment->comment.no > quint64(kMaxWholeNumber) || comment->user.acquaintance > quint64(kMaxWholeNumber))
            std::abort();
    } else if (const auto *advance = std::get_if<Advance>(&line.action)) {
        if (advance->nanos < 0 || advance->nanos > kMaxAdvanceSeconds * kNanosPerSecond)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer first(&bytes);
    first.open(QIODevice::ReadOnly);
    std::vector<qint64> numbers;
    const std::optional<ParseError> error = check(first, [&numbers](const Line &line) {
        checkValues(line);
        numbers.push_back(line.number);
    });
    if (error && error->reason.isEmpty())
        std::abort();

    QBuffer second(&bytes);
    second.open(QIODevice::ReadOnly);
    Reader reader(second);
    std::size_t seen = 0;
    while (const std::optional<Line> line = reader.next()) {
        if (seen >= numbers.size() || numbers[seen] != line->number)
            std::abort();
        ++seen;
    }
    if (seen != numbers.size() || bool(reader.error()) != bool(error) || (error && reader.error()->line != error->line))
        std::abort();
    return 0;
}
