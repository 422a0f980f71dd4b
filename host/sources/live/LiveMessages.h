#pragma once
// The message server's messages as plain values: what a view entry announces, and what a
// message of a segment says. Decoded from one framed message's bytes (LengthDelimitedReader).

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace varnhold::live {

// One entry of the view stream.
struct ViewEntry {
    enum Kind {
        Segment, // a ChunkedMessage stream of the current comments at `uri`
        Backward, // one PackedSegment of earlier comments at `uri`
        Previous, // a ChunkedMessage stream of the comments just before the view's `at`
        Next, // the view goes on at `at`
        Other, // an entry the viewer does not use
    };
    Kind kind = Other;
    QString uri;
    std::int64_t at = 0; // seconds since 1970 (Next)
};

struct Chat {
    qint64 no = 0;
    QString content;
    QString name;
    bool premium = false;
    std::optional<qint64> rawUserId;
    std::optional<QString> hashedUserId;
};
struct OperatorComment {
    QString content;
    QString name;
};
struct Statistics {
    qint64 viewers = 0;
    qint64 comments = 0;
    bool operator==(const Statistics &) const = default;
};
struct ProgramEndedState { };
struct Nothing { };

// One message of a segment (or of a packed segment).
struct SegmentMessage {
    QString id; // meta.id: empty when the message has none
    std::optional<std::int64_t> atNanos; // meta.at
    std::variant<Nothing, Chat, OperatorComment, Statistics, ProgramEndedState> payload;
};

// A packed segment: earlier messages, oldest first, and the earlier segment before it.
struct PackedSegment {
    std::vector<SegmentMessage> messages;
    QString nextUri; // empty: none
};

// Nullopt when the bytes are not a well-formed message of that kind.
std::optional<ViewEntry> decodeViewEntry(QByteArrayView bytes);
std::optional<SegmentMessage> decodeSegmentMessage(QByteArrayView bytes);
std::optional<PackedSegment> decodePackedSegment(QByteArrayView bytes);

} // namespace varnhold::live
