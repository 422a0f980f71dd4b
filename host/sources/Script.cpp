/*
 * Turns the text of a play script into typed actions, one line at a time, and stops at the first
 * line that breaks a rule. Reader::next() reads and trims a line, has Qt parse it and passes both
 * the JSON object and the raw text to parseAction(), because exact times are taken from the digits
 * rather than from Qt's doubles. The field helpers throw Bad on a wrong type, name or range;
 * next() catches it, adds the line number and keeps the error for good. The reader also carries a
 * clock and a connection flag from line to line, so lines must be read in order. check() drives a
 * reader over a whole device just to find the first error.
 */
#include "Script.h"

#include <varnhold/time/ManualClock.h>

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <vector>

namespace varnhold::script {
namespace {

// Thrown by the helpers below with a reason meant for the script's writer. It carries no line
// number, since the helpers don't know it; Reader::next() adds that when it catches it, so the
// exception doesn't leave the reader.
struct Bad {
    QString reason;
};

// Recurses through arrays and objects. A null at the top gives an invalid QVariant, which in
// "defaults" means that the key is to be removed; deeper down that meaning has no place, so a null
// there is refused.
QVariant toVariant(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers become integers: 3 and 3.0 both give qlonglong 3, while 2.5 stays a
        // double. The bound lies just under 2^53 (about 9.007e15), so each double that passes
        // holds its integer exactly and the cast can't overflow.
        if (std::floor(d) == d && std::fabs(d) < 9.0e15)
            return qlonglong(d);
        return d;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue &item : value.toArray()) {
            if (item.isNull())
                throw Bad { QStringLiteral("null inside an array") };
            list.append(toVariant(item));
        }
        return list;
    }
    case QJsonValue::Object: {
        QVariantMap map;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.value().isNull())
                throw Bad { QStringLiteral("null inside a dictionary (key \"%1\")").arg(it.key()) };
            map.insert(it.key(), toVariant(it.value()));
        }
        return map;
    }
    }
    return {};
}

const char *typeName(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null:
        return "null";
    case QJsonValue::Bool:
        return "a boolean";
    case QJsonValue::Double:
        return "a number";
    case QJsonValue::String:
        return "a string";
    case QJsonValue::Array:
        return "an array";
    case QJsonValue::Object:
        return "an object";
    // Covers Undefined, which is what QJsonObject::value() gives for an absent key.
    default:
        return "nothing";
    }
}

// Refuses a field that isn't listed, so that a misspelt optional field is reported instead of
// quietly taking its default. With an empty list, as for "disconnect", only {} passes.
void checkKeys(const QJsonObject &object, const QString &where, std::initializer_list<const char *> allowed)
{
    for (const QString &key : object.keys()) {
        bool known = false;
        for (const char *a : allowed)
            known = known || key == QLatin1String(a);
        if (!known)
            throw Bad { QStringLiteral("unknown field \"%1\" in %2").arg(key, where) };
    }
}

QJsonObject object(const QJsonValue &v, const QString &what)
{
    if (!v.isObject())
        throw Bad { QStringLiteral("%1 must be an object, not %2").arg(what, QLatin1String(typeName(v))) };
    return v.toObject();
}

// Only an absent key takes the fallback; an explicit null is an error like any other wrong type.
bool boolField(const QJsonObject &o, const char *key, bool fallback, const QString &where)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return fallback;
    if (!v.isBool())
        throw Bad { QStringLiteral("\"%1\" in %2 must be a boolean, not %3")
                        .arg(QLatin1String(key), where, QLatin1String(typeName(v))) };
    return v.toBool();
}

// With `nullable`, null counts as absent; without it, null is refused as a wrong type. An empty
// string is a value and is returned, not nullopt.
std::optional<QString> stringField(const QJsonObject &o, const char *key, const QString &where, bool nullable)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || (nullable && v.isNull()))
        return std::nullopt;
    if (!v.isString())
        throw Bad { QStringLiteral("\"%1\" in %2 must be a string, not %3")
                        .arg(QLatin1String(key), where, QLatin1String(typeName(v))) };
    return v.toString();
}

