/*
 * Builds the XML comment log in one growing byte buffer and writes it to disk as a whole. Each
 * comment is escaped and serialised once, at the end of the buffer, and its byte length is queued
 * so that the oldest can later be cut off without parsing. Between calls the buffer has no end
 * tag; writing adds it for a moment and xmlData() adds it to a copy. The live document begins at
 * m_start, not at the front of the buffer, and everything that reads the buffer has to respect
 * that.
 */
#include "CommentLogDocument.h"

#include <varnhold/HostInterface.h>
#include <varnhold/foundation/AtomicFile.h>
#include <varnhold/foundation/XmlCharacters.h>

#include <QLoggingCategory>

#include <charconv>
#include <cstring>

namespace varnhold {

Q_LOGGING_CATEGORY(lcCommentLog, "varnhold.commentlog", QtWarningMsg)

namespace {

// Keep these as arrays, not pointers: dropOldestComment() takes the length of the header from
// their sizeof.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr char kRootStart[] = "<log>\n";
constexpr char kRootEnd[] = "</log>\n";
constexpr char kIndent[] = "    ";

enum class Context { Text, Attribute };

// Escapes into UTF-16 first: QString::toUtf8 then encodes the surrogate pairs.
QByteArray escaped(const QString &text, Context context)
{
    const QString value = withoutControlCharacters(text);
    QString out;
    out.reserve(value.size() + value.size() / 8);
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&':
            out.append(QLatin1String("&amp;"));
            continue;
        case '<':
            out.append(QLatin1String("&lt;"));
            continue;
        case '>':
            out.append(QLatin1String("&gt;"));
            continue;
        case '\r':
            // Parsers turn a raw CR (and CR LF) into LF.
            out.append(QLatin1String("&#13;"));
            continue;
        case '"':
            if (context == Context::Attribute) {
                out.append(QLatin1String("&quot;"));
                continue;
            }
            break;
        case '\t':
        case '\n':
            // Attribute values have their whitespace normalised to spaces.
            if (context == Context::Attribute) {
                out.append(c == u'\t' ? QLatin1String("&#9;") : QLatin1String("&#10;"));
                continue;
            }
            break;
        default:
            break;
        }
        out.append(c);
    }
    return out.toUtf8();
}

// Without a known handle name the name is made from the number of the user's first comment, such
// as "12コメさん" for 12, or 0 when there is no user. A user marked as known but without a stored name
// gives an empty handle.
QString handleOf(const NicoLiveComment &comment)
{
    const NicoLiveUser *user = comment.user().get();
    if (user && (user->acquaintance() & AcquaintanceHandleNameKnown))
        return user->handlename().value_or(QString());
    return QString::number(user ? user->firstComment() : 0) + QStringLiteral("コメさん");
}

// Puts the value in as it is, so the caller must have escaped it for an attribute.
void appendAttribute(QByteArray &out, const char *name, const QByteArray &escapedValue)
{
    out.append(' ');
    out.append(name);
    out.append("=\"");
    out.append(escapedValue);
    out.append('"');
}

} // namespace

QByteArray xmlEscapedText(const QString &value)
{
    return escaped(value, Context::Text);
}

QByteArray xmlEscapedAttribute(const QString &value)
{
    return escaped(value, Context::Attribute);
}

QByteArray commentElementText(const QString &text)
{
    QByteArray out = xmlEscapedText(text);
    if (out.isEmpty())
        out = " ";
    return out;
}

QByteArray handleAttribute(const QString &handle)
{
    QString flat = handle;
    // CR LF is replaced first so that it becomes one space; the loop below would make two of it.
    // Both steps come before escaping, which would turn the breaks into character references.
    flat.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar &c : flat) {
        if (c == u'\r' || c == u'\n' || c == u'\t')
            c = u' ';
    }
    return xmlEscapedAttribute(flat);
}

QByteArray formatSecondsSince1970(double seconds)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::general, 16);
    // std::to_chars writes no terminating zero, so the length comes from result.ptr. Sixteen
    // significant digits with sign and exponent fit well within the 64 bytes.
    return QByteArray(buffer, result.ptr - buffer);
}

CommentLogDocument::CommentLogDocument()
{
    m_buffer.append(kDeclaration);
    m_buffer.append(kRootStart);
}

void CommentLogDocument::appendComment(const NicoLiveComment &comment, qsizetype maxComments)
{
    const QDateTime date = comment.rawDate();
    // An invalid date is logged as 0. Otherwise the milliseconds become the fraction: 1500 ms
    // gives 1.5.
    const double seconds = date.isValid() ? double(date.toMSecsSinceEpoch()) / 1000.0 : 0.0;

    QByteArray &out = m_buffer;
    const qsizetype before = out.size();
    out.append(kIndent);
    out.append("<comment");
    appendAttribute(out, "no", QByteArray::number(comment.no()));
    appendAttribute(out, "time", formatSecondsSince1970(seconds));
    appendAttribute(out, "handle", handleAttribute(handleOf(comment)));
    appendAttribute(out, "owner", comment.owner() ? "1" : "0");
    appendAttribute(out, "service", "nicolive");
    out.append('>');
    out.append(commentElementText(comment.comment()));
    out.append("</comment>\n");
    // Covers the element from its indent to its newline, exactly the bytes that
    // dropOldestComment() has to skip.
    m_commentSizes.push_back(out.size() - before);
    // A loop, because a limit lower than on the previous call can mean several drops at once. Zero
    // or a negative limit keeps everything.
    while (maxComments > 0 && commentCount() > maxComments)
        dropOldestComment();
}

void CommentLogDocument::dropOldestComment()
{
    constexpr qsizetype header = sizeof kDeclaration - 1 + sizeof kRootStart - 1;
    const qsizetype dropped = m_commentSizes.front();
    m_commentSizes.pop_front();
    // Copies the header over the end of the dropped comment, right before the next one. With a
    // 45-byte header at 0 and a comment of 120 bytes behind it, the header moves to 120 and the
    // next comment still begins at 165.
    std::memmove(m_buffer.data() + m_start + dropped, m_buffer.constData() + m_start, header);
    m_start += dropped;
    // By now fewer live bytes than dead ones are left to move, so the cost of compacting stays in
    // proportion to what was dropped.
    if (m_start > m_buffer.size() / 2) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
}

QByteArray CommentLogDocument::xmlData() const
{
    return m_buffer.mid(m_start) + kRootEnd;
}

AtomicWriteResult CommentLogDocument::writeTo(const QString &path, int attempts, const AtomicWriteOptions &options)
{
    // The end tag goes on for the write and comes off again, so the comments are never copied.
    const qsizetype openSize = m_buffer.size();
    m_buffer.append(kRootEnd);
    // A view without a copy. It is taken after the end tag is appended, since that may move the
    // buffer, and is valid only while the buffer stays unchanged.
    const QByteArray document = QByteArray::fromRawData(m_buffer.constData() + m_start, m_buffer.size() - m_start);
    AtomicWriteResult result;
    for (int attempt = 0; attempt < attempts && !result; ++attempt)
        result = writeFileAtomically(path, document, options);
    if (result)
        m_bytesWritten += document.size();
    // Needed after a failure as well: with the end tag left in place, the next comment would land
    // behind the closed root.
    m_buffer.truncate(openSize);
    if (!result)
        qCDebug(lcCommentLog) << "could not write" << path << "after" << attempts << "attempts:" << result.error;
    return result;
}

} // namespace varnhold
