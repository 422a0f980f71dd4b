/*
 * Turns the text of a play script into a list of typed actions. parse() walks the lines and hands
 * each JSON object to parseAction(), which picks the action by the object's single key and reads
 * its fields through small typed helpers. A helper that meets a wrong value throws Bad with the
 * reason; parse() catches it, adds the line number and gives up the whole script. What depends on
 * earlier lines, namely whether a connection is open, is checked in parse() and not in
 * parseAction().
 */
#include "Script.h"

#include "platform/time/Clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <cmath>

namespace varnhold::script {
namespace {

// Carries only the reason, since the helpers do not know which line they are reading. It must not
// leave parse(), the one place that catches it.
struct Bad {
    QString reason;
};

// Converts a JSON value and, by recursion, what it holds. Null gives an invalid QVariant, but only
// at the outermost level: there it means "remove this default", while inside an array or a
// dictionary it has no such meaning and is refused.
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
        // JSON has one number type, so whole values are turned back into integers: 3 and 3.0 both
        // become the integer 3, and 2.5 stays a double. Below 9.0e15 a double still holds each
        // whole number exactly (the limit is 2^53, about 9.007e15).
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
    default:
        return "nothing";
    }
}

// Refuses a field that is not in `allowed`, so that a misspelt name is an error and not a silently
// used fallback. An empty list refuses every field.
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

bool boolField(const QJsonObject &o, const char *key, bool fallback, const QString &where)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // Undefined means the key is absent. An explicit null is a different type and is refused
    // below, so null does not select the fallback.
    if (v.isUndefined())
        return fallback;
    if (!v.isBool())
        throw Bad { QStringLiteral("\"%1\" in %2 must be a boolean, not %3")
                        .arg(QLatin1String(key), where, QLatin1String(typeName(v))) };
    return v.toBool();
}

std::optional<QString> stringField(const QJsonObject &o, const char *key, const QString &where, bool nullable)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // With `nullable`, null and a missing key both give nullopt. Without it null is refused, and
    // nullopt can only mean that the key is missing.
    if (v.isUndefined() || (nullable && v.isNull()))
        return std::nullopt;
    if (!v.isString())
        throw Bad { QStringLiteral("\"%1\" in %2 must be a string, not %3")
                        .arg(QLatin1String(key), where, QLatin1String(typeName(v))) };
    return v.toString();
}

double numberField(const QJsonObject &o, const char *key, double fallback, const QString &where, bool integral)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return fallback;
    // Whole means by value and not by spelling: with `integral`, 2 and 2.0 pass and 2.5 is
    // refused.
    if (!v.isDouble() || (integral && std::floor(v.toDouble()) != v.toDouble()))
        throw Bad { QStringLiteral("\"%1\" in %2 must be %3, not %4")
                        .arg(QLatin1String(key), where,
                             integral ? QStringLiteral("a whole number") : QStringLiteral("a number"),
                             QLatin1String(typeName(v))) };
    return v.toDouble();
}

// The throwing form of parseTime(), for use inside parseAction(); `what` names the field in the
// reason.
std::int64_t timeField(const QJsonValue &v, const QString &what)
{
    if (auto t = parseTime(v))
        return *t;
    throw Bad { QStringLiteral("%1 must be an ISO-8601 date-time with offset or seconds since 1970").arg(what) };
}

