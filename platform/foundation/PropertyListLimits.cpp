/*
 * Bounds the nesting of a property list by scanning its bytes, before a real parser sees them.
 * Both checks return nullopt to let the document through, or else the reason for refusing it. The
 * XML check walks the tags and keeps a stack of open containers. The binary check reads the
 * trailer and offset table, then walks the object references depth first with its own stack
 * instead of recursion. It also refuses reference cycles, too many expanded values and dictionary
 * keys with a NUL. Neither is a full validation; remaining errors are left to the parser.
 */
#include <varnhold/foundation/PropertyListLimits.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace varnhold {
namespace {

QString tooDeep(int maxDepth)
{
    return QStringLiteral("nested deeper than %1 levels").arg(maxDepth);
}

// ---- XML ----

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
        || c == '.' || c == ':';
}

bool startsWith(const QByteArray &b, qsizetype at, const char *text)
{
    const qsizetype length = qsizetype(std::strlen(text));
    return at + length <= b.size() && std::memcmp(b.constData() + at, text, size_t(length)) == 0;
}

// 'a' or 'd' when an array or dict element name starts at `at`, else 0.
char containerNamedAt(const QByteArray &b, qsizetype at)
{
    for (const auto &[name, kind] : { std::pair { "array", 'a' }, std::pair { "dict", 'd' } }) {
        const qsizetype end = at + qsizetype(std::strlen(name));
        // The name must end here: "array>" counts, "arrays" does not. Running out of data also
        // counts as the end.
        if (startsWith(b, at, name) && (end >= b.size() || !isNameChar(b[end])))
            return kind;
    }
    return 0;
}

// The '>' that ends the tag starting at `at`, skipping quoted attribute values; -1 if none.
qsizetype endOfTag(const QByteArray &b, qsizetype at)
{
    for (qsizetype i = at + 1; i < b.size(); ++i) {
        const char c = b[i];
        if (c == '"' || c == '\'') {
            // Jumps to the closing quote, so a '>' inside an attribute value is not taken for the
            // end of the tag.
            i = b.indexOf(c, i + 1);
            if (i < 0)
                return -1;
        } else if (c == '>') {
            return i;
        }
    }
    return -1;
}

// The first position at or after `from` holding `c` (or -1), remembered in `cache` so that
// asking again from a later position costs nothing until the cached one is passed.
qsizetype nextOf(const QByteArray &b, char c, qsizetype from, qsizetype &cache)
{
    // The cache has three states: -1 for not searched yet, b.size() for none left, otherwise a
    // position. It holds only if `from` never goes back between calls, since an earlier hit would
    // be missed. Without it, many openings before one distant character would each scan the same
    // bytes again.
    if (cache != -1 && (cache == b.size() || cache >= from))
        return cache == b.size() ? -1 : cache;
    const qsizetype found = b.indexOf(c, from);
    cache = found < 0 ? b.size() : found;
    return found;
}

// ---- binary ----

quint64 readBigEndian(const uchar *p, int size)
{
    // Bytes 01 02 give 258. At most 8 bytes fit the result. The caller makes sure they lie inside
    // the data.
    quint64 v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The length of the object at `offset` (elements, characters or bytes) and where its
// contents start: the marker's low four bits, or when they are all set an integer object
// after it. False when that runs past `end`.
bool readLength(const uchar *d, quint64 offset, quint64 end, quint64 &n, quint64 &at)
{
    at = offset + 1;
    // The marker A3 means 3 elements starting at offset + 1. The bytes 5F 10 14 mean that the
    // length follows as a one-byte integer: n becomes 20 and the contents start at offset + 3.
    n = d[offset] & 0xF;
    if (n != 0xF)
        return true;
    // The low bits are the power of two of the width; above 3 the integer would not fit 64 bits.
    if (at >= end || (d[at] >> 4) != 0x1 || (d[at] & 0xF) > 3)
        return false;
    const int width = 1 << (d[at] & 0xF);
    if (at + 1 + quint64(width) > end)
        return false;
    n = readBigEndian(d + at + 1, width);
    at += 1 + quint64(width);
    return true;
}

// True when object `offset` is an ASCII or UTF-16 string holding a NUL character (libplist
// asserts on such a dictionary key). Malformed objects are left to the parser to refuse.
bool isStringWithNul(const uchar *d, quint64 offset, quint64 end)
{
    const int type = d[offset] >> 4;
    quint64 n = 0, at = 0;
    if ((type != 0x5 && type != 0x6) || !readLength(d, offset, end, n, at))
        return false;
    const int unit = type == 0x6 ? 2 : 1;
    // Dividing the room instead of multiplying n keeps a huge length from overflowing past the
    // check.
    if (n > (end - at) / quint64(unit))
        return false;
    for (quint64 i = 0; i < n; ++i) {
        // In UTF-16 both bytes of a unit must be zero; plain Latin text has one zero byte in each
        // unit.
        if (unit == 1 ? d[at + i] == 0 : (d[at + 2 * i] == 0 && d[at + 2 * i + 1] == 0))
            return true;
    }
    return false;
}

struct ObjectRefs {
    bool container = false;
    bool dictionary = false;
    quint64 at = 0; // byte offset of the first reference
    quint64 count = 0; // references (a dictionary's keys and values)
};

} // namespace

