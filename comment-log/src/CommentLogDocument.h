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
// write itself.
//
// Threads: used by one thread at a time (the host's comment thread).

#include <QByteArray>
#include <QString>

namespace varnhold {

class NicoLiveComment;

class CommentLogDocument {
public:
    CommentLogDocument();

    // Appends a `comment` element for `comment` as the last child of the root.
    void appendComment(const NicoLiveComment &comment);
    int commentCount() const { return m_commentCount; }

    // The whole document as UTF-8 bytes.
    QByteArray xmlData() const;
    // Replaces `path` atomically with the whole document, trying up to `attempts` times.
    // False when every attempt failed; the file then holds what it held before.
    bool writeTo(const QString &path, int attempts);

private:
    // Declaration, the root's start tag and every comment element; the end tag is added
    // only while writing.
    QByteArray m_openDocument;
    int m_commentCount = 0;
};

// The text of `value` as it is written between tags or inside a double-quoted attribute:
// markup escaped, characters that XML 1.0 cannot carry left out, and characters that a
// parser would otherwise normalise (CR everywhere; tab and LF in attributes) written as
// character references.
QByteArray xmlEscapedText(const QString &value);
QByteArray xmlEscapedAttribute(const QString &value);

// Seconds since 1970 as the C conversion "%.16g" prints them, independent of the locale.
QByteArray formatSecondsSince1970(double seconds);

} // namespace varnhold
