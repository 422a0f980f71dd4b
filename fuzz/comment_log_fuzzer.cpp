// comment.xml as overlay readers meet it: comments built from the bytes (handle, text,
// number, date, flags) go through the log document, with and without a limit on the
// comments kept; the document must parse back as well-formed XML with exactly the
// comments expected, each text and handle as an independent model of the cleaning says.
//
// Input: byte 0 is the limit (0 to 15), then records of
//   [flags] [handle length] [text length] [no, 2 bytes] [date, 4 bytes] [handle] [text]
// flags bit 0: handle and text are raw UTF-16 code units (lone surrogates included), else
// UTF-8; bit 1: the handle is known (acquaintance bit 0); bit 2: posted by the broadcaster.

#include "comment-log/src/CommentLogDocument.h"

#include <varnhold/HostInterface.h>

#include <QDateTime>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>

using namespace varnhold;

namespace {

class FuzzComment final : public NicoLiveComment {
public:
    using NicoLiveComment::NicoLiveComment;
    void modifyCommentTo(const QString &) override { }
};

struct Expected {
    QString no;
    QString handle;
    QString text;
    bool owner = false;
};

[[noreturn]] void fail(const char *what, const QString &detail = {})
{
    std::fprintf(stderr, "comment_log_fuzzer: %s %s\n", what, qPrintable(detail));
    std::abort();
}

// What XML 1.0 and the overlay readers can take, written independently of the document.
QString cleaned(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t u = value.at(i).unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < value.size() && QChar::isLowSurrogate(value.at(i + 1).unicode())) {
            out.append(value.at(i));
            out.append(value.at(++i));
            continue;
        }
        const bool control = (u < 0x20 && u != '\t' && u != '\n' && u != '\r') || (u >= 0x7F && u <= 0x9F);
        if (control || QChar::isSurrogate(u) || u == 0xFFFE || u == 0xFFFF)
            continue;
        out.append(QChar(u));
    }
    return out;
}

QString decoded(const uint8_t *data, size_t size, bool utf16)
{
    if (!utf16)
        return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QString s;
    for (size_t i = 0; i + 1 < size; i += 2)
        s.append(QChar(char16_t(data[i] | (data[i + 1] << 8))));
    return s;
}

void check(const QByteArray &xml, const std::deque<Expected> &expected)
{
    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("log") || !reader.attributes().isEmpty())
        fail("no bare root element log:", reader.errorString());
    size_t index = 0;
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("comment") || index >= expected.size())
            fail("unexpected element", reader.name().toString());
        const Expected &e = expected[index++];
        const QXmlStreamAttributes attributes = reader.attributes();
        if (attributes.size() != 5 || attributes.value(QLatin1String("no")) != e.no
            || attributes.value(QLatin1String("handle")) != e.handle
            || attributes.value(QLatin1String("owner")) != QLatin1String(e.owner ? "1" : "0")
            || attributes.value(QLatin1String("service")) != QLatin1String("nicolive"))
            fail("attributes differ for comment", e.no);
        bool number = false;
        (void)attributes.value(QLatin1String("time")).toDouble(&number);
        if (!number)
            fail("time is not a number:", attributes.value(QLatin1String("time")).toString());
        const QString text = reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (text != e.text)
            fail("text differs for comment", e.no);
    }
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        fail("not well-formed:", reader.errorString());
    if (index != expected.size())
        fail("comments missing");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype maxComments = data[0] & 15;
    size_t at = 1;
    CommentLogDocument document;
    std::deque<Expected> expected;
    auto status = std::make_shared<NicoLivePlayerstatus>(NicoLivePlayerstatus::Data {});
    for (int count = 0; count < 64 && at + 9 <= size; ++count) {
        const uint8_t flags = data[at];
        const size_t handleLength = data[at + 1];
        const size_t textLength = data[at + 2];
        const quint64 no = data[at + 3] | (data[at + 4] << 8);
        const qint64 seconds
            = qint32(data[at + 5] | (data[at + 6] << 8) | (data[at + 7] << 16) | (uint32_t(data[at + 8]) << 24));
        at += 9;
        const size_t handleTaken = std::min(handleLength, size - at);
        const QString handle = decoded(data + at, handleTaken, flags & 1);
        at += handleTaken;
        const size_t textTaken = std::min(textLength, size - at);
        const QString text = decoded(data + at, textTaken, flags & 1);
        at += textTaken;

        NicoLiveUser::Data user;
        user.handlename = handle;
        user.acquaintance = (flags & 2) ? 1 : 0;
        user.firstComment = qint64(no);
        NicoLiveComment::Data comment;
        comment.comment = text;
        comment.no = no;
        comment.owner = flags & 4;
        comment.rawDate = QDateTime::fromMSecsSinceEpoch(seconds * 1000 + (flags >> 6) * 250, QTimeZone::utc());
        document.appendComment(FuzzComment(comment, std::make_shared<NicoLiveUser>(user), status), maxComments);

        Expected e;
        e.no = QString::number(no);
        if (flags & 2) {
            QString flat = handle;
            flat.replace(QLatin1String("\r\n"), QLatin1String(" "));
            for (QChar &c : flat) {
                if (c == u'\r' || c == u'\n' || c == u'\t')
                    c = u' ';
            }
            e.handle = cleaned(flat);
        } else {
            e.handle = QString::number(no) + QStringLiteral("コメさん");
        }
        e.text = cleaned(text);
        if (e.text.isEmpty())
            e.text = QStringLiteral(" ");
        e.owner = comment.owner;
        expected.push_back(e);
        if (maxComments > 0 && qsizetype(expected.size()) > maxComments)
            expected.pop_front();
    }
    if (document.commentCount() != qsizetype(expected.size()))
        fail("comment count differs");
    check(document.xmlData(), expected);
    return 0;
}
