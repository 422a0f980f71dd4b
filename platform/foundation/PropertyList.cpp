/*
 * Converts between property-list bytes and QVariant trees through libplist. Reading checks the
 * bytes first, lets libplist parse them, then has fromPlist copy the nodes so that the libplist
 * tree can be freed on return. Writing builds a libplist tree with toPlist and turns it into XML,
 * also for data that was read as binary. Both directions count depth from 1 at the root and give
 * up as a whole rather than return a partial tree. Only the reading side reports a reason.
 */
#include <varnhold/foundation/PropertyList.h>

#include <varnhold/foundation/AtomicFile.h>
#include <varnhold/foundation/PropertyListLimits.h>
#include <varnhold/foundation/XmlCharacters.h>

#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace varnhold {
namespace {

// Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
constexpr qint64 kPlistEpochOffset = 978307200;

// plist_t is a plain void pointer, so the owner is a unique_ptr to void with this deleter.
// plist_free releases the whole tree, so only the root may be held this way.
struct PlistDeleter {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Fails (nullopt) on a container nested deeper than kPropertyListMaxDepth; the checks
// before parsing make that unreachable for parsed files, this keeps the recursion bounded
// whatever libplist hands over.
std::optional<QVariant> fromPlist(plist_t node, int depth = 1)
{
    const plist_type type = plist_get_node_type(node);
    // Only containers are measured: a plain value inside a container at the deepest allowed level
    // has depth one more and still passes.
    if ((type == PLIST_ARRAY || type == PLIST_DICT) && depth > kPropertyListMaxDepth)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return bool(b);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // libplist keeps negative integers as their two's complement; values above
        // INT64_MAX do not occur in the files this system reads.
        return qlonglong(v);
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return d;
    }
    case PLIST_STRING: {
        // Not plist_get_string_val: it asserts on a string holding a NUL character.
        uint64_t length = 0;
        const char *s = plist_get_string_ptr(node, &length);
        // The pointer belongs to the node and must not be freed; fromUtf8 copies the text.
        return QString::fromUtf8(s ? s : "", s ? qsizetype(length) : 0);
    }
    case PLIST_DATA: {
        char *d = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &d, &length);
        QByteArray result(d ? d : "", int(length));
        // Unlike the string above, the data is a copy allocated for the caller.
        std::free(d);
        return result;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // With sec = 0 and usec = 500000 this gives 978307200500 ms, half a second into 2001 in
        // UTC. Anything finer than a millisecond is dropped.
        return QDateTime::fromMSecsSinceEpoch((qint64(sec) + kPlistEpochOffset) * 1000 + usec / 1000, QTimeZone::utc());
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i) {
            // The item is borrowed from the array, which keeps ownership.
            auto item = fromPlist(plist_array_get_item(node, i), depth + 1);
            if (!item)
                return std::nullopt;
            list.append(std::move(*item));
        }
        return list;
    }
    case PLIST_DICT: {
        // QVariantMap sorts by key, so the order of the entries in the file is not kept.
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // The iterator has no end test of its own; a null key marks the end.
            if (!key)
                break;
            auto item = fromPlist(value, depth + 1);
            if (item)
                map.insert(QString::fromUtf8(key), std::move(*item));
            // The key is a copy owned by this loop, the value still belongs to the dictionary. The
            // key must be freed before the failure branch below returns, and that branch must free
            // the iterator as well.
            std::free(key);
            if (!item) {
                std::free(it);
                return std::nullopt;
            }
        }
        std::free(it);
        return map;
    }
    default:
        // Other node types become an invalid QVariant, not a failure, so the surrounding container
        // still converts and array positions don't shift.
        return QVariant();
    }
}

