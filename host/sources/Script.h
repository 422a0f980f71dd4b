#pragma once
// The play script: one JSON object per line (blank lines and lines starting with "#"
// skipped). A Reader reads it one line at a time, so a script of any length takes the
// memory of its longest line: check() reads it once to refuse a malformed script whole
// (the line number and the reason) before anything runs, and a second Reader hands the
// lines over as they play.

#include "SourceLimits.h"

#include <varnhold/HostInterface.h>

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

class QIODevice;
class QJsonValue;

namespace varnhold::script {

// The dates a script may name and its whole numbers (no, premium, acquaintance,
// firstComment): the sources' limits.
using limits::kEarliestNanos;
using limits::kLatestNanos;
using limits::kMaxWholeNumber;
// The longest "advance": ten years of 365.25 days.
constexpr std::int64_t kMaxAdvanceSeconds = 315'576'000;

struct SetClock {
    std::int64_t nanos;
};
struct SetDefaults {
    QVariantMap values;
}; // invalid QVariant: remove the key
struct Start {
    bool owner;
    NicoLivePlayerstatus::Data program;
};
struct Comment {
    NicoLiveComment::Data comment;
    bool hasDate;
    NicoLiveUser::Data user;
};
struct Advance {
    std::int64_t nanos;
};
struct Menu {
    QString plugin;
    QString action;
};
struct Disconnect { };

using Action = std::variant<SetClock, SetDefaults, Start, Comment, Advance, Menu, Disconnect>;

struct Line {
    qint64 number;
    Action action;
};

struct ParseError {
    qint64 line;
    QString reason;
};

// Reads a script from `device` (open for reading) line by line. Besides each line on its
// own it checks what depends on the lines before: a comment or disconnect needs a
// connection, and an advance must keep the clock within its range.
class Reader {
public:
    explicit Reader(QIODevice &device);

    // The next line with an action; nullopt at the end or at the first malformed line
    // (error() then says which and why). A comment without a date (hasDate false) takes
    // the clock's time when it is delivered.
    std::optional<Line> next();
    const std::optional<ParseError> &error() const { return m_error; }

private:
    QIODevice &m_device;
    qint64 m_number = 0;
    bool m_connected = false;
    bool m_readAction = false; // a line was read whole: the file is a script
    // The clock as the lines read so far leave it.
    std::int64_t m_clock;
    std::optional<ParseError> m_error;
};

// True when a file's first line is that of a recorded broadcast (XML, or the JSON form's
// {"packet": ...}) rather than of a script.
bool looksLikeRecording(const QByteArray &firstLine);

// Reads the whole script once, calling `each` for every line; the first malformed line
// ends it and is returned.
std::optional<ParseError> check(QIODevice &device, const std::function<void(const Line &)> &each = {});

// Seconds written as a JSON number, to nanoseconds exactly (digits past the ninth decimal
// are dropped toward the past); nullopt when the number is not one or is beyond about 292
// years from 1970.
std::optional<std::int64_t> decimalSecondsToNanos(const QByteArray &text);

} // namespace varnhold::script
