// The play script reader: exact seconds, the ranges of dates and numbers, the advance
// bound, and the line each error names.

#include "Script.h"

#include <varnhold/time/Clock.h>

#include <QBuffer>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::script;

namespace {

// Feeds short scripts to the checker and compares the lines it hands over, or the error it stops
// with. Each text goes through checkText, which keeps both, so a test can see how far reading got
// before an error; only wraps it for a single line that must be accepted. From there the tests go
// from the conversion of digits to nanoseconds, through dates and number ranges, to the running
// clock position that limits an advance.
struct Checked {
    std::vector<Line> lines;
    std::optional<ParseError> error;
};

// The checker passes each accepted line to the callback while it reads and returns the error, if
// there is one, at the end. Lines collected before an error therefore stay in the result.
Checked checkText(const QByteArray &text)
{
    QByteArray bytes = text;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    Checked result;
    result.error = check(buffer, [&result](const Line &line) { result.lines.push_back(line); });
    return result;
}

// The one line of `line` after a start line.
Line only(const QByteArray &line)
{
    const Checked checked = checkText("{\"start\": {}}\n" + line + '\n');
    // The message reads the error's reason, which exists just when the check fails; the test macro
    // evaluates the streamed part in that case alone.
    EXPECT_FALSE(checked.error) << line.constData() << ": " << checked.error->reason.toStdString();
    EXPECT_EQ(checked.lines.size(), 2u) << line.constData();
    return checked.lines.empty() ? Line { 0, Disconnect {} } : checked.lines.back();
}

constexpr std::int64_t kSecond = 1'000'000'000;

} // namespace

// Conversion has to work on the digits, because a double is too coarse: near 1766401200
// neighbouring doubles lie about 238 ns apart, so .123456789 could not come out exactly.
TEST(ScriptReader, SecondsAreConvertedFromTheirDigitsExactly)
{
    struct Case {
        const char *text;
        // Empty when the text is not a number or its nanoseconds do not fit 64 signed bits. The
        // limit is exact: 9223372036.854775807 is the largest value taken, and one nanosecond more
        // is refused. A zero stays zero under a huge exponent, while 1e19 is too large.
        std::optional<std::int64_t> nanos;
    } cases[] = {
        { "1766401200.25", 1766401200 * kSecond + 250'000'000 },
        { "1766401200.123456789", 1766401200 * kSecond + 123'456'789 },
        { "1.76640120025e9", 1766401200 * kSecond + 250'000'000 },
        { "176640120025E-2", 1766401200 * kSecond + 250'000'000 },
        { "0.1", 100'000'000 },
        { "-0.5", -500'000'000 },
        { "-0", 0 },
        { "0e99999", 0 },
        // Digits past the nanosecond are dropped toward the past.
        { "1.0000000019", kSecond + 1 },
        { "-0.0000000001", -1 },
        { "9223372036.854775807", std::numeric_limits<std::int64_t>::max() },
        { "9223372036.854775808", std::nullopt },
        { "1e19", std::nullopt },
        { "1e300", std::nullopt },
        { "12a", std::nullopt },
        { "", std::nullopt },
        { "1e", std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(decimalSecondsToNanos(c.text), c.nanos) << c.text;
}

TEST(ScriptReader, DatesAndClockKeepTheFractionGiven)
{
    const auto clock = only(R"({"clock": 1766401200.25})");
    EXPECT_EQ(std::get<SetClock>(clock.action).nanos, 1766401200 * kSecond + 250'000'000);

    struct Case {
        const char *line;
        // Milliseconds, the precision of a QDateTime. The .001 row catches a detour through a
        // double: the nearest one is about .00099993, which would be cut to 0 ms. Other rows put
        // text that looks like a date inside a string, or spell the key with an escape, so a plain
        // search for the key would find the wrong number.
        qint64 msecs;
    } dates[] = {
        { R"({"comment": {"date": 1766401200.25}})", 1766401200250 },
        { R"({"comment": {"text": "1766401200.99", "date": 1766401200.001}})", 1766401200001 },
        { R"({"comment": {"d\u0061te": 1766401200.25}})", 1766401200250 },
        // The last of two values counts, as in the JSON reader.
        { R"({"comment": {"date": "2020-01-01T00:00:00Z", "date": 1766401200.75}})", 1766401200750 },
        { R"({"comment": {"text": "\"date\": 5, {", "date": "2025-12-22T11:00:00.25Z"}})", 1766401200250 },
        { R"({"comment": {"text": "\"date\": 5, [", "date": 1766401200.5}})", 1766401200500 },
    };
    for (const Case &c : dates) {
        const Line line = only(c.line);
        // Has to stop the test on another kind of line, since std::get throws when the variant
        // holds something else.
        ASSERT_TRUE(std::holds_alternative<Comment>(line.action)) << c.line;
        EXPECT_EQ(std::get<Comment>(line.action).comment.rawDate.toMSecsSinceEpoch(), c.msecs) << c.line;
    }

    // Goes to checkText directly because the line under test is itself the start line, and only
    // would put another before it.
    const Line start
        = checkText(R"({"start": {"program": {"startTime": 1766401200.5, "endTime": 1766404800.75}}})").lines.at(0);
    const NicoLivePlayerstatus::Data &program = std::get<Start>(start.action).program;
    EXPECT_EQ(program.startTime.toMSecsSinceEpoch(), 1766401200500);
    EXPECT_EQ(program.endTime.toMSecsSinceEpoch(), 1766404800750);

    EXPECT_EQ(std::get<Advance>(only(R"({"advance": 0.1})").action).nanos, 100'000'000);
}