Action parseAction(const QJsonObject &line)
{
    // Also refuses an empty object, so begin() below does point at a member.
    if (line.size() != 1)
        throw Bad { QStringLiteral(
            "a line holds exactly one of clock, defaults, start, comment, advance, menu, disconnect") };
    const QString kind = line.begin().key();
    const QJsonValue value = line.begin().value();

    if (kind == QLatin1String("clock"))
        return SetClock { timeField(value, QStringLiteral("\"clock\"")) };

    if (kind == QLatin1String("defaults")) {
        SetDefaults result;
        const QJsonObject o = object(value, QStringLiteral("\"defaults\""));
        // Keys are free here, unlike in the other kinds, because they are names of settings. A
        // null value is kept as an invalid QVariant, the sign to remove that key.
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
            // Tested with contains() so that an absent time leaves the program's field as it was
            // built, while a present but unreadable one, null included, is refused by timeField().
            if (p.contains(QLatin1String("startTime")))
                start.program.startTime
                    = Clock::fromNanos(timeField(p.value(QLatin1String("startTime")), QStringLiteral("\"startTime\"")));
            if (p.contains(QLatin1String("endTime")))
                start.program.endTime
                    = Clock::fromNanos(timeField(p.value(QLatin1String("endTime")), QStringLiteral("\"endTime\"")));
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
        const double no = numberField(o, "no", 1, where, true);
        // Tested while the value is still a double, because converting a negative double to an
        // unsigned integer is undefined.
        if (no < 0)
            throw Bad { QStringLiteral("\"no\" in \"comment\" must not be negative") };
        c.comment.no = quint64(no);
        c.comment.comment = stringField(o, "text", where, false).value_or(QString());
        // Presence alone decides: "date": null counts as a date and is refused by timeField(), it
        // does not fall back to the clock's time.
        c.hasDate = o.contains(QLatin1String("date"));
        if (c.hasDate)
            c.comment.rawDate = Clock::fromNanos(timeField(o.value(QLatin1String("date")), QStringLiteral("\"date\"")));
        c.comment.premium = qint64(numberField(o, "premium", 0, where, true));
        c.comment.anonymous = boolField(o, "anonymous", false, where);
        c.comment.firstComment = boolField(o, "firstComment", false, where);
        c.comment.NG = boolField(o, "NG", false, where);
        c.comment.owner = boolField(o, "owner", false, where);
        c.comment.digest = stringField(o, "digest", where, true);
        // "attributed" is only a switch; the attributed text is a copy of "text", so it must be
        // set after the text has been read.
        if (boolField(o, "attributed", false, where))
            c.comment.attributedComment = c.comment.comment;
        // Without a "user" object, or without "firstComment" in it, the user's first comment is
        // taken to be this one: {"no": 7} gives 7. The number must be read before this.
        c.user.firstComment = qint64(c.comment.no);
        if (o.contains(QLatin1String("user"))) {
            const QJsonObject u = object(o.value(QLatin1String("user")), QStringLiteral("\"user\""));
            const QString uw = QStringLiteral("\"user\"");
            checkKeys(u, uw, { "handlename", "nickname", "acquaintance", "firstComment" });
            c.user.handlename = stringField(u, "handlename", uw, true);
            c.user.nickname = stringField(u, "nickname", uw, true);
            const double a = numberField(u, "acquaintance", 0, uw, true);
            if (a < 0)
                throw Bad { QStringLiteral("\"acquaintance\" must not be negative") };
            c.user.acquaintance = quint64(a);
            c.user.firstComment = qint64(numberField(u, "firstComment", double(c.comment.no), uw, true));
        }
        return c;
    }

    if (kind == QLatin1String("advance")) {
        if (!value.isDouble() || value.toDouble() < 0 || !std::isfinite(value.toDouble()))
            throw Bad { QStringLiteral("\"advance\" must be a number of seconds, not negative") };
        return Advance { value.toDouble() };
    }

    if (kind == QLatin1String("menu")) {
        const QJsonObject o = object(value, QStringLiteral("\"menu\""));
        checkKeys(o, QStringLiteral("\"menu\""), { "plugin", "action" });
        auto plugin = stringField(o, "plugin", QStringLiteral("\"menu\""), false);
        auto action = stringField(o, "action", QStringLiteral("\"menu\""), false);
        // Only a missing field is caught here; an empty string counts as given.
        if (!plugin || !action)
            throw Bad { QStringLiteral("\"menu\" needs \"plugin\" and \"action\"") };
        QString name = *action;
        // The action may be written with or without its final colon: "reload:" and "reload" both
        // give "reload". Just one colon is taken off.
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

// Returns nullopt for a bad value instead of throwing, so it can be called from outside the
// parser. A number is read as seconds, a string as a date-time, and any other type is refused.
std::optional<std::int64_t> parseTime(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double s = value.toDouble();
        if (!std::isfinite(s) || std::fabs(s) > 1.0e11)
            return std::nullopt;
        return Clock::secondsToNanos(s);
    }
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    // An ISO date-time without offset is local time in Qt; the script format asks for one.
    if (!t.isValid() || t.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    return Clock::toNanos(t);
}

std::optional<std::vector<Line>> parse(const QByteArray &text, ParseError *error)
{
    std::vector<Line> lines;
    const QList<QByteArray> raw = text.split('\n');
    // Follows the script's order: "start" sets it and "disconnect" clears it. In start, comment,
    // disconnect, comment the last line is refused. A second "start" while connected is accepted,
    // and "clock", "defaults", "advance" and "menu" need no connection.
    bool connected = false;
    for (int i = 0; i < raw.size(); ++i) {
        // Trimming also takes off the carriage return of files with CRLF line ends, and lets a "#"
        // line be indented.
        const QByteArray trimmed = raw[i].trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        // Counts the skipped lines too, so the number matches what an editor shows: after a blank
        // line and a "#" line, the first action has number 3.
        const int number = i + 1;
        try {
            QJsonParseError jsonError;
            const QJsonDocument doc = QJsonDocument::fromJson(trimmed, &jsonError);
            if (jsonError.error != QJsonParseError::NoError)
                throw Bad {
                    QStringLiteral("bad JSON: %1 at column %2").arg(jsonError.errorString()).arg(jsonError.offset + 1)
                };
            if (!doc.isObject())
                throw Bad { QStringLiteral("a line must be a JSON object") };
            Action action = parseAction(doc.object());
            if (std::holds_alternative<Start>(action))
                connected = true;
            else if (std::holds_alternative<Disconnect>(action) && !connected)
                throw Bad { QStringLiteral("\"disconnect\" without a connection (no \"start\" before it)") };
            else if (std::holds_alternative<Comment>(action) && !connected)
                throw Bad { QStringLiteral("\"comment\" without a connection (no \"start\" before it)") };
            // Cleared only after the checks above, which need to know whether the connection was
            // open before this line.
            if (std::holds_alternative<Disconnect>(action))
                connected = false;
            lines.push_back({ number, std::move(action) });
        } catch (const Bad &bad) {
            // `error` may be null when the caller only wants to know whether the script is good.
            if (error)
                *error = { number, bad.reason };
            return std::nullopt;
        }
    }
    // A script with nothing but blank lines and "#" lines gives an empty list, which is not the
    // same as the nullopt of a refused one.
    return lines;
}

} // namespace varnhold::script
