#pragma once
// Property-list files nested to a given depth, built as bytes (never through a recursive
// writer, so that tests can make files far deeper than any parser may follow).

#include <QByteArray>

namespace varnhold::testkit {

// `depth` nested arrays in an XML property list; the innermost holds one string.
QByteArray nestedArraysXml(int depth);
// The same as a binary property list: object i is an array holding object i + 1.
QByteArray nestedArraysBinary(int depth);
// A binary property list whose only array refers to itself.
QByteArray selfReferringBinary();
// `levels` arrays, each holding the next one twice: a few hundred bytes that expand into
// 2^levels values.
QByteArray doublingBinary(int levels);

} // namespace varnhold::testkit
