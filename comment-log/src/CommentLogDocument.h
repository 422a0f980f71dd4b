#pragma once
// The XML document of one connection's comment log ("comment.xml"):
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <log>
//       <comment no=".." time=".." handle=".." owner=".." service="nicolive">text</comment>
//   </log>
//
// The root element `log` is kept as its serialised form: every comment is serialised once,
// when it is appended, so writing the file after each comment costs no more than the
// write itself. With a limit, the oldest comments leave the document as new ones come,
// so the file, and the cost of rewriting it, stop growing.
//
// Threads: used by one thread at a time (the host's comment thread).

#include <varnhold/foundation/AtomicFile.h>

#include <QByteArray>
#include <QString>

#include <deque>

namespace varnhold {

class NicoLiveComment;

class CommentLogDocument {
public:
    CommentLogDocument();

    // Appends a `comment` element for `comment` as the last child of the root; then, when
    // `maxComments` is above 0, drops the oldest ones until at most that many are left.
    void appendComment(const NicoLiveComment &comment, qsizetype maxComments = 0);
    qsizetype commentCount() const { return qsizetype(m_commentSizes.size()); }

    // The whole document as UTF-8 bytes.
    QByteArray xmlData() const;
    // Replaces `path` atomically with the whole document, trying up to `attempts` times.
    // On failure (every attempt failed) the file holds what it held before and the result
    // says why the last attempt failed.
    AtomicWriteResult writeTo(const QString &path, int attempts, const AtomicWriteOptions &options = {});
    // Bytes handed to the file system by successful writes so far.
    qint64 bytesWritten() const { return m_bytesWritten; }

private:
    void dropOldestComment();

    // From m_start: the declaration, the root's start tag and every comment element; the
    // end tag is added only while writing. Dropping the oldest comment moves the few
    // bytes of the header forward over it; the dead bytes before m_start are given back
    // once they are half of the buffer.
    QByteArray m_buffer;
    qsizetype m_start = 0;
    std::deque<qsizetype> m_commentSizes;
    qint64 m_bytesWritten = 0;
};

// The text of `value` as it is written between tags or inside a double-quoted attribute:
// markup escaped; characters that XML 1.0 cannot carry and the controls that overlay
// readers trip over (C0 but tab, LF and CR; DEL; C1) left out; characters that a parser
// would otherwise normalise (CR everywhere; tab and LF in attributes) written as
// character references.
QByteArray xmlEscapedText(const QString &value);
QByteArray xmlEscapedAttribute(const QString &value);

// The `comment` element's text: escaped as above, and a single space when nothing is left,
// because overlay readers drop a comment whose element is empty.
QByteArray commentElementText(const QString &text);
// The `handle` attribute's value: a line break (LF, CR or CR LF) or a tab becomes a space,
// since overlay readers draw the name on one line over the comment; then escaped.
QByteArray handleAttribute(const QString &handle);

// Seconds since 1970 as the C conversion "%.16g" prints them, independent of the locale.
QByteArray formatSecondsSince1970(double seconds);

} // namespace varnhold
