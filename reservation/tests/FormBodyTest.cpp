// Form fields from a configuration and from a confirmation form, their encoding and the
// numbering of a series' titles.

#include "FormBody.h"
#include "ReservationSettings.h"

#include "QtPrinters.h"

#include <QFile>

#include <gtest/gtest.h>

#include <limits>

namespace varnhold {
namespace {

// Letters, marks and numbers stay as they are in any script, and so do the marks - . _ ~, while
// the other characters here become their UTF-8 bytes as %XX. The choice has to go by whole code
// point: 😀 and 𠮷 both lie outside the BMP, yet the symbol turns into four escapes and the letter
// stays. A space is %20 and not "+", and a real "+" is %2B.
TEST(FormBody, PercentEncodingKeepsLettersMarksAndNumbersOfEveryScript)
{
    struct Case {
        QString text;
        QString encoded;
    };
    const Case cases[] = {
        { QStringLiteral("tags[]"), QStringLiteral("tags%5B%5D") },
        { QStringLiteral("a b"), QStringLiteral("a%20b") },
        { QStringLiteral("1\n2\r\n"), QStringLiteral("1%0A2%0D%0A") },
        { QStringLiteral("&="), QStringLiteral("%26%3D") },
        { QStringLiteral("-._~"), QStringLiteral("-._~") },
        { QStringLiteral("+/%*"), QStringLiteral("%2B%2F%25%2A") },
        { QStringLiteral("夜のラジオ"), QStringLiteral("夜のラジオ") },
        { QStringLiteral("が"), QStringLiteral("が") }, // か + combining voiced mark
        { QStringLiteral("①Ⅻ٣"), QStringLiteral("①Ⅻ٣") },
        { QStringLiteral("😀"), QStringLiteral("%F0%9F%98%80") },
        { QStringLiteral("𠮷"), QStringLiteral("𠮷") }, // a letter outside the BMP
        { QStringLiteral("「」、。"), QStringLiteral("%E3%80%8C%E3%80%8D%E3%80%81%E3%80%82") },
        { QStringLiteral("\u3000"), QStringLiteral("%E3%80%80") },
        { QString(), QString() },
    };
    for (const Case &c : cases)
        EXPECT_EQ(percentEncode(c.text), c.encoded) << c.text.toStdString();
    // A field without a value still sends its name and the equals sign, just as one with an empty
    // value would.
    EXPECT_EQ(makePostData(QStringLiteral("a"), std::nullopt), QStringLiteral("a="));
    EXPECT_EQ(makePostData(QStringLiteral("a"), QStringLiteral("x y")), QStringLiteral("a=x%20y"));
}

// The watch configuration of a start answer is percent-encoded UTF-8; what does not decode
// to UTF-8 counts as not found.
TEST(FormBody, PercentDecodingReadsUtf8OrNothing)
{
    // Two kinds of bad input part ways here. An escape that is not two hex digits, such as "%zz"
    // or "%4", stays as literal text and the rest is still read. Well-formed escapes whose bytes
    // are not UTF-8 void the whole result: "%E6%AC" holds two bytes of a three-byte character. Hex
    // digits count in either case.
    const struct {
        const char *text;
        std::optional<QString> decoded;
    } cases[] = {
        { "%3Cbroadcast_token%3Ebt%3C%2Fbroadcast_token%3E", QStringLiteral("<broadcast_token>bt</broadcast_token>") },
        { "%E6%AC%A1%e6%9e%a0", QStringLiteral("次枠") },
        { "100% %zz %4", QStringLiteral("100% %zz %4") },
        { "already 次", QStringLiteral("already 次") },
        { "%E6%AC", std::nullopt }, // a character cut short
        { "%FF%FE", std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(percentDecoded(QString::fromUtf8(c.text)), c.decoded) << c.text;
}

// Leading spaces are skipped, one sign is taken, and digits are read up to the first other
// character, so " 4 5" gives 4. Without a digit the result is 0, also for a lone "-". Leading
// zeros do not mean octal: "0012" is 12.
TEST(FormBody, FactorNumberIsTheIntegerAtTheStart)
{
    struct Case {
        const char *text;
        qint64 value;
    };
    // The last four rows fix the range: the two limits of qint64 are read exactly, and numbers
    // beyond them stop at the nearer limit instead of wrapping round.
    const Case cases[] = {
        { "12abc", 12 },
        { "", 0 },
        { "abc", 0 },
        { "  -7", -7 },
        { "+3x", 3 },
        { " 4 5", 4 },
        { "-", 0 },
        { "0012", 12 },
        { "99999999999999999999", std::numeric_limits<qint64>::max() },
        { "-99999999999999999999", std::numeric_limits<qint64>::min() },
        { "9223372036854775807", std::numeric_limits<qint64>::max() },
        { "-9223372036854775808", std::numeric_limits<qint64>::min() },
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseFactorNumber(QString::fromUtf8(c.text)), c.value) << c.text;
}

// The arguments are the title, the count and the factor number: count 2 and factor 1 turn the
// first "#no#" into 3 and leave the second one standing. A title without the anchor gives nullopt
// rather than the unchanged title, so a caller can tell the two apart. The anchor is
// case-sensitive.
TEST(FormBody, TheFirstAnchorTakesCountPlusFactorNumber)
{
    EXPECT_EQ(numberedTitle(QStringLiteral("Part #no# of #no#"), 2, 1), QStringLiteral("Part 3 of #no#"));
    EXPECT_EQ(numberedTitle(QStringLiteral("Night run #no#"), 0, 5), QStringLiteral("Night run 5"));
    EXPECT_EQ(numberedTitle(QStringLiteral("Night run #no#"), 1, 5), QStringLiteral("Night run 6"));
    EXPECT_EQ(numberedTitle(QStringLiteral("#no#"), 0, -3), QStringLiteral("-3"));
    EXPECT_EQ(numberedTitle(QStringLiteral("Night run"), 1, 5), std::nullopt);
    EXPECT_EQ(numberedTitle(QStringLiteral("#NO#"), 1, 5), std::nullopt);
    // Adding 1 to the largest qint64 would be signed overflow, which is undefined in C++; the sum
    // has to stay at the maximum.
    EXPECT_EQ(numberedTitle(QStringLiteral("#no#"), 1, std::numeric_limits<qint64>::max()),
              QString::number(std::numeric_limits<qint64>::max()));
}

// Lets a case list only the settings it is about. A key that is left out is absent from the map,
// which is not the same as one set to false or to an empty text.
QVariantMap configuration(std::initializer_list<std::pair<const QString, QVariant>> values)
{
    return QVariantMap(values);
}

// Reduces the fields to their names in order, so that the case table checks presence and order
// alone; the values are compared further down through the encoded body.
QStringList names(const QList<FormField> &fields)
{
    QStringList list;
    for (const FormField &field : fields)
        list.append(field.name);
    return list;
}

TEST(FormBody, ConfigurationFieldsInOrderWithTheirConditions)
{
    const OptionTable communities { { QStringLiteral("Mine"), QStringLiteral("co12345") } };
    const OptionTable categories { { QStringLiteral("一般"), QStringLiteral("12") } };
    struct Case {
        const char *name;
        QVariantMap configuration;
        QStringList fields;
    };
    // Head and tail are expected in every case, even for an empty configuration; the fields that
    // depend on a condition go between them.
    const QStringList head { "high_quality", "title", "description", "default_community", "tags[]" };
    const QStringList tail { "timeshift_enabled", "ad_enable", "ichiba_type" };
    // A lock counts only beside a tag that has text, and its field directly follows that tag. Tags
    // go out by ascending number with gaps left out: 3 and 6 give livetags3, livetags6, taglock6.
    const Case cases[] = {
        { "nothing set", {}, head + tail },
        { "tag without lock", configuration({ { tagValueKey(1), "a" } }), head + QStringList { "livetags1" } + tail },
        { "tag with lock", configuration({ { tagValueKey(1), "a" }, { tagLockedKey(1), true } }),
          head + QStringList { "livetags1", "taglock1" } + tail },
        { "empty tag with lock sends nothing", configuration({ { tagValueKey(2), "" }, { tagLockedKey(2), true } }),
          head + tail },
        { "tags in order",
          configuration({ { tagValueKey(6), "f" }, { tagValueKey(3), "c" }, { tagLockedKey(6), true } }),
          head + QStringList { "livetags3", "livetags6", "taglock6" } + tail },
        { "community only", configuration({ { KeyCommunityOnly, true } }),
          head + QStringList { "public_status" } + tail },
    };
    for (const Case &c : cases)
        EXPECT_EQ(names(configurationFields(c.configuration, QStringLiteral("T"), communities, categories)), c.fields)
            << c.name;

    // Switches that are set go out as 1 or 0, so a false one is sent and not dropped. Community
    // and category are looked up by their shown text and sent as the table's value: "Mine" becomes
    // co12345 and "一般" becomes 12. The title comes from the argument, not from the configuration.
    const QVariantMap full = configuration({ { KeyStreamingMethod, true },
                                             { KeyStreamingDescription, "<b>x</b>" },
                                             { KeyStreamingCommunity, "Mine" },
                                             { KeyStreamingCategory, "一般" },
                                             { KeyEnableTimeshift, true },
                                             { KeyUseNicoAd, false },
                                             { KeyUseNicoMarket, true } });
    const QList<FormField> fields = configurationFields(full, QStringLiteral("夜 1"), communities, categories);
    EXPECT_EQ(urlEncodedBody(fields),
              QStringLiteral("high_quality=1&title=夜%201&description=%3Cb%3Ex%3C%2Fb%3E&default_community=co12345"
                             "&tags%5B%5D=12&timeshift_enabled=1&ad_enable=0&ichiba_type=1"));
    // Unknown texts and missing tables give empty form values.
    const QVariantMap unknown = configuration({ { KeyStreamingCommunity, "Other" }, { KeyStreamingCategory, "?" } });
    // The first round has tables that lack the texts, the second has no tables at all. Both must
    // keep the two fields in place with an empty value; positions 3 and 4 are those of the head
    // list above.
    for (const auto &tables : { std::pair(std::optional(communities), std::optional(categories)),
                                std::pair(std::optional<OptionTable>(), std::optional<OptionTable>()) }) {
        const QList<FormField> empty = configurationFields(unknown, QStringLiteral("T"), tables.first, tables.second);
        EXPECT_EQ(empty[3], (FormField { QStringLiteral("default_community"), QString() }));
        EXPECT_EQ(empty[4], (FormField { QStringLiteral("tags[]"), QString() }));
    }
}

// Inputs are read line by line, and the last one found is left out.
TEST(FormBody, ConfirmationFormSendsAllNamedInputsButTheLast)
{
    QFile file(QStringLiteral(VARNHOLD_RESERVATION_FIXTURES "/confirm.html"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<FormField> fields = confirmationFormFields(QString::fromUtf8(file.readAll()));
    const QList<FormField> expected { { QStringLiteral("title"), QStringLiteral("Night run 5") },
                                      { QStringLiteral("description"), QStringLiteral("a &amp; b") },
                                      { QStringLiteral("a"), QStringLiteral("x y") } };
    EXPECT_EQ(fields, expected);
    // Character references are not decoded: the "&" of "&amp;" is escaped like any other, so it
    // cannot split the body into a further field.
    EXPECT_EQ(urlEncodedBody(fields), QStringLiteral("title=Night%20run%205&description=a%20%26amp%3B%20b&a=x%20y"));

    struct Case {
        const char *name;
        QString form;
        QString body;
    };
    // Since the last input is dropped, a form with a single input sends nothing, and the cases end
    // with an input that serves only to be dropped. Two inputs on one line count as one field,
    // with the last name and value: the line with a=1 and b=2 gives "b=2". An input without a
    // value attribute sends an empty one.
    const Case cases[] = {
        { "no inputs", QStringLiteral("<form>\n<p>x</p>\n</form>"), QString() },
        { "one input is dropped", QStringLiteral("<input name=\"a\" value=\"1\">"), QString() },
        { "three named inputs send two",
          QStringLiteral("<input name=\"a\" value=\"1\">\r\n<input name=\"b\">\r\n<input name=\"c\" value=\"3\">"),
          QStringLiteral("a=1&b=") },
        { "last name and value of the line",
          QStringLiteral("<input name=\"a\" value=\"1\"><input name=\"b\" value=\"2\">\n<input name=\"z\">"),
          QStringLiteral("b=2") },
        { "\"<input\" without a space is no field",
          QStringLiteral("<inputname=\"a\">\n<input name=\"b\">\n<input name=\"c\">"), QStringLiteral("b=") },
        { "upper case is no input", QStringLiteral("<INPUT name=\"a\">\n<input name=\"b\">\n<input name=\"c\">"),
          QStringLiteral("b=") },
    };
    for (const Case &c : cases)
        EXPECT_EQ(urlEncodedBody(confirmationFormFields(c.form)), c.body) << c.name;
}

} // namespace
} // namespace varnhold
