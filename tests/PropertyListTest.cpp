/*
 * Writes property lists and reads them back, in memory and through files, and compares the results
 * with the original values, with a strict XML reader and with binary lists made by libplist or
 * byte by byte. Broken, endless or too deep input must come back as an empty result, in some cases
 * with a reason, while the process goes on. The depth limit of 256 levels is checked for reading
 * and for writing, at the limit and one beyond. The last two tests cover the atomic file writing
 * that also puts the nested samples on disk.
 */
#include <varnhold/foundation/AtomicFile.h>
#include <varnhold/foundation/PropertyList.h>
#include <varnhold/foundation/PropertyListLimits.h>

#include "NestedPropertyLists.h"
#include "StrictXml.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <plist/plist.h>

using namespace varnhold;
using namespace varnhold::testkit;

namespace {

QVariantMap everyKind()
{
    QVariantMap nested { { QStringLiteral("inner"), QStringLiteral("値") } };
    // Integers are given as qlonglong, the type the reader hands back, and the shift is done on
    // that type because 1 << 40 does not fit a 32-bit int. The bytes start with a NUL, so their
    // length of 3 is passed along.
    return {
        { QStringLiteral("string"), QStringLiteral("こんにちは <&> \"quoted\"") },
        { QStringLiteral("empty"), QString() },
        { QStringLiteral("integer"), qlonglong(42) },
        { QStringLiteral("negative"), qlonglong(-7) },
        { QStringLiteral("big"), qlonglong(1) << 40 },
        { QStringLiteral("real"), 2.5 },
        { QStringLiteral("true"), true },
        { QStringLiteral("false"), false },
        { QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(1767225600, QTimeZone::utc()) },
        { QStringLiteral("data"), QByteArray("\x00\x01\xfe", 3) },
        { QStringLiteral("array"), QVariantList { qlonglong(1), QStringLiteral("two"), QVariantList {} } },
        { QStringLiteral("dict"), nested },
    };
}

} // namespace

TEST(PropertyList, EveryValueKindSurvivesAFileRoundTrip)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("values.plist"));
    ASSERT_TRUE(writePropertyListFile(path, everyKind()));
    const auto back = readPropertyListFile(path);
    ASSERT_TRUE(back);
    const QVariantMap map = back->toMap();
    const QVariantMap expected = everyKind();
    ASSERT_EQ(map.keys(), expected.keys());
    for (const QString &key : expected.keys()) {
        if (key == QLatin1String("date"))
            EXPECT_EQ(map[key].toDateTime(), expected[key].toDateTime());
        else
            EXPECT_EQ(map[key], expected[key]) << key.toStdString();
    }
    // QVariant's equality compares numbers by value, so 42 and 42.0 would pass the loop above; the
    // types need a check of their own.
    EXPECT_EQ(map[QStringLiteral("integer")].typeId(), QMetaType::LongLong);
    EXPECT_EQ(map[QStringLiteral("real")].typeId(), QMetaType::Double);
}

// Whatever a string holds, the file is XML 1.0 that a strict reader takes, and it reads
// what our own reader reads: the characters XML cannot carry are gone, the rest is kept.
TEST(PropertyList, WritesWellFormedXmlWhateverAStringHolds)
{
    const QChar high(0xD800), low(0xDC00);
    // Dropped are the characters below U+0020 other than tab, CR and LF, unpaired surrogate
    // halves, and U+FFFE and U+FFFF. The letter y keeps high and low apart, so both go, while the
    // pair that makes up U+1F600 stays. CR has to be written as a character reference, since an
    // XML parser turns a plain CR or CRLF into LF.
    const struct {
        QString written, kept;
    } cases[] = {
        { QStringLiteral("ベル\aエスケープ\x1b"), QStringLiteral("ベルエスケープ") },
        { QString::fromUtf16(u"a\0b", 3), QStringLiteral("ab") },
        { QStringLiteral("x") + high + QStringLiteral("y") + low + QStringLiteral("z"), QStringLiteral("xyz") },
        { QStringLiteral("\uFFFE\uFFFF!"), QStringLiteral("!") },
        { QStringLiteral("tab\tcr\rcrlf\r\nlf\n"), QStringLiteral("tab\tcr\rcrlf\r\nlf\n") },
        { QStringLiteral("\u007F\u0085\u200B\U0001F600 <&> ]]>"),
          QStringLiteral("\u007F\u0085\u200B\U0001F600 <&> ]]>") },
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kept.toStdString());
        const QString path = dir.filePath(QStringLiteral("strings.plist"));
        const QVariantMap value { { QStringLiteral("value"), c.written },
                                  { QStringLiteral("key ") + c.written, QVariantList { c.written } } };
        ASSERT_TRUE(writePropertyListFile(path, value));
        const QVariantMap expected { { QStringLiteral("value"), c.kept },
                                     { QStringLiteral("key ") + c.kept, QVariantList { c.kept } } };
        EXPECT_EQ(readPropertyListFile(path), QVariant(expected));
        const testkit::StrictReading strict = testkit::readPropertyListStrictly(path);
        ASSERT_TRUE(strict.ok) << strict.error.toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(strict.json).object().toVariantMap(), expected);
    }
}

