/*
 * Builds property lists directly as bytes, with loops in place of recursion, so depth costs no
 * stack here. The XML form writes its opening and closing tags in two runs. The binary forms
 * describe each array by the object numbers it holds, and binaryOfArrays turns that table into a
 * file.
 */
#include "NestedPropertyLists.h"

#include <vector>

namespace varnhold::testkit {
namespace {

void appendBigEndian(QByteArray &out, quint64 value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xff));
}

// A binary property list of arrays: objects[i] lists the objects array i holds, with 4-byte
// references and offsets. Object 0 is the root.
QByteArray binaryOfArrays(const std::vector<std::vector<quint32>> &objects)
{
    QByteArray out("bplist00");
    std::vector<quint64> offsets;
    for (const auto &refs : objects) {
        offsets.push_back(quint64(out.size()));
        // A count below 15 fits in the marker, so two references give 0xA2. From 15 on, 0xAF
        // announces a separate integer, here of four bytes.
        if (refs.size() < 15) {
            out.append(char(0xA0 | refs.size()));
        } else {
            out.append(char(0xAF));
            out.append(char(0x12));
            appendBigEndian(out, refs.size(), 4);
        }
        for (quint32 ref : refs)
            appendBigEndian(out, ref, 4);
    }
    const quint64 table = quint64(out.size());
    for (quint64 offset : offsets)
        appendBigEndian(out, offset, 4);
    // The trailer must be 32 bytes: 6 of padding, 2 sizes and three 8-byte numbers.
    out.append(QByteArray(6, '\0'));
    out.append(char(4)); // offset size
    out.append(char(4)); // reference size
    appendBigEndian(out, objects.size(), 8);
    appendBigEndian(out, 0, 8); // root
    appendBigEndian(out, table, 8);
    return out;
}

} // namespace

QByteArray nestedArraysXml(int depth)
{
    QByteArray out("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n");
    // Each level takes 15 bytes, 7 to open and 8 to close.
    out.reserve(out.size() + depth * 15 + 40);
    for (int i = 0; i < depth; ++i)
        out.append("<array>");
    out.append("<string>deep</string>");
    for (int i = 0; i < depth; ++i)
        out.append("</array>");
    out.append("\n</plist>\n");
    return out;
}

QByteArray nestedArraysBinary(int depth)
{
    auto objects = std::vector<std::vector<quint32>>(size_t(depth));
    for (int i = 0; i + 1 < depth; ++i)
        objects[size_t(i)] = { quint32(i + 1) };
    return binaryOfArrays(objects);
}

QByteArray selfReferringBinary()
{
    return binaryOfArrays({ { 0 } });
}

QByteArray doublingBinary(int levels)
{
    // The last array stays empty. Three levels expand to 1 + 2 + 4 = 7 arrays from only three
    // objects.
    auto objects = std::vector<std::vector<quint32>>(size_t(levels));
    for (int i = 0; i + 1 < levels; ++i)
        objects[size_t(i)] = { quint32(i + 1), quint32(i + 1) };
    return binaryOfArrays(objects);
}

} // namespace varnhold::testkit