// A whole number within [minimum, kMaxWholeNumber].
std::int64_t wholeField(const QJsonObject &o, const char *key, std::int64_t fallback, std::int64_t minimum,
                        const QString &where)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return fallback;
    const double d = v.toDouble();
    if (!v.isDouble() || std::floor(d) != d)
        throw Bad { QStringLiteral("\"%1\" in %2 must be a whole number, not %3")
                        .arg(QLatin1String(key), where,
                             v.isDouble() ? QStringLiteral("a fraction") : QLatin1String(typeName(v))) };
    // Must come before the cast below: converting a double outside the int64 range is undefined
    // behaviour. Both bounds that callers pass fit a double exactly, so the comparison doesn't
    // round.
    if (d < double(minimum) || d > double(kMaxWholeNumber))
        throw Bad { QStringLiteral("\"%1\" in %2 must be a whole number from %3 to %4")
                        .arg(QLatin1String(key), where)
                        .arg(minimum)
                        .arg(kMaxWholeNumber) };
    return std::int64_t(d);
}

// The raw text of the number at `path` in a line's JSON (QJsonValue only gives doubles);
// null when the value there is not a number. Runs on text the JSON parser accepted; the
// last value at a path counts, as in QJsonObject.
QByteArray numberTextAt(const QByteArray &line, std::initializer_list<const char *> path)
{
    // One open object or array around the scan position. `haveKey` tells whether the next string
    // in an object is a key or a value: it is set once the key is read and cleared by the comma
    // after the member.
    struct Frame {
        bool object;
        bool haveKey;
        QByteArrayView key;
        QByteArray decoded; // a key written with escapes
    };
    std::vector<Frame> stack;
    QByteArray found;
    // True when the value about to be read sits at `path`. For {"comment":{"date":5}} the stack at
    // the 5 holds two frames with the keys comment and date, which matches { "comment", "date" }.
    // A frame of an array never matches, nor does a value nested deeper or less deep than the
    // path.
    auto atPath = [&stack, &path] {
        if (stack.size() != path.size())
            return false;
        auto wanted = path.begin();
        for (const Frame &frame : stack) {
            if (!frame.object || !frame.haveKey || frame.key != QByteArrayView(*wanted++))
                return false;
        }
        return true;
    };
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = line[i];
        if (c == '{' || c == '[') {
            // Tested before the push, while the stack still describes the place of the container
            // itself. A container at the path replaces an earlier number there, so that number is
            // forgotten.
            if (atPath())
                found = QByteArray();
            stack.push_back({ c == '{', false, {}, {} });
            ++i;
        } else if (c == '}' || c == ']') {
            if (!stack.empty())
                stack.pop_back();
            ++i;
        } else if (c == ',') {
            if (!stack.empty() && stack.back().object)
                stack.back().haveKey = false;
            ++i;
        } else if (c == '"') {
            qsizetype j = i + 1;
            bool escaped = false;
            while (j < n && line[j] != '"') {
                escaped = escaped || line[j] == '\\';
                // A backslash takes the next byte with it, so \" doesn't end the string. This can
                // step past the end of the line, hence the std::min where the key is cut out.
                j += line[j] == '\\' ? 2 : 1;
            }
            if (!stack.empty() && stack.back().object && !stack.back().haveKey) {
                Frame &frame = stack.back();
                frame.haveKey = true;
                if (escaped) {
                    const QByteArray token = line.mid(i, j + 1 - i);
                    frame.decoded = QJsonDocument::fromJson('[' + token + ']').array().at(0).toString().toUtf8();
                    // The view points into the buffer of `decoded`, which lives in the same frame.
                    // That buffer stays put when the vector grows and moves its frames, so the
                    // view remains valid until the frame is popped.
                    frame.key = frame.decoded;
                } else {
                    frame.key = QByteArrayView(line.constData() + i + 1, std::min(j, n) - i - 1);
                }
            } else if (atPath()) {
                found = QByteArray();
            }
            i = j + 1;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            qsizetype j = i;
            while (j < n
                   && (std::isdigit(uchar(line[j])) || line[j] == '.' || line[j] == 'e' || line[j] == 'E'
                       || line[j] == '+' || line[j] == '-'))
                ++j;
            if (atPath())
                found = line.mid(i, j - i);
            i = j;
        } else if (c == 't' || c == 'f' || c == 'n') {
            if (atPath())
                found = QByteArray();
            while (i < n && std::isalpha(uchar(line[i])))
                ++i;
        } else {
            ++i;
        }
    }
    return found;
}