// Null for a value a property list cannot carry, including nesting deeper than
// kPropertyListMaxDepth (libplist's writers recurse too).
plist_t toPlist(const QVariant &value, int depth = 1)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::Char:
    case QMetaType::SChar:
        // Negative numbers are stored as two's complement: -5 goes in as 18446744073709551611, and
        // the cast in fromPlist turns that back into -5.
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar:
        return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(xmlCharactersOnly(value.toString()).toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray b = value.toByteArray();
        return plist_new_data(b.constData(), uint64_t(b.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = value.toDateTime().toMSecsSinceEpoch() - kPlistEpochOffset * 1000;
        qint64 sec = ms / 1000;
        qint64 rem = ms % 1000;
        // Division truncates towards zero, so moments before 2001 need a borrow to keep the
        // fraction positive. For ms = -1500, sec is -1 and rem is -500; they become -2 and 500,
        // which is -2 s plus 500000 microseconds.
        if (rem < 0) {
            rem += 1000;
            --sec;
        }
        return plist_new_date(int32_t(sec), int32_t(rem * 1000));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        if (depth > kPropertyListMaxDepth)
            return nullptr;
        plist_t array = plist_new_array();
        for (const QVariant &item : value.toList()) {
            plist_t child = toPlist(item, depth + 1);
            // One value that can't be carried fails the whole tree. Items appended earlier belong
            // to the array and go with it.
            if (!child) {
                plist_free(array);
                return nullptr;
            }
            // The array takes ownership of child, so it must not be freed here.
            plist_array_append_item(array, child);
        }
        return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        if (depth > kPropertyListMaxDepth)
            return nullptr;
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            plist_t child = toPlist(it.value(), depth + 1);
            if (!child) {
                plist_free(dict);
                return nullptr;
            }
            // The dictionary takes over child but copies the key, whose temporary buffer lives
            // only until the end of this statement.
            plist_dict_set_item(dict, xmlCharactersOnly(it.key()).toUtf8().constData(), child);
        }
        return dict;
    }
    default:
        return nullptr;
    }
}

} // namespace

std::optional<QVariant> parsePropertyList(const QByteArray &bytes, QString *error)
{
    // The reason is optional: callers may pass a null error. On success *error is left as it was.
    auto fail = [error](const QString &reason) -> std::optional<QVariant> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    if (bytes.isEmpty())
        return fail(QStringLiteral("empty"));
    // libplist 2.2 reads only these two formats (no JSON or OpenStep).
    const bool binary = plist_is_binary(bytes.constData(), uint32_t(bytes.size()));
    // libplist asserts on a dictionary key holding a NUL character; no XML document holds one.
    if (!binary && bytes.contains('\0'))
        return fail(QStringLiteral("not a well-formed XML property list"));
    // Must run before libplist gets the bytes. The checkers return a reason for refusal, so
    // nullopt means the parser may go on.
    if (auto refused = binary ? checkBinaryPropertyListNesting(bytes) : checkXmlPropertyListNesting(bytes))
        return fail(*refused);
    plist_t root = nullptr;
    if (binary)
        plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
    else
        plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &root);
    if (!root)
        return fail(binary ? QStringLiteral("not a well-formed binary property list")
                           : QStringLiteral("not a well-formed XML property list"));
    // Owns the tree from here on, so that both returns below free it.
    PlistPtr owner(root);
    auto value = fromPlist(root);
    if (!value)
        return fail(QStringLiteral("nested deeper than %1 levels").arg(kPropertyListMaxDepth));
    return value;
}

std::optional<QVariant> readPropertyListFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return parsePropertyList(file.readAll(), error);
}

std::optional<QByteArray> serializePropertyList(const QVariant &value)
{
    // A null root is the sign from toPlist that some value, at whatever level, has no
    // property-list form.
    PlistPtr root(toPlist(value));
    if (!root)
        return std::nullopt;
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    if (!xml)
        return std::nullopt;
    // Copied so that libplist's buffer can be released by its own function.
    QByteArray result(xml, int(length));
    plist_to_xml_free(xml);
    // libplist writes a CR as it is, which every other XML reader turns into LF; its own
    // layout uses LF only, so a CR here is always text.
    result.replace('\r', "&#13;");
    return result;
}

bool writePropertyListFile(const QString &path, const QVariant &value)
{
    const auto bytes = serializePropertyList(value);
    // Serializing comes first, so an unsupported value returns false before the file is touched.
    return bytes && writeFileAtomically(path, *bytes);
}

} // namespace varnhold
