#pragma once
// The play script: one JSON object per line (blank lines and lines starting with "#"
// skipped). Parsing checks every line before anything runs, so a malformed script is
// refused whole, with the line number and the reason.

#include "varnhold/HostInterface.h"

#include <QString>
#include <QVariantMap>

#include <optional>
#include <variant>
#include <vector>

namespace varnhold::script {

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
    double seconds;
};
struct Menu {
    QString plugin;
    QString action;
};
struct Disconnect { };

using Action = std::variant<SetClock, SetDefaults, Start, Comment, Advance, Menu, Disconnect>;

struct Line {
    int number;
    Action action;
};

struct ParseError {
    int line;
    QString reason;
};

// Nullopt with `error` set when a line is malformed. A comment without a date
// (hasDate false) takes the clock's time when it is delivered.
std::optional<std::vector<Line>> parse(const QByteArray &text, ParseError *error);

// ISO-8601 date-time with offset, or seconds since 1970.
std::optional<std::int64_t> parseTime(const QJsonValue &value);

} // namespace varnhold::script
