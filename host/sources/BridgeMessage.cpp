/*
 * Turns the text of one bridge message into a ViewerEvent, or into a MessageError with the reason.
 * parseMessage() first reads the text as JSON to check its shape and kind, then hands the text
 * itself, not the parsed values, to the play script's reader, so that numbers reach it as they
 * were written. In between, withoutInnerMember() cuts out the member that only the bridge knows,
 * and oneLine() makes the text fit on one script line. The skip functions find where tokens end by
 * index and rely on the JSON check having been done. Nothing here keeps state between calls.
 */
#include "BridgeMessage.h"

#include "Script.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace varnhold::bridge {
namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

qsizetype skipSpace(const QByteArray &t, qsizetype i)
{
    while (i < t.size() && isSpace(t[i]))
        ++i;
    return i;
}

// The index after the string that opens at t[i].
qsizetype skipString(const QByteArray &t, qsizetype i)
{
    // A backslash takes the next character with it, so the quote in \" does not end the string.
    // Without a closing quote i can run past the end, which the min below brings back to t.size().
    for (++i; i < t.size() && t[i] != '"'; ++i) {
        if (t[i] == '\\')
            ++i;
    }
    return std::min(i + 1, t.size());
}

// The index after the value that starts at t[i].
qsizetype skipValue(const QByteArray &t, qsizetype i)
{
    if (i < t.size() && t[i] == '"')
        return skipString(t, i);
    if (i < t.size() && (t[i] == '{' || t[i] == '[')) {
        // Braces and brackets share one depth, which is enough for text already known to be valid
        // JSON. For {"a":[1]} the depth goes 1, 2, 1, 0 and the result is 9, the index after the
        // last brace. Strings are skipped whole so that a brace inside one does not count.
        int depth = 0;
        while (i < t.size()) {
            const char c = t[i];
            if (c == '"') {
                i = skipString(t, i);
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return i + 1;
            ++i;
        }
        return i;
    }
    // What is left is a number, true, false or null, which ends at a space, a comma or a closing
    // bracket.
    while (i < t.size() && !isSpace(t[i]) && t[i] != ',' && t[i] != '}' && t[i] != ']')
        ++i;
    return i;
}

// A key as written (quotes included), escapes decoded.
QString keyText(QByteArrayView token)
{
    if (token.size() < 2)
        return {};
    if (!token.contains('\\'))
        return QString::fromUtf8(token.sliced(1, token.size() - 2));
    return QJsonDocument::fromJson('[' + token.toByteArray() + ']').array().at(0).toString();
}

// A script line is one line: line breaks between tokens become spaces, and those inside a
// string (which Qt's reader takes as they are) escapes, so the string stays the same.
QByteArray oneLine(const QByteArray &text)
{
    QByteArray line;
    line.reserve(text.size());
    // Tells a line break between tokens from one inside a string. An escaped quote is copied along
    // with its backslash and so does not flip this.
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            line += inString ? "\\n" : " ";
            continue;
        }
        line += c;
        if (c == '"')
            inString = !inString;
        else if (c == '\\' && inString && i + 1 < text.size() && text[i + 1] != '\n')
            line += text[++i];
    }
    return line;
}

} // namespace