QString clockRange()
{
    return QStringLiteral("from 1678-01-01 to 2262-01-01");
}

// ISO-8601 date-time with offset, or seconds since 1970 (exactly, from the digits of the
// number at `path` in the line's text).
std::int64_t timeField(const QJsonValue &v, const QByteArray &line, std::initializer_list<const char *> path,
                       const QString &what)
{
    std::optional<std::int64_t> nanos;
    if (v.isDouble()) {
        // Going through the text keeps fractions that a double would lose: near 1.7e9 seconds
        // neighbouring doubles lie about 238 ns apart, whereas "1700000000.1" gives exactly
        // 1700000000100000000.
        nanos = decimalSecondsToNanos(numberTextAt(line, path));
    } else if (v.isString()) {
        const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
        // An ISO date-time without offset is local time in Qt; the script format asks for one.
        if (t.isValid() && t.timeSpec() != Qt::LocalTime) {
            const qint64 ms = t.toMSecsSinceEpoch();
            // Compared in milliseconds, before multiplying, so that a far-off year can't overflow
            // the nanoseconds.
            if (ms >= kEarliestNanos / 1'000'000 && ms <= kLatestNanos / 1'000'000)
                return ms * 1'000'000;
            throw Bad { QStringLiteral("%1 is outside the dates the clock holds (%2)").arg(what, clockRange()) };
        }
    }
    // Reached by a string that isn't a date-time or has no offset, and by any other type. A number
    // that failed to convert goes on to the next test and is reported as out of range.
    if (!v.isDouble() && !nanos)
        throw Bad { QStringLiteral("%1 must be an ISO-8601 date-time with offset or seconds since 1970").arg(what) };
    if (!nanos || *nanos < kEarliestNanos || *nanos > kLatestNanos)
        throw Bad { QStringLiteral("%1 is outside the dates the clock holds (%2)").arg(what, clockRange()) };
    return *nanos;
}

