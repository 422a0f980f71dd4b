/*
 * Turns the protobuf bytes of one framed message into the plain values the rest of the program
 * uses. Each decoder first quiets the library's log, then parses, and gives nullopt if the parse
 * fails. Single messages and packed ones both go through fromWire, so a past comment comes out in
 * the same form as a live one.
 */
#include "LiveMessages.h"

#include "live.pb.h"

#include <google/protobuf/stubs/logging.h>

#include <algorithm>
#include <mutex>

namespace varnhold::live {
namespace {

// A message that is not well formed is said once by the connection; the library's own log
// line (on standard error) would say it again.
void quietLibrary()
{
    // The log handler is global to the process, so call_once sets it a single time even when
    // decoders run on several threads.
    static std::once_flag once;
    std::call_once(once, [] { google::protobuf::SetLogHandler(nullptr); });
}

QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

std::int64_t nanosOf(const wire::Timestamp &at)
{
    // Seconds far outside any broadcast would overflow the product: keep them in range.
    constexpr std::int64_t kLimit = 4'000'000'000;
    // The clamp bounds the product at 4e18, and the nanos add less than 1e9, which stays under the
    // 64-bit limit of about 9.22e18. For example, 1'700'000'000 s with 500'000'000 ns gives
    // 1'700'000'000'500'000'000. Negative nanos count as 0.
    const std::int64_t seconds = std::clamp<std::int64_t>(at.seconds(), -kLimit, kLimit);
    return seconds * 1'000'000'000 + std::clamp<std::int64_t>(at.nanos(), 0, 999'999'999);
}

SegmentMessage fromWire(const wire::ChunkedMessage &message)
{
    // The payload starts as Nothing and stays so for content not handled below; the caller still
    // gets the id and the time.
    SegmentMessage out;
    out.id = text(message.meta().id());
    if (message.meta().has_at())
        out.atNanos = nanosOf(message.meta().at());
    if (message.has_message()) {
        const wire::NicoliveMessage &inner = message.message();
        const wire::Chat *chat = inner.has_chat() ? &inner.chat()
            : inner.has_overflowed_chat()         ? &inner.overflowed_chat()
                                                  : nullptr;
        if (chat) {
            Chat c;
            c.no = chat->no();
            c.content = text(chat->content());
            c.name = text(chat->name());
            c.premium = chat->account_status() == wire::Chat::Premium;
            // Both user ids stay unset when the wire has none, so an absent id can be told from a
            // 0 or an empty one.
            if (chat->has_raw_user_id())
                c.rawUserId = chat->raw_user_id();
            if (chat->has_hashed_user_id())
                c.hashedUserId = text(chat->hashed_user_id());
            out.payload = std::move(c);
        }
    } else if (message.has_state()) {
        const wire::NicoliveState &state = message.state();
        // A message carries one payload, so the order decides: the end of the program wins over an
        // operator comment, and that over statistics. A marquee without an operator comment falls
        // through to the statistics.
        if (state.has_program_status() && state.program_status().state() == wire::NicoliveState::ProgramStatus::Ended)
            out.payload = ProgramEndedState {};
        else if (state.has_marquee() && state.marquee().has_display()
                 && state.marquee().display().has_operator_comment())
            out.payload = OperatorComment { text(state.marquee().display().operator_comment().content()),
                                            text(state.marquee().display().operator_comment().name()) };
        else if (state.has_statistics())
            out.payload = Statistics { state.statistics().viewers(), state.statistics().comments() };
    }
    return out;
}

} // namespace

std::optional<ViewEntry> decodeViewEntry(QByteArrayView bytes)
{
    quietLibrary();
    wire::ChunkedEntry entry;
    if (!entry.ParseFromArray(bytes.data(), int(bytes.size())))
        return std::nullopt;
    ViewEntry out;
    switch (entry.entry_case()) {
    case wire::ChunkedEntry::kSegment:
        out.kind = ViewEntry::Segment;
        out.uri = text(entry.segment().uri());
        break;
    case wire::ChunkedEntry::kPrevious:
        out.kind = ViewEntry::Previous;
        out.uri = text(entry.previous().uri());
        break;
    case wire::ChunkedEntry::kBackward:
        out.kind = ViewEntry::Backward;
        out.uri = text(entry.backward().segment().uri());
        break;
    case wire::ChunkedEntry::kNext:
        out.kind = ViewEntry::Next;
        out.at = entry.next().at();
        break;
    // An unset or unlisted entry is still well formed: it returns with kind Other, not as nullopt.
    default:
        break;
    }
    return out;
}

std::optional<SegmentMessage> decodeSegmentMessage(QByteArrayView bytes)
{
    quietLibrary();
    wire::ChunkedMessage message;
    if (!message.ParseFromArray(bytes.data(), int(bytes.size())))
        return std::nullopt;
    return fromWire(message);
}

std::optional<PackedSegment> decodePackedSegment(QByteArrayView bytes)
{
    quietLibrary();
    wire::PackedSegment packed;
    if (!packed.ParseFromArray(bytes.data(), int(bytes.size())))
        return std::nullopt;
    PackedSegment out;
    // Messages keep their wire order; nothing is sorted here.
    out.messages.reserve(size_t(packed.messages_size()));
    for (const wire::ChunkedMessage &message : packed.messages())
        out.messages.push_back(fromWire(message));
    if (packed.has_next())
        out.nextUri = text(packed.next().uri());
    return out;
}

} // namespace varnhold::live