// Walks the text by index: the outer brace, its first key, the colon, then the members of the
// inner object. At the first thing that does not fit this shape it gives the text back unchanged.
// With the key history, {"comment":{"history":true,"no":5}} becomes {"comment":{"no":5}}.
QByteArray withoutInnerMember(const QByteArray &text, const QString &key)
{
    qsizetype i = skipSpace(text, 0);
    if (i >= text.size() || text[i] != '{')
        return text;
    i = skipSpace(text, i + 1);
    if (i >= text.size() || text[i] != '"')
        return text;
    i = skipSpace(text, skipString(text, i));
    if (i >= text.size() || text[i] != ':')
        return text;
    const qsizetype open = skipSpace(text, i + 1);
    if (open >= text.size() || text[open] != '{')
        return text;
    // Views into text, not copies, each running from a member's key to the end of its value. They
    // hold as long as text is not changed.
    QList<QByteArrayView> kept;
    bool removed = false;
    i = open + 1;
    for (;;) {
        i = skipSpace(text, i);
        if (i >= text.size())
            return text;
        if (text[i] == '}')
            break;
        if (text[i] != '"')
            return text;
        const qsizetype start = i;
        const qsizetype keyEnd = skipString(text, i);
        i = skipSpace(text, keyEnd);
        if (i >= text.size() || text[i] != ':')
            return text;
        const qsizetype end = skipValue(text, skipSpace(text, i + 1));
        // The decoded key is compared, and the loop goes on after a match, so a member given twice
        // is removed both times.
        if (keyText(QByteArrayView(text).sliced(start, keyEnd - start)) == key)
            removed = true;
        else
            kept.append(QByteArrayView(text).sliced(start, end - start));
        i = skipSpace(text, end);
        if (i < text.size() && text[i] == ',')
            ++i;
    }
    if (!removed)
        return text;
    // Commas are put back only between kept members, so removing the first or the last one leaves
    // no stray comma. At this point i stands on the inner closing brace, and text.mid(i) brings
    // that and the rest of the outer object.
    QByteArray result = text.left(open + 1);
    for (qsizetype k = 0; k < kept.size(); ++k) {
        if (k)
            result += ',';
        result += kept[k];
    }
    return result + text.mid(i);
}

std::variant<ViewerEvent, MessageError> parseMessage(const QByteArray &text, bool defaultOwner, const QDateTime &now)
{
    QJsonParseError jsonError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &jsonError);
    if (jsonError.error != QJsonParseError::NoError)
        return MessageError {
            QStringLiteral("bad JSON: %1 at offset %2").arg(jsonError.errorString()).arg(jsonError.offset)
        };
    // object() is empty when the document is an array, so the size test and the isObject() test
    // both lead to the same error.
    const QJsonObject message = document.object();
    if (!document.isObject() || message.size() != 1)
        return MessageError { QStringLiteral(
            "a message is a JSON object holding exactly one of start, comment, disconnect") };
    const QString kind = message.begin().key();
    const QJsonObject body = message.begin().value().toObject();
    if (kind != QLatin1String("start") && kind != QLatin1String("comment") && kind != QLatin1String("disconnect"))
        return MessageError {
            QStringLiteral("\"%1\" is not taken over the bridge: send start, comment or disconnect").arg(kind)
        };

    QByteArray line = text;
    bool history = false;
    // The flag is read here and taken out of the line before the script reader gets it; it travels
    // on in CommentArrived instead.
    if (kind == QLatin1String("comment") && body.contains(QLatin1String("history"))) {
        const QJsonValue value = body.value(QLatin1String("history"));
        if (!value.isBool())
            return MessageError { QStringLiteral("\"history\" in \"comment\" must be a boolean") };
        history = value.toBool();
        line = withoutInnerMember(text, QStringLiteral("history"));
    }
    line = oneLine(line);
    // A script takes a comment or a disconnect only after a start; the bridge keeps its
    // connection itself.
    QByteArray script = "{\"start\": {}}\n" + line + '\n';
    QBuffer buffer(&script);
    buffer.open(QIODevice::ReadOnly);
    script::Reader reader(buffer);
    // This first call takes the start line put in front above; the second one takes the client's
    // own message.
    reader.next();
    const std::optional<script::Line> parsed = reader.next();
    if (!parsed)
        return MessageError { reader.error() ? reader.error()->reason : QStringLiteral("an empty message") };

    if (const auto *start = std::get_if<script::Start>(&parsed->action)) {
        // The body is asked whether owner was written at all, since start->owner alone does not
        // show if the client gave it. Only a start without it gets the default.
        const bool owner = body.contains(QLatin1String("owner")) ? start->owner : defaultOwner;
        return ViewerEvent { ProgramStarted { owner, start->program } };
    }
    if (const auto *comment = std::get_if<script::Comment>(&parsed->action)) {
        CommentArrived arrived { comment->comment, comment->user, history };
        if (!comment->hasDate)
            arrived.comment.rawDate = now;
        return ViewerEvent { arrived };
    }
    // The check of kind above lets three kinds through, so what is neither a start nor a comment
    // is a disconnect.
    return ViewerEvent { ProgramEnded {} };
}

} // namespace varnhold::bridge