// Builds the action for one line. `text` must be the very bytes `line` was parsed from, as
// timeField() and "advance" look their digits up in it. Rules that depend on earlier lines are
// left to Reader::next().
Action parseAction(const QJsonObject &line, const QByteArray &text)
{
    // Also makes begin() below valid, since {} is refused here.
    if (line.size() != 1)
        throw Bad { QStringLiteral(
            "a line holds exactly one of clock, defaults, start, comment, advance, menu, disconnect") };
    const QString kind = line.begin().key();
    const QJsonValue value = line.begin().value();

    if (kind == QLatin1String("clock"))
        return SetClock { timeField(value, text, { "clock" }, QStringLiteral("\"clock\"")) };

    if (kind == QLatin1String("defaults")) {
        SetDefaults result;
        const QJsonObject o = object(value, QStringLiteral("\"defaults\""));
        for (auto it = o.begin(); it != o.end(); ++it)
            result.values.insert(it.key(), toVariant(it.value()));
        return result;
    }

    if (kind == QLatin1String("start")) {
        const QJsonObject o = object(value, QStringLiteral("\"start\""));
        checkKeys(o, QStringLiteral("\"start\""), { "owner", "program" });
        Start start { boolField(o, "owner", false, QStringLiteral("\"start\"")), {} };
        if (o.contains(QLatin1String("program"))) {
            const QJsonObject p = object(o.value(QLatin1String("program")), QStringLiteral("\"program\""));
            checkKeys(p, QStringLiteral("\"program\""), { "title", "startTime", "endTime" });
            start.program.programTitle
                = stringField(p, "title", QStringLiteral("\"program\""), false).value_or(QString());
            if (p.contains(QLatin1String("startTime")))
                start.program.startTime
                    = Clock::fromNanos(timeField(p.value(QLatin1String("startTime")), text,
                                                 { "start", "program", "startTime" }, QStringLiteral("\"startTime\"")));
            if (p.contains(QLatin1String("endTime")))
                start.program.endTime
                    = Clock::fromNanos(timeField(p.value(QLatin1String("endTime")), text,
                                                 { "start", "program", "endTime" }, QStringLiteral("\"endTime\"")));
        }
        return start;
    }

    if (kind == QLatin1String("comment")) {
        const QJsonObject o = object(value, QStringLiteral("\"comment\""));
        const QString where = QStringLiteral("\"comment\"");
        checkKeys(o, where,
                  { "no", "text", "date", "premium", "anonymous", "firstComment", "NG", "owner", "digest", "attributed",
                    "user" });
        Comment c {};
        c.comment.no = quint64(wholeField(o, "no", 1, 0, where));
        c.comment.comment = stringField(o, "text", where, false).value_or(QString());
        // Presence decides, not the value: a null date counts as present and is then refused by
        // timeField(), rather than being taken for a comment without a date.
        c.hasDate = o.contains(QLatin1String("date"));
        if (c.hasDate)
            c.comment.rawDate = Clock::fromNanos(
                timeField(o.value(QLatin1String("date")), text, { "comment", "date" }, QStringLiteral("\"date\"")));
        c.comment.premium = wholeField(o, "premium", 0, -kMaxWholeNumber, where);
        c.comment.anonymous = boolField(o, "anonymous", false, where);
        c.comment.firstComment = boolField(o, "firstComment", false, where);
        c.comment.NG = boolField(o, "NG", false, where);
        c.comment.owner = boolField(o, "owner", false, where);
        c.comment.digest = stringField(o, "digest", where, true);
        if (boolField(o, "attributed", false, where))
            c.comment.attributedComment = c.comment.comment;
        // Without a "user" object, or with one that doesn't give firstComment, the user's first
        // comment is taken to be this one: comment 12 gives 12.
        c.user.firstComment = qint64(c.comment.no);
        if (o.contains(QLatin1String("user"))) {
            const QJsonObject u = object(o.value(QLatin1String("user")), QStringLiteral("\"user\""));
            const QString uw = QStringLiteral("\"user\"");
            checkKeys(u, uw, { "id", "handlename", "nickname", "acquaintance", "firstComment" });
            c.user.userId = stringField(u, "id", uw, true);
            c.user.handlename = stringField(u, "handlename", uw, true);
            c.user.nickname = stringField(u, "nickname", uw, true);
            c.user.acquaintance = quint64(wholeField(u, "acquaintance", 0, 0, uw));
            c.user.firstComment = wholeField(u, "firstComment", qint64(c.comment.no), -kMaxWholeNumber, uw);
        }
        return c;
    }

    if (kind == QLatin1String("advance")) {
        // -1 stands for anything unusable, whether a value that isn't a number or one too large to
        // convert, so one range test refuses them all. A tiny negative such as -1e-10 is rounded
        // down to -1 and refused too, while 1e-10 becomes 0 and passes.
        std::int64_t nanos = -1;
        if (value.isDouble())
            nanos = decimalSecondsToNanos(numberTextAt(text, { "advance" })).value_or(-1);
        if (nanos < 0 || nanos > kMaxAdvanceSeconds * kNanosPerSecond)
            throw Bad { QStringLiteral("\"advance\" must be a number of seconds from 0 to %1 (ten years)")
                            .arg(kMaxAdvanceSeconds) };
        return Advance { nanos };
    }

    if (kind == QLatin1String("menu")) {
        const QJsonObject o = object(value, QStringLiteral("\"menu\""));
        checkKeys(o, QStringLiteral("\"menu\""), { "plugin", "action" });
        auto plugin = stringField(o, "plugin", QStringLiteral("\"menu\""), false);
        auto action = stringField(o, "action", QStringLiteral("\"menu\""), false);
        if (!plugin || !action)
            throw Bad { QStringLiteral("\"menu\" needs \"plugin\" and \"action\"") };
        QString name = *action;
        // A single trailing colon is dropped, so "reset:" and "reset" name the same action.
        if (name.endsWith(QLatin1Char(':')))
            name.chop(1);
        return Menu { *plugin, name };
    }

    if (kind == QLatin1String("disconnect")) {
        const QJsonObject o = object(value, QStringLiteral("\"disconnect\""));
        checkKeys(o, QStringLiteral("\"disconnect\""), {});
        return Disconnect {};
    }

    throw Bad { QStringLiteral("unknown line kind \"%1\"").arg(kind) };
}

} // namespace

