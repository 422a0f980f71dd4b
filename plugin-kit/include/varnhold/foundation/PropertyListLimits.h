#pragma once
// Checks run on property-list bytes before libplist parses them. libplist's binary parser
// recurses once per nesting level and follows shared references without limit, so a small
// hostile file can exhaust the stack, loop, or expand into billions of values; its XML parser
// leaves a tree that every later step walks recursively. These checks walk the bytes without
// recursion and refuse such files first.

#include <QByteArray>
#include <QString>
#include <optional>

namespace varnhold {

// The deepest nesting of arrays and dictionaries accepted anywhere (an empty array at the
// top is one level).
inline constexpr int kPropertyListMaxDepth = 256;

// Nullopt when libplist may parse the XML; otherwise the reason it must not. Counts
// <array>/<dict> openings everywhere (comments included) and closings only outside comments,
// CDATA and quoted attribute values, so it never counts less nesting than a parser sees.
std::optional<QString> checkXmlPropertyListNesting(const QByteArray &bytes, int maxDepth = kPropertyListMaxDepth);

// Nullopt when libplist may parse the binary property list; otherwise the reason it must not:
// a malformed object table, a reference cycle, nesting deeper than `maxDepth`, or more than
// `maxValues` values once shared references are expanded (0: 4096 plus two per byte; files
// as writers make them hold at most one per byte).
std::optional<QString> checkBinaryPropertyListNesting(const QByteArray &bytes, int maxDepth = kPropertyListMaxDepth,
                                                      quint64 maxValues = 0);

} // namespace varnhold