TEST(PropertyList, ReadsBinaryPropertyLists)
{
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "answer", plist_new_uint(42));
    plist_dict_set_item(dict, "name", plist_new_string("バイナリ"));
    char *bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bin, &length);
    plist_free(dict);
    const QByteArray bytes(bin, int(length));
    plist_to_bin_free(bin);

    const auto value = parsePropertyList(bytes);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->toMap().value(QStringLiteral("answer")).toLongLong(), 42);
    EXPECT_EQ(value->toMap().value(QStringLiteral("name")).toString(), QStringLiteral("バイナリ"));
}

// A NUL character in a dictionary key made libplist abort the process.
TEST(PropertyList, NulCharactersNeverStopTheProcess)
{
    // Puts together a binary list with one key and one value and notes each object's offset as it
    // goes. For "k" and "v" the key starts at byte 11, the value at 13 and the offset table at 15.
    // The length is or-ed into the low half of a marker byte, so key and value must stay under 15
    // bytes.
    auto binaryDictionary = [](const QByteArray &key, const QByteArray &value) {
        QByteArray b("bplist00");
        b += QByteArray("\xd1\x01\x02", 3);
        const char keyOffset = char(b.size());
        b += char(0x50 | key.size()) + key;
        const char valueOffset = char(b.size());
        b += char(0x50 | value.size()) + value;
        const char table = char(b.size());
        b += QByteArray(1, 8) + keyOffset + valueOffset;
        b += QByteArray(6, 0) + QByteArray("\x01\x01", 2) + QByteArray(7, 0) + char(3) + QByteArray(8, 0)
            + QByteArray(7, 0) + table;
        return b;
    };
    const QByteArray nul("a\0b", 3);
    EXPECT_EQ(parsePropertyList(binaryDictionary("k", "v"))->toMap().value(QStringLiteral("k")).toString(),
              QStringLiteral("v"));
    // libplist cuts such a value at the NUL.
    EXPECT_EQ(parsePropertyList(binaryDictionary("k", nul))->toMap().value(QStringLiteral("k")).toString(),
              QStringLiteral("a"));
    QString reason;
    // A value may lose its tail, but a key with a NUL makes the whole list unreadable, with a
    // reason; the XML forms below are refused in both places.
    EXPECT_FALSE(parsePropertyList(binaryDictionary(nul, "v"), &reason));
    EXPECT_TRUE(reason.contains(QLatin1String("NUL"))) << reason.toStdString();
    EXPECT_FALSE(parsePropertyList("<plist><dict><key>a" + QByteArray(1, 0) + "b</key><true/></dict></plist>"));
    EXPECT_FALSE(parsePropertyList("<plist><string>a" + QByteArray(1, 0) + "b</string></plist>"));
}

TEST(PropertyList, CorruptOrEmptyInputGivesNothing)
{
    for (const QByteArray &bytes :
         { QByteArray(), QByteArray("<plist><dict><key>a</key>"), QByteArray("\x00garbage", 8) })
        EXPECT_FALSE(parsePropertyList(bytes)) << bytes.toHex().toStdString();
    EXPECT_FALSE(readPropertyListFile(QStringLiteral("/nonexistent/file.plist")));
}