// Works on the decimal digits alone, without floating point. "1.5" gives the digits 15 with one
// fraction digit, so shift is 0 - 1 + 9 = 8 and the result is 15 * 10^8 = 1500000000. Text left
// over after the number gives nullopt.
std::optional<std::int64_t> decimalSecondsToNanos(const QByteArray &text)
{
    // -?digits[.digits][(e|E)[+-]digits], as JSON writes numbers.
    qsizetype i = 0;
    const qsizetype n = text.size();
    const bool negative = i < n && text[i] == '-';
    if (negative)
        ++i;
    QByteArray digits;
    qsizetype fractionDigits = 0;
    bool any = false;
    while (i < n && std::isdigit(uchar(text[i]))) {
        digits += text[i++];
        any = true;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && std::isdigit(uchar(text[i]))) {
            digits += text[i++];
            ++fractionDigits;
            any = true;
        }
    }
    if (!any)
        return std::nullopt;
    std::int64_t exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negativeExponent = i < n && text[i] == '-';
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (i >= n)
            return std::nullopt;
        while (i < n && std::isdigit(uchar(text[i]))) {
            // Clamped: an exponent this large is out of range or drops every digit anyway.
            exponent = std::min<std::int64_t>(exponent * 10 + (text[i++] - '0'), 100'000);
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    if (i != n)
        return std::nullopt;

    // value = digits * 10^(exponent - fractionDigits) seconds = digits * 10^shift nanoseconds
    std::int64_t shift = exponent - fractionDigits + 9;
    qsizetype first = 0;
    while (first < digits.size() && digits[first] == '0')
        ++first;
    // Leading zeros go first so that the length test further down counts significant digits only.
    // When nothing remains the value is zero whatever its exponent, so "0e500" is 0 and not out of
    // range.
    digits = digits.mid(first);
    if (digits.isEmpty())
        return 0;
    bool dropped = false;
    if (shift < 0) {
        // A negative shift cuts that many digits off the end, possibly all of them: "1e-20" has
        // shift -11 and keeps none. `dropped` records whether a digit other than zero was lost,
        // which matters for negative values.
        const std::int64_t kept = std::int64_t(digits.size()) + shift;
        const qsizetype keep = kept < 0 ? 0 : qsizetype(kept);
        for (qsizetype k = keep; k < digits.size(); ++k)
            dropped = dropped || digits[k] != '0';
        digits.truncate(keep);
        shift = 0;
    }
    // The largest int64 has 19 digits, so 20 or more can't fit. This also bounds the loops below
    // and keeps the value under 10^19, well within 128 bits.
    if (digits.size() + shift > 19)
        return std::nullopt;
    unsigned __int128 value = 0;
    for (char d : digits)
        value = value * 10 + unsigned(d - '0');
    for (std::int64_t k = 0; k < shift; ++k)
        value *= 10;
    // Cutting digits rounds toward zero, which for a time before 1970 is toward the future; one
    // more nanosecond turns that into rounding toward the past. "-0.0000000015" is cut to 1,
    // raised to 2 and returned as -2, while the positive number gives 1.
    if (negative && dropped)
        value += 1;
    constexpr auto limit = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
    if (value > limit)
        return std::nullopt;
    return negative ? -std::int64_t(value) : std::int64_t(value);
}

namespace {

// Qt's JSON reader drops a U+FEFF that opens a string (it reads each string as a text of its
// own, whose leading mark it takes for a byte order mark); escaped, the character stays. A
// mark before the line's first token is the file's own and goes.
QByteArray withEscapedByteOrderMarks(QByteArray line)
{
    static const QByteArray kMark = "\xEF\xBB\xBF";
    if (!line.contains(kMark))
        return line;
    // Trimmed again because the caller's trim stopped at the mark, and spaces may follow it.
    // Without this an indented "#" line or a blank one would not be recognised as such.
    if (line.startsWith(kMark))
        line = line.mid(kMark.size()).trimmed();
    return line.replace(kMark, "\\ufeff");
}

} // namespace

// Keeps a reference to `device`, which must outlive the reader. The clock begins at ManualClock's
// default start, the same value from which ScriptSource counts.
Reader::Reader(QIODevice &device)
    : m_device(device)
    , m_clock(ManualClock::kDefaultStartNanos)
{
}

std::optional<Line> Reader::next()
{
    // An error is final: later calls read nothing more, so state left half changed by the refused
    // line is never used.
    if (m_error)
        return std::nullopt;
    while (!m_device.atEnd()) {
        const QByteArray raw = m_device.readLine();
        // Counted before blank and "#" lines are skipped, so that reported numbers match those of
        // the file.
        ++m_number;
        if (raw.isEmpty() && !m_device.atEnd()) {
            // Even a blank line holds its line break: nothing read is a failed read.
            m_error = ParseError { m_number, QStringLiteral("cannot read: %1").arg(m_device.errorString()) };
            return std::nullopt;
        }
        const QByteArray trimmed = withEscapedByteOrderMarks(raw.trimmed());
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        try {
            QJsonParseError jsonError;
            const QJsonDocument doc = QJsonDocument::fromJson(trimmed, &jsonError);
            if (jsonError.error != QJsonParseError::NoError)
                throw Bad {
                    QStringLiteral("bad JSON: %1 at column %2").arg(jsonError.errorString()).arg(jsonError.offset + 1)
                };
            if (!doc.isObject())
                throw Bad { QStringLiteral("a line must be a JSON object") };
            // Gets the same trimmed and escaped bytes that were just parsed, which the digit
            // lookup relies on.
            Action action = parseAction(doc.object(), trimmed);
            // A start opens the connection and a disconnect closes it, so a second disconnect, or
            // a comment after one, is refused until the next start. A start while already
            // connected is accepted.
            if (std::holds_alternative<Start>(action))
                m_connected = true;
            else if (std::holds_alternative<Disconnect>(action) && !m_connected)
                throw Bad { QStringLiteral("\"disconnect\" without a connection (no \"start\" before it)") };
            else if (std::holds_alternative<Comment>(action) && !m_connected)
                throw Bad { QStringLiteral("\"comment\" without a connection (no \"start\" before it)") };
            if (std::holds_alternative<Disconnect>(action))
                m_connected = false;
            if (const auto *clock = std::get_if<SetClock>(&action)) {
                m_clock = clock->nanos;
            } else if (const auto *comment = std::get_if<Comment>(&action)) {
                // A dated comment only moves the clock forward; one dated earlier than the clock
                // leaves it where it is. A clock line, by contrast, may set it back.
                if (comment->hasDate)
                    m_clock = std::max(m_clock, Clock::toNanos(comment->comment.rawDate));
            } else if (const auto *advance = std::get_if<Advance>(&action)) {
                // Written as a subtraction so that the test itself can't overflow, as adding first
                // could near the end of the range.
                if (m_clock > kLatestNanos - advance->nanos) // advance->nanos is at most ten years
                    throw Bad { QStringLiteral("\"advance\" would move the clock past the dates it holds (%1)")
                                    .arg(clockRange()) };
                m_clock += advance->nanos;
            }
            // Set only after all checks have passed. From then on the input is known to be a
            // script, and a later bad line no longer gets the hint about recordings.
            m_readAction = true;
            return Line { m_number, std::move(action) };
        } catch (const Bad &bad) {
            m_error = ParseError { m_number, bad.reason };
            if (!m_readAction && looksLikeRecording(trimmed))
                m_error->reason += QStringLiteral(
                    "; this looks like a recorded broadcast, not a play script: `varnhold replay FILE` plays it");
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool looksLikeRecording(const QByteArray &firstLine)
{
    // An archive or a viewer's log is XML; the JSON form opens with its "packet" array.
    static const QRegularExpression packet(QStringLiteral(R"(^\{\s*"packet"\s*:)"));
    // The first 64 bytes are enough for the pattern and spare converting a very long line. Cutting
    // through a multi-byte character does no harm, as the pattern looks for ASCII at the start
    // only.
    return firstLine.startsWith('<') || packet.match(QString::fromUtf8(firstLine.left(64))).hasMatch();
}

// `each` receives a line as soon as it is read, before the ones after it are checked, so a caller
// must not take a call as a sign that the whole script is good; only a nullopt result says so. The
// device is read from its current position and is not rewound.
std::optional<ParseError> check(QIODevice &device, const std::function<void(const Line &)> &each)
{
    Reader reader(device);
    while (const std::optional<Line> line = reader.next()) {
        if (each)
            each(*line);
    }
    return reader.error();
}

} // namespace varnhold::script