std::optional<QString> checkXmlPropertyListNesting(const QByteArray &bytes, int maxDepth)
{
    const QString malformed = QStringLiteral("not a well-formed XML property list");
    // Only the kind is kept, as 'a' or 'd'; the length of the string is the current depth.
    std::string open; // the kinds of the containers open, innermost last
    qsizetype plainFrom = 0; // closing tags count only from here on
    qsizetype gtCache = -1, dqCache = -1, sqCache = -1;
    for (qsizetype p = bytes.indexOf('<'); p >= 0; p = bytes.indexOf('<', p + 1)) {
        // Openings count wherever they appear: counting one a parser skips costs nothing.
        if (const char kind = containerNamedAt(bytes, p + 1)) {
            const qsizetype gt = nextOf(bytes, '>', p, gtCache);
            if (gt < 0)
                return malformed;
            const qsizetype dq = nextOf(bytes, '"', p, dqCache);
            const qsizetype sq = nextOf(bytes, '\'', p, sqCache);
            const bool quoted = (dq >= 0 && dq < gt) || (sq >= 0 && sq < gt);
            // Only a tag ending in "/>" opens nothing. With a quote before the first '>' that
            // ending may lie inside an attribute value, so the tag is counted as open. The doubt
            // goes towards a greater depth.
            if (bytes[gt - 1] != '/' || quoted) {
                open.push_back(kind);
                if (open.size() > size_t(maxDepth))
                    return tooDeep(maxDepth);
            }
        }
        // Still inside a construct already skipped, such as a comment. A closing tag there must
        // not lower the depth.
        if (p < plainFrom)
            continue;
        qsizetype end = -1;
        // These tests go from the longer prefix to the shorter: comments and CDATA also begin with
        // "<!" and would otherwise be read as declarations. In each branch `end` becomes the
        // position of the final '>'.
        if (startsWith(bytes, p, "<!--")) {
            end = bytes.indexOf("-->", p + 4);
            end = end < 0 ? -1 : end + 2;
        } else if (startsWith(bytes, p, "<![CDATA[")) {
            end = bytes.indexOf("]]>", p + 9);
            end = end < 0 ? -1 : end + 2;
        } else if (startsWith(bytes, p, "<?")) {
            end = bytes.indexOf("?>", p + 2);
            end = end < 0 ? -1 : end + 1;
        } else if (startsWith(bytes, p, "<!")) {
            // A document type declaration; its internal subset may hold '>'.
            end = bytes.indexOf('>', p);
            const qsizetype subset = bytes.indexOf('[', p);
            if (subset >= 0 && (end < 0 || subset < end)) {
                const qsizetype closed = bytes.indexOf(']', subset);
                end = closed < 0 ? -1 : std::max(end, bytes.indexOf('>', closed));
            }
        } else {
            end = endOfTag(bytes, p);
            if (end >= 0 && bytes[p + 1] == '/') {
                const char kind = containerNamedAt(bytes, p + 2);
                // Steps over the name, 5 letters for array and 4 for dict. For "</array >" at p =
                // 10 the name starts at 12, i starts at 17, and the space is skipped to reach the
                // '>' at 18.
                qsizetype i = p + 2 + (kind == 'a' ? 5 : 4);
                while (kind && i < end && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
                    ++i;
                // Only a closing tag that matches the innermost container lowers the depth. Any
                // other leaves it as it is, so mismatched tags can't hide nesting.
                if (kind && i == end && !open.empty() && open.back() == kind)
                    open.pop_back();
            }
        }
        if (end < 0)
            return malformed;
        plainFrom = end + 1;
    }
    // Containers still open are no reason to refuse here; the parser judges whether the document
    // is complete.
    return std::nullopt;
}

std::optional<QString> checkBinaryPropertyListNesting(const QByteArray &bytes, int maxDepth, quint64 maxValues)
{
    const QString malformed = QStringLiteral("not a well-formed binary property list");
    const auto *d = reinterpret_cast<const uchar *>(bytes.constData());
    const quint64 size = quint64(bytes.size());
    // 8 bytes of header and 32 of trailer are the least a file can have, and the reads below rely
    // on it.
    if (size < 8 + 32)
        return malformed;
    // 0 asks for a limit based on the size: 1000 bytes allow 6096 values.
    if (maxValues == 0)
        maxValues = 4096 + 2 * size; // writers share no containers: a file holds at most one value per byte
    const quint64 trailer = size - 32;
    const int offsetSize = d[trailer + 6];
    const int refSize = d[trailer + 7];
    const quint64 count = readBigEndian(d + trailer + 8, 8);
    const quint64 root = readBigEndian(d + trailer + 16, 8);
    const quint64 table = readBigEndian(d + trailer + 24, 8);
    // Keeps the whole offset table between header and trailer. The division avoids an overflow,
    // and the bound on count also limits the vectors allocated below.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || count == 0 || root >= count || table < 8
        || table >= trailer || count > (trailer - table) / quint64(offsetSize))
        return malformed;

    // Finds the references of one object. False means that the object is malformed; a plain value
    // succeeds with container left false. Callers pass only numbers below count, which keeps the
    // table read in range.
    auto refsOf = [&](quint64 object, ObjectRefs &out) {
        const quint64 offset = readBigEndian(d + table + object * quint64(offsetSize), offsetSize);
        if (offset < 8 || offset >= trailer)
            return false;
        const int type = d[offset] >> 4;
        out = {};
        if (type != 0xA && type != 0xB && type != 0xC && type != 0xD)
            return true;
        quint64 n = 0, at = 0;
        if (!readLength(d, offset, trailer, n, at))
            return false;
        const quint64 room = (trailer - at) / quint64(refSize);
        // A dictionary needs two references per entry, so it may use only half the room. After
        // this test n * 2 can't overflow and the reads in the walk stay before the trailer.
        if (n > room || (type == 0xD && n > room / 2))
            return false;
        out = { true, type == 0xD, at, type == 0xD ? n * 2 : n };
        return true;
    };

    // OnPath marks the containers being walked, so meeting one again is a cycle. Done means that
    // depth and value count are final and can be reused without walking the object again.
    enum : uchar { Unseen, OnPath, Done };
    std::vector<uchar> state(count, Unseen);
    // Kept apart from state because an object may be met first as a value and only later as a key.
    std::vector<bool> keyChecked(count, false);
    std::vector<quint16> depthOf(count, 0);
    std::vector<quint64> valuesOf(count, 0);
    struct Frame {
        quint64 object;
        ObjectRefs refs;
        quint64 next = 0;
        int deepestChild = 0;
        // Starts at 1 for the container itself; its children are added as they finish.
        quint64 values = 1;
    };
    std::vector<Frame> path;
    const QString tooMany = QStringLiteral("expands to more than %1 values").arg(maxValues);

    ObjectRefs rootRefs;
    if (!refsOf(root, rootRefs))
        return malformed;
    if (!rootRefs.container)
        return std::nullopt;
    state[root] = OnPath;
    path.push_back({ root, rootRefs });
    while (!path.empty()) {
        Frame &frame = path.back();
        // The references are used up, so the totals are final. An empty container gets depth 1,
        // and one holding it gets depth 2.
        if (frame.next == frame.refs.count) {
            const int depth = frame.deepestChild + 1;
            if (depth > maxDepth)
                return tooDeep(maxDepth);
            state[frame.object] = Done;
            depthOf[frame.object] = quint16(depth);
            valuesOf[frame.object] = frame.values;
            // Copied because pop_back below destroys the frame that the reference names.
            const quint64 values = frame.values;
            path.pop_back();
            if (!path.empty()) {
                Frame &parent = path.back();
                parent.deepestChild = std::max(parent.deepestChild, depth);
                parent.values += values;
                if (parent.values > maxValues)
                    return tooMany;
            }
            continue;
        }
        const quint64 child = readBigEndian(d + frame.refs.at + frame.next * quint64(refSize), refSize);
        // The references of a dictionary list the keys first and the values after them: with 3
        // entries, 0 to 2 are keys and 3 to 5 are values.
        const bool isKey = frame.refs.dictionary && frame.next < frame.refs.count / 2;
        // Advanced before the child is handled, so the walk goes on with the next reference when
        // it returns to this frame.
        ++frame.next;
        if (child >= count)
            return malformed;
        if (isKey && !keyChecked[child]) {
            keyChecked[child] = true;
            const quint64 offset = readBigEndian(d + table + child * quint64(offsetSize), offsetSize);
            // The offset must be checked first because isStringWithNul reads the marker at once. A
            // bad offset is refused by refsOf below.
            if (offset >= 8 && offset < trailer && isStringWithNul(d, offset, trailer))
                return QStringLiteral("holds a dictionary key with a NUL character");
        }
        if (state[child] == OnPath)
            return QStringLiteral("holds a reference cycle");
        // A shared object counts again at each use. If an empty container is referenced twice by a
        // second, and that one twice by a third, the counts are 1, 3 and 7. They can double per
        // level, which is why values are limited as well as depth.
        if (state[child] == Done) {
            // The length of the path can't show the depth of a finished container met again, so
            // its stored depth is carried up and tested when the parent finishes.
            frame.deepestChild = std::max<int>(frame.deepestChild, depthOf[child]);
            frame.values += valuesOf[child];
            if (frame.values > maxValues)
                return tooMany;
            continue;
        }
        ObjectRefs refs;
        if (!refsOf(child, refs))
            return malformed;
        if (!refs.container) {
            state[child] = Done;
            valuesOf[child] = 1;
            if (++frame.values > maxValues)
                return tooMany;
            continue;
        }
        // Stops before going deeper, so the path never holds more than maxDepth frames.
        if (path.size() >= size_t(maxDepth))
            return tooDeep(maxDepth);
        state[child] = OnPath;
        path.push_back({ child, refs }); // `frame` is not used past this point
    }
    return std::nullopt;
}

} // namespace varnhold