TEST(PropertyList, NestingIsBoundedAt256LevelsInEveryFormat)
{
    // Depth alone is not enough for the last two cases: a cycle has no end, and the doubling list
    // stays at few levels while its values multiply to 2^60.
    struct Case {
        const char *name;
        QByteArray bytes;
        bool readable;
        const char *reason;
    } cases[] = {
        { "XML, 256 levels", nestedArraysXml(256), true, "" },
        { "XML, 257 levels", nestedArraysXml(257), false, "nested deeper than 256 levels" },
        { "XML, 50,000 levels", nestedArraysXml(50000), false, "nested deeper than 256 levels" },
        { "binary, 256 levels", nestedArraysBinary(256), true, "" },
        { "binary, 257 levels", nestedArraysBinary(257), false, "nested deeper than 256 levels" },
        { "binary, 50,000 levels", nestedArraysBinary(50000), false, "nested deeper than 256 levels" },
        { "binary, a cycle", selfReferringBinary(), false, "holds a reference cycle" },
        { "binary, 2^60 values", doublingBinary(60), false, "expands to more than" },
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".plist"));
        ASSERT_TRUE(writeFileAtomically(path, c.bytes));
        QString reason;
        const auto value = readPropertyListFile(path, &reason);
        EXPECT_EQ(bool(value), c.readable) << c.name << ": " << reason.toStdString();
        // Every string contains the empty one, so the readable cases pass this line whatever the
        // reason holds.
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << c.name << ": " << reason.toStdString();
        if (!value)
            continue;
        int depth = 0;
        // Follows the first element down. An empty array gives an invalid QVariant, which ends the
        // loop after that array has been counted, so 256 shows that no level was lost.
        for (QVariant v = *value; v.typeId() == QMetaType::QVariantList; v = v.toList().value(0))
            ++depth;
        EXPECT_EQ(depth, 256) << c.name;
    }
}

TEST(PropertyList, ValuesDeeperThan256LevelsAreNotWritten)
{
    // The map is a level too: nested(255) has 255 lists and the map, just 256, and nested(256) is
    // one over.
    auto nested = [](int depth) {
        QVariant v = QStringLiteral("deep");
        for (int i = 0; i < depth; ++i)
            v = QVariantList { v };
        return QVariantMap { { QStringLiteral("k"), v } };
    };
    const auto written = serializePropertyList(nested(255));
    ASSERT_TRUE(written);
    EXPECT_EQ(parsePropertyList(*written), QVariant(nested(255)));
    EXPECT_FALSE(serializePropertyList(nested(256)));
}

// The XML check counts every opening, even in a comment, and only the closings a parser
// honours; with a bound of 2 levels each case is one level short of or one beyond it.
TEST(PropertyList, TheXmlCheckNeverCountsLessNestingThanTheParser)
{
    // An element closed in its own tag adds no level, so the second case stays at 2 while the
    // third, written with separate closings, reaches 3. A closing inside a comment, a CDATA
    // section or an attribute takes nothing off. Names must match whole, so three "arrays"
    // elements count for nothing. Input that ends inside a tag is refused even with one array
    // open.
    struct Case {
        const char *xml;
        bool accepted;
    } cases[] = {
        { "<plist><array><dict></dict><dict/></array></plist>", true },
        { "<plist><array><array><array/></array></array></plist>", true },
        { "<plist><array><array><array></array></array></array></plist>", false },
        { "<plist><array></array><array><dict >\n</dict ></array></plist>", true },
        { "<plist><array><!-- </array> --><array><dict/></array></array></plist>", true },
        { "<plist><array><!-- </array> --><array><array></array></array></array></plist>", false },
        { "<plist><array><![CDATA[</array>]]><array><array></array></array></array></plist>", false },
        { "<plist><array q=\"</array>\"><array><array></array></array></array></plist>", false },
        { "<plist><array><array x=\"/>\"><array></array></array></array></plist>", false },
        { "<plist><!-- <array><array><array> --></plist>", false },
        { "<plist><array><string>unclosed</plist", false },
        { "<plist><array><arrays><arrays><arrays></plist>", true },
    };
    for (const Case &c : cases)
        EXPECT_EQ(!checkXmlPropertyListNesting(QByteArray(c.xml), 2), c.accepted) << c.xml;
}

TEST(AtomicFile, AFailedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.plist"));
    ASSERT_TRUE(writeFileAtomically(path, "old contents"));

    // The hook makes the write fail, and it stays set for the whole process, so it is taken out
    // again before the next write.
    testing_seams::setAtomicWriteFailureHook([](const QString &) { return true; });
    EXPECT_FALSE(writeFileAtomically(path, "new contents"));
    testing_seams::setAtomicWriteFailureHook(nullptr);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("old contents"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("settings.plist") });

    ASSERT_TRUE(writeFileAtomically(path, "new contents"));
    file.seek(0);
    // A replaced file is a new file under the old name, and a handle opened before goes on reading
    // the old contents, so the file is closed and opened again.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("new contents"));
}

TEST(AtomicFile, CreatesMissingFolders)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a/b/c.txt"));
    // Both a and a/b are missing, so one call has to make two folders.
    EXPECT_TRUE(writeFileAtomically(path, "x"));
    EXPECT_TRUE(QFile::exists(path));
}