TEST(ScriptReader, ValuesOutOfRangeAreErrorsNamingTheLine)
{
    struct Case {
        const char *line;
        // Part of the expected message, found anywhere in it. Dates fail beyond what 64-bit
        // nanoseconds can count, about 9223372036 s either side of 1970. Whole numbers end at
        // 9007199254740991, 2^53 - 1, up to which a double holds each integer exactly. The advance
        // of 315576000.000000001 is a single nanosecond over ten years, which again needs the
        // digits themselves.
        const char *reason;
    } cases[] = {
        { R"({"comment": {"date": 1e300}})", "\"date\" is outside the dates the clock holds" },
        { R"({"comment": {"date": 9300000000}})", "\"date\" is outside the dates the clock holds" },
        { R"({"comment": {"date": "2263-01-01T00:00:00Z"}})", "\"date\" is outside the dates the clock holds" },
        { R"({"clock": -9300000000})", "\"clock\" is outside the dates the clock holds" },
        { R"({"clock": "1600-01-01T00:00:00Z"})", "\"clock\" is outside the dates the clock holds" },
        { R"({"start": {"program": {"endTime": 1e20}}})", "\"endTime\" is outside the dates the clock holds" },
        { R"({"comment": {"no": 1e300}})", "\"no\" in \"comment\" must be a whole number from 0 to 9007199254740991" },
        { R"({"comment": {"no": -1}})", "\"no\" in \"comment\" must be a whole number from 0" },
        { R"({"comment": {"no": 1.5}})", "\"no\" in \"comment\" must be a whole number, not a fraction" },
        { R"({"comment": {"premium": 1e300}})", "\"premium\" in \"comment\" must be a whole number from" },
        { R"({"comment": {"premium": -1e300}})", "\"premium\" in \"comment\" must be a whole number from" },
        { R"({"comment": {"user": {"acquaintance": 1e300}}})", "\"acquaintance\" in \"user\" must be a whole number" },
        { R"({"comment": {"user": {"firstComment": -1e300}}})", "\"firstComment\" in \"user\" must be a whole number" },
        { R"({"advance": 1e300})", "\"advance\" must be a number of seconds from 0 to 315576000 (ten years)" },
        { R"({"advance": 315576000.000000001})", "\"advance\" must be a number of seconds from 0 to 315576000" },
        { R"({"advance": -0.5})", "\"advance\" must be a number of seconds from 0" },
        { R"({"advance": "1"})", "\"advance\" must be a number of seconds" },
    };
    for (const Case &c : cases) {
        const Checked checked
            = checkText(QByteArray("# header\n{\"start\": {}}\n\n") + c.line + "\n{\"advance\": 1}\n");
        ASSERT_TRUE(checked.error) << c.line;
        EXPECT_EQ(checked.error->line, 4) << c.line;
        EXPECT_TRUE(checked.error->reason.contains(QString::fromUtf8(c.reason)))
            << c.line << ": " << checked.error->reason.toStdString();
        EXPECT_EQ(checked.lines.size(), 1u) << c.line << ": the lines before the error are read, none after";
    }

    // The largest values still in range are taken.
    const Line big = only(R"({"comment": {"no": 9007199254740991, "user": {"acquaintance": 9007199254740991}}})");
    EXPECT_EQ(std::get<Comment>(big.action).comment.no, 9007199254740991u);
    // Ten years exactly is still allowed; the limit belongs to the range.
    EXPECT_EQ(std::get<Advance>(only(R"({"advance": 315576000})").action).nanos, 315576000 * kSecond);
}

TEST(ScriptReader, AnAdvanceMayNotMoveTheClockPastItsRange)
{
    // Ten years from late 2261 would pass the end; the clock line, a later comment date and
    // earlier advances all count.
    const Checked fromClock = checkText("{\"clock\": \"2261-06-01T00:00:00Z\"}\n{\"advance\": 86400}\n"
                                        "{\"advance\": 31536000}\n");
    ASSERT_TRUE(fromClock.error);
    // One day and then 365 more lead from 2261-06-01 to 2262-06-02. The first advance still fits,
    // so the error names the second.
    EXPECT_EQ(fromClock.error->line, 3);
    EXPECT_TRUE(fromClock.error->reason.contains(QStringLiteral("would move the clock past")))
        << fromClock.error->reason.toStdString();

    const Checked fromComment = checkText("{\"start\": {}}\n{\"comment\": {\"date\": \"2261-12-31T00:00:00Z\"}}\n"
                                          "{\"advance\": 172800}\n");
    ASSERT_TRUE(fromComment.error);
    // The comment's date has moved the clock to 2261-12-31, and two days more are refused. Without
    // counting that date the advance would look harmless.
    EXPECT_EQ(fromComment.error->line, 3);

    // Moving the clock back first leaves room again.
    const Checked back = checkText("{\"clock\": \"2261-12-31T00:00:00Z\"}\n{\"clock\": 0}\n{\"advance\": 315576000}\n");
    EXPECT_FALSE(back.error) << back.error->reason.toStdString();

    // A clock long before 1970 is far from the end: an advance from there is fine.
    const Checked early = checkText("{\"clock\": \"1711-12-31T00:00:00Z\"}\n{\"advance\": 400}\n");
    EXPECT_FALSE(early.error) << early.error->reason.toStdString();
}
