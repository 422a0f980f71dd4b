/*
 * Finds one element in the page's raw bytes, undoes the HTML escaping of its data-props and reads
 * the program's facts from the JSON. readWatchPage() runs these steps in order: embeddedProps()
 * finds the tag with the help of attributesOf(), decodeHtmlEntities() restores the JSON's quotes,
 * and textAt(), secondsAt() and flagAt() each follow a path of keys. Only a missing element or
 * data that is no JSON object is an error; a missing fact leaves its field empty, 0 or false.
 */
#include "WatchPage.h"

#include <varnhold/foundation/JsonText.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace varnhold::live {
namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The attributes of the tag that opens at `at` ("<div ..."), names in lower case; the
// scan ends at the tag's ">" (outside quotes) or the end of the page, and `stop` says where.
QList<std::pair<QByteArray, QByteArray>> attributesOf(const QByteArray &html, qsizetype at, qsizetype *stop)
{
    QList<std::pair<QByteArray, QByteArray>> attributes;
    qsizetype i = at + 1;
    const qsizetype end = html.size();
    while (i < end && !isSpace(html[i]) && html[i] != '>')
        ++i; // the tag's name
    while (i < end) {
        while (i < end && (isSpace(html[i]) || html[i] == '/'))
            ++i;
        if (i >= end || html[i] == '>')
            break;
        const qsizetype nameStart = i;
        while (i < end && !isSpace(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/')
            ++i;
        QByteArray name = html.mid(nameStart, i - nameStart).toLower();
        while (i < end && isSpace(html[i]))
            ++i;
        QByteArray value;
        if (i < end && html[i] == '=') {
            ++i;
            while (i < end && isSpace(html[i]))
                ++i;
            // A quoted value may hold ">" and spaces; without a closing quote it runs to the end
            // of the page.
            if (i < end && (html[i] == '"' || html[i] == '\'')) {
                const char quote = html[i++];
                const qsizetype close = html.indexOf(quote, i);
                const qsizetype valueEnd = close < 0 ? end : close;
                value = html.mid(i, valueEnd - i);
                i = close < 0 ? end : close + 1;
            } else {
                const qsizetype valueStart = i;
                while (i < end && !isSpace(html[i]) && html[i] != '>')
                    ++i;
                value = html.mid(valueStart, i - valueStart);
            }
        }
        if (!name.isEmpty())
            attributes.append({ std::move(name), std::move(value) });
        else
            ++i;
    }
    *stop = i;
    return attributes;
}

std::optional<QByteArray> embeddedProps(const QByteArray &html)
{
    // Each byte is looked at a bounded number of times: a tag already read is not read again.
    qsizetype from = 0;
    // Marks how far tags have been read; the walk back to "<" goes no further than this.
    qsizetype scanned = 0;
    while (true) {
        const qsizetype found = html.indexOf("embedded-data", from);
        if (found < 0)
            return std::nullopt;
        from = found + 1;
        qsizetype open = found;
        while (open >= scanned && html[open] != '<')
            --open;
        // No tag has opened since the last one read, so this hit is plain text.
        if (open < scanned)
            continue;
        bool isElement = false;
        std::optional<QByteArray> props;
        qsizetype stop = open;
        const auto attributes = attributesOf(html, open, &stop);
        scanned = std::max(found, stop);
        from = std::max(from, stop);
        // The words may stand in another attribute or in text after a tag, so the id has to match
        // exactly.
        for (const auto &[name, value] : attributes) {
            if (name == "id" && value == "embedded-data")
                isElement = true;
            else if (name == "data-props")
                props = value;
        }
        // An element without data-props gives an empty array, not nullopt: readWatchPage() then
        // reports bad JSON instead of a missing element.
        if (isElement)
            return props ? props : std::optional<QByteArray>(QByteArray());
    }
}

// A missing key turns into an empty object on the way and so ends as an empty string. A number is
// given as text: 123 becomes "123".
QString textAt(const QJsonObject &root, std::initializer_list<const char *> path)
{
    QJsonValue value = root;
    for (const char *key : path)
        value = value.toObject().value(QLatin1String(key));
    if (value.isDouble())
        return QString::number(truncatedInt64(value.toDouble()));
    return value.toString();
}

// The range is checked before the cast, as a double too large for qint64 has no defined result.
// 1700000000.9 gives 1700000000; a missing, negative or text value gives 0, and so does
// 1700000000000, which is past the limit of 1e12.
qint64 secondsAt(const QJsonObject &root, std::initializer_list<const char *> path)
{
    QJsonValue value = root;
    for (const char *key : path)
        value = value.toObject().value(QLatin1String(key));
    const double seconds = value.toDouble();
    return seconds > 0 && seconds < 1e12 ? qint64(seconds) : 0;
}

// True for a JSON true alone: a missing key, 1 or "true" gives false.
bool flagAt(const QJsonObject &root, std::initializer_list<const char *> path)
{
    QJsonValue value = root;
    for (const char *key : path)
        value = value.toObject().value(QLatin1String(key));
    return value.toBool();
}

} // namespace

// Goes through the text once and does not read its own output again, so "&amp;quot;" becomes
// "&quot;" and not a quote.
QString decodeHtmlEntities(const QString &text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const qsizetype semicolon = c == QLatin1Char('&') ? text.indexOf(QLatin1Char(';'), i + 1) : -1;
        // With no ";" within 12 characters the "&" stands for itself, as in "a=1&b=2".
        if (semicolon < 0 || semicolon - i > 12) {
            out += c;
            continue;
        }
        const QStringView name = QStringView(text).sliced(i + 1, semicolon - i - 1);
        char32_t decoded = 0;
        if (name == u"quot")
            decoded = '"';
        else if (name == u"amp")
            decoded = '&';
        else if (name == u"lt")
            decoded = '<';
        else if (name == u"gt")
            decoded = '>';
        else if (name == u"apos")
            decoded = '\'';
        else if (name.startsWith(u'#') && name.size() > 1) {
            bool ok = false;
            const bool hex = name[1] == u'x' || name[1] == u'X';
            const uint value = (hex ? name.sliced(2) : name.sliced(1)).toUInt(&ok, hex ? 16 : 10);
            // "&#39;" and "&#x27;" both give 39, the apostrophe. Zero, surrogates and values past
            // the last code point are refused.
            if (ok && value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF))
                decoded = value;
        }
        // An unknown name is left as written: the "&" is copied here and the characters after it
        // by the next rounds.
        if (!decoded) {
            out += c;
            continue;
        }
        out += QString::fromUcs4(&decoded, 1);
        i = semicolon;
    }
    return out;
}

