#include "CommentLogDocument.h"

#include "platform/foundation/AtomicFile.h"
#include "varnhold/HostInterface.h"

#include <QLoggingCategory>

#include <charconv>

namespace varnhold {

Q_LOGGING_CATEGORY(lcCommentLog, "varnhold.commentlog", QtWarningMsg)

namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr char kRootStart[] = "<log>\n";
constexpr char kRootEnd[] = "</log>\n";
constexpr char kIndent[] = "    ";

enum class Context { Text, Attribute };

// Escapes into UTF-16 first: QString::toUtf8 then encodes the surrogate pairs that remain.
QByteArray escaped(const QString &value, Context context)
{
    QString out;
    out.reserve(value.size() + value.size() / 8);
    const qsizetype size = value.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = value.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate()) {
            if (i + 1 < size && value.at(i + 1).isLowSurrogate()) {
                out.append(c);
                out.append(value.at(++i));
            }
            continue; // an unpaired high surrogate
        }
        if (c.isLowSurrogate() || u == 0xFFFE || u == 0xFFFF)
            continue;
        switch (u) {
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
                out.append(u == '\t' ? QLatin1String("&#9;") : QLatin1String("&#10;"));
                continue;
            }
            break;
        default:
            if (u < 0x20)
                continue; // not allowed anywhere in an XML 1.0 document
            break;
        }
        out.append(c);
    }
    return out.toUtf8();
}

QString handleOf(const NicoLiveComment &comment)
{
    const NicoLiveUser *user = comment.user().get();
    if (user && (user->acquaintance() & AcquaintanceHandleNameKnown))
        return user->handlename().value_or(QString());
    return QString::number(user ? user->firstComment() : 0) + QStringLiteral("コメさん");
}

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

QByteArray formatSecondsSince1970(double seconds)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::general, 16);
    return QByteArray(buffer, result.ptr - buffer);
}

CommentLogDocument::CommentLogDocument()
{
    m_openDocument.append(kDeclaration);
    m_openDocument.append(kRootStart);
}

void CommentLogDocument::appendComment(const NicoLiveComment &comment)
{
    const QDateTime date = comment.rawDate();
    const double seconds = date.isValid() ? double(date.toMSecsSinceEpoch()) / 1000.0 : 0.0;

    QByteArray &out = m_openDocument;
    out.append(kIndent);
    out.append("<comment");
    appendAttribute(out, "no", QByteArray::number(comment.no()));
    appendAttribute(out, "time", formatSecondsSince1970(seconds));
    appendAttribute(out, "handle", xmlEscapedAttribute(handleOf(comment)));
    appendAttribute(out, "owner", comment.owner() ? "1" : "0");
    appendAttribute(out, "service", "nicolive");
    out.append('>');
    out.append(xmlEscapedText(comment.comment()));
    out.append("</comment>\n");
    ++m_commentCount;
}

QByteArray CommentLogDocument::xmlData() const
{
    return m_openDocument + kRootEnd;
}

bool CommentLogDocument::writeTo(const QString &path, int attempts)
{
    // The end tag goes on for the write and comes off again, so the comments are never copied.
    const qsizetype openSize = m_openDocument.size();
    m_openDocument.append(kRootEnd);
    bool written = false;
    for (int attempt = 0; attempt < attempts && !written; ++attempt)
        written = writeFileAtomically(path, m_openDocument);
    m_openDocument.truncate(openSize);
    if (!written)
        qCDebug(lcCommentLog) << "could not write" << path << "after" << attempts << "attempts";
    return written;
}

} // namespace varnhold