std::variant<WatchPage, WatchPageError> readWatchPage(const QByteArray &html)
{
    const std::optional<QByteArray> props = embeddedProps(html);
    if (!props)
        return WatchPageError { QStringLiteral("the watch page has no embedded-data element") };
    const QString json = decodeHtmlEntities(QString::fromUtf8(*props));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    // Valid JSON such as an array gets here without a parse error, hence the two reasons.
    if (!document.isObject())
        return WatchPageError { QStringLiteral("the watch page's embedded data is not a JSON object (%1)")
                                    .arg(error.error == QJsonParseError::NoError ? QStringLiteral("not an object")
                                                                                 : error.errorString()) };
    const QJsonObject root = document.object();
    WatchPage page;
    page.webSocketUrl = textAt(root, { "site", "relive", "webSocketUrl" });
    page.programId = textAt(root, { "program", "nicoliveProgramId" });
    page.title = textAt(root, { "program", "title" });
    page.beginTime = secondsAt(root, { "program", "beginTime" });
    page.endTime = secondsAt(root, { "program", "endTime" });
    page.vposBaseTime = secondsAt(root, { "program", "vposBaseTime" });
    page.status = textAt(root, { "program", "status" });
    page.loggedIn = flagAt(root, { "user", "isLoggedIn" });
    page.userId = textAt(root, { "user", "id" });
    page.nickname = textAt(root, { "user", "nickname" });
    page.broadcaster = flagAt(root, { "user", "isBroadcaster" });
    return page;
}

} // namespace varnhold::live
