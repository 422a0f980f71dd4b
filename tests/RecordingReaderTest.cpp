// Readers of recorded broadcasts: each format from a real file, exact dates, values as
// strings or numbers, missing attributes, broken tails and files that are not recordings.

#include "RecordingReader.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::recording;

namespace {

// Feeds small recordings, well-formed and broken, to a Reader and checks what comes out: comments,
// format, program facts and the first error. readFile takes the bytes through a temporary file and
// drains the Reader into a Read; the table test walks kCases with it, and later tests use it for
// program times, long runs and limits. The error is asked for after next() has returned nothing,
// since a broken recording still yields the comments before the break. The last test calls scan
// instead, which returns totals rather than comments. Expected times are nanoseconds since 1970.
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kT = 1766401200; // 2025-12-22T11:00:00Z

// What one comment must read as. The defaults are what absent attributes give, so a row stops at
// the last field that differs: comment 3, with just no, date and text, needs three values.
struct Expected {
    quint64 no;
    // Seconds times 1e9 plus date_usec times 1000: date 1766401202 with date_usec 999999 gives (kT
    // + 2) * kSecond + 999'999'000.
    std::int64_t dateNanos;
    const char *text;
    const char *mail = "";
    // No value for an absent user_id and for an empty one alike; an empty string here would fail
    // on comment 4.
    std::optional<QString> userId = std::nullopt;
    qint64 premium = 0;
    bool anonymity = false;
};

struct Read {
    Format format;
    std::vector<SourceComment> comments;
    ProgramFacts program;
    std::optional<ReadError> error;
};

// Runs a Reader over a real file on disk. The folder is declared before the file, so the file is
// closed before the folder is removed.
Read readFile(const QByteArray &content)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("recording")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    file.close();
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    Reader reader(file);
    Read read;
    // next() returns nothing both at a proper end and at an error, so the loop cannot tell them
    // apart; error() below does.
    while (std::optional<SourceComment> comment = reader.next())
        read.comments.push_back(*comment);
    read.format = reader.format();
    read.program = reader.program();
    read.error = reader.error();
    return read;
}

struct Case {
    const char *name;
    QByteArray content;
    // Unknown switches the format check off for the row; it does not demand Unknown.
    Format format;
    std::vector<Expected> comments;
    // The error's line and a part of its reason (none: the file reads whole).
    qint64 errorLine = 0;
    // A substring of the reader's message, so a row may leave out the rest. Null demands that
    // there is no error, and errorLine is then not looked at.
    const char *reason = nullptr;
};

const QByteArray kFullXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<packet>
  <thread thread="1622" last_res="3" ticket="0x1" revision="1" server_time="1766401200"/>
  <chat thread="1622" no="1" vpos="100" date="1766401201" date_usec="1" mail="184 red" user_id="a:XyZ" premium="0" anonymity="1">わこつ &amp; &lt;初見&gt;</chat>
  <chat thread="1622" no="2" vpos="200" date="1766401202" date_usec="999999" user_id="1234" premium="1">こんばんは@たろう</chat>
  <chat no="3" date="1766401203">属性なし</chat>
  <view_counter video="5" id="lv1"/>
  <chat no="4" date="1766401204" premium="3" mail="" user_id="">/disconnect</chat>
</packet>
)";

const std::vector<Expected> kFullComments = {
    { 1, (kT + 1) * kSecond + 1'000, "わこつ & <初見>", "184 red", QStringLiteral("a:XyZ"), 0, true },
    { 2, (kT + 2) * kSecond + 999'999'000, "こんばんは@たろう", "", QStringLiteral("1234"), 1, false },
    { 3, (kT + 3) * kSecond, "属性なし" },
    { 4, (kT + 4) * kSecond, "/disconnect", "", std::nullopt, 3, false },
};

// The comments of kFullXml as JSON, with the numeric values bare or in quotes; user_id 1234 must
// come out as a string in both forms. The byte order mark and the brackets inside the string under
// meta have to be got past first: a reader that counted brackets without regard to strings would
// lose its place before packet.
QByteArray jsonPacket(bool numbers)
{
    auto v = [numbers](const char *number) { return numbers ? QByteArray(number) : '"' + QByteArray(number) + '"'; };
    return "\xEF\xBB\xBF{\"meta\": {\"ignored\": [1, {\"x\": \"]}\"}]},\n \"packet\": [\n"
           "  {\"thread\": {\"thread\": "
        + v("1622") + ", \"server_time\": " + v("1766401200")
        + "}},\n"
          "  {\"chat\": {\"thread\": "
        + v("1622") + ", \"no\": " + v("1") + ", \"vpos\": " + v("100") + ", \"date\": " + v("1766401201")
        + ", \"date_usec\": " + v("1") + ", \"mail\": \"184 red\", \"user_id\": \"a:XyZ\", \"premium\": " + v("0")
        + ", \"anonymity\": " + v("1")
        + ", \"content\": \"わこつ & <初見>\"}},\n"
          "  {\"chat\": {\"no\": "
        + v("2") + ", \"date\": " + v("1766401202") + ", \"date_usec\": " + v("999999") + ", \"user_id\": " + v("1234")
        + ", \"premium\": " + v("1")
        + ", \"content\": \"こんばんは@たろう\"}},\n"
          "  {\"chat\": {\"no\": "
        + v("3") + ", \"date\": " + v("1766401203")
        + ", \"content\": \"属性なし\"}},\n"
          "  {\"chat\": {\"no\": "
        + v("4") + ", \"date\": " + v("1766401204") + ", \"premium\": " + v("3")
        + ", \"mail\": null, \"user_id\": \"\", \"content\": \"/disconnect\"}}\n"
          "]}\n";
}

// Two things here must be left out: chat 99, which stands outside LiveCommentDataArray, and the
// Title inside Stream, since the title comes from LiveTitle. The two start times differ by 100
// seconds, so the program test can tell which one was used.
const QByteArray kViewerLog = R"(<?xml version="1.0" encoding="utf-8"?>
<NiconamaComment xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
  <LiveInfo>
    <LiveTitle>深夜の雑談 &amp; 作業</LiveTitle>
    <Community>co1</Community>
    <StartTime>1766401000</StartTime>
  </LiveInfo>
  <PlayerStatus>
    <Stream>
      <Title>ignored</Title>
      <StartTime>1766401100</StartTime>
      <EndTime>1766408300</EndTime>
    </Stream>
  </PlayerStatus>
  <chat no="99" date="1766401100">outside the array: ignored</chat>
  <LiveCommentDataArray>
    <chat thread="1622" no="1" vpos="100" date="1766401201" date_usec="1" mail="184 red" user_id="a:XyZ" premium="0" anonymity="1">わこつ &amp; &lt;初見&gt;</chat>
    <chat no="2" date="1766401202" date_usec="999999" user_id="1234" premium="1">こんばんは@たろう</chat>
    <chat no="3" date="1766401203">属性なし</chat>
    <chat no="4" date="1766401204" premium="3" user_id="">/disconnect</chat>
  </LiveCommentDataArray>
</NiconamaComment>
)";

// Each attribute begins with a space, so the result can follow another attribute directly. The
// numbered names keep them distinct, because XML forbids the same name twice in an element and
// that would be a different error.
QByteArray attributes(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += " a" + QByteArray::number(i) + "=\"\"";
    return out;
}

const Case kCases[] = {
    { "archive XML", kFullXml, Format::ArchiveXml, kFullComments },
    { "archive JSON, values as strings", jsonPacket(false), Format::ArchiveJson, kFullComments },
    { "archive JSON, values as numbers", jsonPacket(true), Format::ArchiveJson, kFullComments },
    { "viewer log", kViewerLog, Format::ViewerLog, kFullComments },
    { "empty packet", "<packet/>", Format::ArchiveXml, {} },
    { "broken XML tail: the good comments first, the bad element named",
      "<packet>\n<chat no=\"1\" date=\"1766401201\">a</chat>\n<chat no=\"2\" date=\"1766401202\">b</chta>\n"
      "<chat no=\"3\" date=\"1766401203\">c</chat>\n</packet>\n",
      Format::ArchiveXml,
      { { 1, (kT + 1) * kSecond, "a" } },
      3,
      "broken XML in <chat> begun at line 3" },
    { "truncated XML",
      "<packet>\n<chat no=\"1\" date=\"1766401201\">a</chat>\n<chat no=\"2\" date=\"17",
      Format::ArchiveXml,
      { { 1, (kT + 1) * kSecond, "a" } },
      3,
      "broken XML in <packet> begun at line 1" },
    { "truncated JSON",
      "{\"packet\": [\n{\"chat\": {\"no\": 1, \"date\": 1766401201, \"content\": \"a\"}},\n"
      "{\"chat\": {\"no\": 2, \"date\": 1766401202, \"content\": \"b",
      Format::ArchiveJson,
      { { 1, (kT + 1) * kSecond, "a" } },
      3,
      "the file ends inside packet element 2 begun at line 3" },
    { "broken JSON element",
      "{\"packet\": [\n{\"chat\": {\"no\": 1, \"date\": 1766401201, \"content\": \"a\"}},\n"
      "{\"chat\": {\"no\": 2 \"date\": 1}}]}",
      Format::ArchiveJson,
      { { 1, (kT + 1) * kSecond, "a" } },
      3,
      "broken JSON in packet element 2 begun at line 3" },
    { "missing no",
      "<packet>\n<chat date=\"1766401201\">a</chat></packet>",
      Format::ArchiveXml,
      {},
      2,
      "<chat> begun at line 2: \"no\" is missing" },
    { "missing date",
      "{\"packet\": [{\"chat\": {\"no\": \"1\"}}]}",
      Format::ArchiveJson,
      {},
      1,
      "\"chat\" in packet element 1 begun at line 1: \"date\" is missing" },
    { "date_usec out of range",
      "<packet><chat no=\"1\" date=\"1766401201\" date_usec=\"1000000\"/></packet>",
      Format::ArchiveXml,
      {},
      1,
      "\"date_usec\" must be a whole number from 0 to 999999, not \"1000000\"" },
    { "date not a number",
      "<packet><chat no=\"1\" date=\"tomorrow\"/></packet>",
      Format::ArchiveXml,
      {},
      1,
      "\"date\" must be a whole number" },
    { "a fraction where a whole number belongs",
      "{\"packet\": [{\"chat\": {\"no\": 1.5, \"date\": 1}}]}",
      Format::ArchiveJson,
      {},
      1,
      "\"no\" must be a whole number from 0" },
    { "a boolean where a number belongs",
      "{\"packet\": [{\"chat\": {\"no\": true, \"date\": 1}}]}",
      Format::ArchiveJson,
      {},
      1,
      "\"no\" must be a string or a number" },
    { "a child element inside a comment",
      "<packet><chat no=\"1\" date=\"1\">a<b/></chat></packet>",
      Format::ArchiveXml,
      {},
      1,
      "broken XML in <chat> begun at line 1" },
    { "unknown root element",
      "<?xml version=\"1.0\"?>\n<html><body/></html>",
      Format::Unknown,
      {},
      2,
      "unknown root element <html>" },
    { "JSON without a packet", "{\"data\": []}", Format::ArchiveJson, {}, 1, "no \"packet\" array" },
    { "JSON that is not an object", "  [1, 2]", Format::Unknown, {}, 1, "neither XML nor JSON" },
    { "packet element not an object",
      "{\"packet\": [3]}",
      Format::ArchiveJson,
      {},
      1,
      "packet element 1 begun at line 1 must be an object" },
    { "text after the JSON", "{\"packet\": []} {}", Format::ArchiveJson, {}, 1, "text after the end" },
    { "plain text", "hello\n", Format::Unknown, {}, 1, "neither XML nor JSON" },
    { "empty file", "\n\n", Format::Unknown, {}, 3, "the file is empty" },
    { "viewer log with a bad start time",
      "<NiconamaComment><LiveInfo><StartTime>soon</StartTime></LiveInfo>"
      "</NiconamaComment>",
      Format::ViewerLog,
      {},
      1,
      "<StartTime> begun at line 1: <StartTime> must hold seconds since 1970" },
    { "an element with too many attributes, after a good one",
      "<packet>\n<chat no=\"1\" date=\"1\">a</chat>\n<chat no=\"2\" date=\"2\"" + attributes(kMaxAttributes - 2)
          + ">b</chat>\n<chat no=\"3\"" + attributes(kMaxAttributes) + ">c</chat></packet>",
      Format::ArchiveXml,
      { { 1, kSecond, "a" }, { 2, 2 * kSecond, "b" } },
      4,
      "<chat> begun at line 4: it has more than 64 attributes" },
    { "an attribute longer than an element",
      "<packet><chat no=\"1\" mail=\"" + QByteArray(kMaxElementBytes, 'm') + "\">c</chat></packet>",
      Format::ArchiveXml,
      {},
      1,
      "<chat> begun at line 1: it is longer than 1048576 bytes" },
    { "a chat text longer than an element",
      "<packet><chat no=\"1\" date=\"1\">" + QByteArray(kMaxElementBytes / 2 + 1, 't') + "</chat></packet>",
      Format::ArchiveXml,
      {},
      1,
      "<chat> begun at line 1: the text is longer than 1048576 bytes" },
    { "elements nested too deep",
      "<packet>" + QByteArray("<x>").repeated(kMaxDepth) + "<chat/>",
      Format::ArchiveXml,
      {},
      1,
      "<x> begun at line 1 is nested deeper than 256 levels" },
    { "long comments keep the lines",
      "<packet>\n<!--" + QByteArray("-\n").repeated(100'000) + "x-->\n<chat no=\"1\"/></packet>",
      Format::ArchiveXml,
      {},
      100'003,
      "\"date\" is missing" },
    { "JSON with two packet arrays",
      "{\"packet\": [{\"chat\": {\"no\": 1, \"date\": 1}}],\n\"packet\": [{\"chat\": {\"no\": 2, \"date\": 2}}]}",
      Format::ArchiveJson,
      { { 1, kSecond, "" } },
      2,
      "a second \"packet\" array" },
    { "JSON nested too deep",
      "{\"packet\": [{\"chat\": {\"no\": 1, \"date\": 1, \"x\": " + QByteArray("[").repeated(kMaxDepth) + "]}}]}",
      Format::ArchiveJson,
      {},
      1,
      "packet element 1 begun at line 1 is nested deeper than 256 levels" },
    { "JSON strings with controls and lone surrogates",
      "{\"packet\": [{\"chat\": {\"no\": 1, \"date\": 1, \"mail\": \"1\\u00002\", \"content\": "
      "\"a\tb\x01"
      "c\\u0000d\\ud800e\\udc00f\\u0085g\\th\"}}]}",
      Format::ArchiveJson,
      { { 1, kSecond, "abcdefg\th", "12" } } },
    { "an element too long",
      "{\"packet\": [{\"chat\": {\"no\": 1, \"date\": 1, \"content\": \"" + QByteArray(kMaxElementBytes + 10, 'x')
          + "\"}}]}",
      Format::ArchiveJson,
      {},
      1,
      "packet element 1 begun at line 1 is longer than 1048576 bytes" },
};

TEST(RecordingReader, ReadsEachFormatAndNamesTheFirstBadElement)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const Read read = readFile(c.content);
        if (c.format != Format::Unknown) {
            EXPECT_EQ(read.format, c.format);
        }
        // Has to stop on a mismatch, because the loop below indexes read.comments by the expected
        // count. A failed ASSERT ends the whole table, not just this row.
        ASSERT_EQ(read.comments.size(), c.comments.size());
        for (size_t i = 0; i < c.comments.size(); ++i) {
            const SourceComment &got = read.comments[i];
            const Expected &want = c.comments[i];
            EXPECT_EQ(got.no, want.no);
            EXPECT_EQ(got.dateNanos, want.dateNanos) << "comment " << want.no;
            EXPECT_EQ(got.text, QString::fromUtf8(want.text));
            EXPECT_EQ(got.mail, QString::fromUtf8(want.mail));
            EXPECT_EQ(got.userId, want.userId);
            EXPECT_EQ(got.premium, want.premium);
            EXPECT_EQ(got.anonymity, want.anonymity);
        }
        if (!c.reason) {
            // The streamed part is evaluated only when the check fails, that is when error holds a
            // value, so an empty optional is not dereferenced here.
            EXPECT_FALSE(read.error) << read.error->line << ": " << read.error->reason.toStdString();
            continue;
        }
        ASSERT_TRUE(read.error);
        EXPECT_EQ(read.error->line, c.errorLine) << read.error->reason.toStdString();
        EXPECT_TRUE(read.error->reason.contains(QString::fromUtf8(c.reason))) << read.error->reason.toStdString();
    }
}

// The title comes from LiveInfo and the times from Stream: 1766401100 is kT - 100 and 1766408300
// is kT + 7100. A start of kT - 200 would mean that LiveInfo's had been taken.
TEST(RecordingReader, ViewerLogGivesTheProgramStreamTimesFirst)
{
    const Read log = readFile(kViewerLog);
    EXPECT_EQ(log.program.title, QStringLiteral("深夜の雑談 & 作業"));
    EXPECT_EQ(log.program.startNanos, (kT - 100) * kSecond);
    EXPECT_EQ(log.program.endNanos, (kT + 7100) * kSecond);
    // Without a stream start the program's own start counts.
    const Read liveInfoOnly = readFile("<NiconamaComment><LiveInfo><StartTime>1766401000</StartTime></LiveInfo>"
                                       "<PlayerStatus><Stream><EndTime></EndTime></Stream></PlayerStatus>"
                                       "</NiconamaComment>");
    EXPECT_EQ(liveInfoOnly.program.startNanos, (kT - 200) * kSecond);
    // The empty EndTime counts as no end and not as an error, unlike the StartTime "soon" in the
    // table.
    EXPECT_FALSE(liveInfoOnly.program.endNanos);
    EXPECT_FALSE(liveInfoOnly.error);
}

// Text, white space, comments, CDATA sections and skipped elements far longer than a piece
// of reading: what is kept reads exactly, what is passed by may be as long as it likes.
TEST(RecordingReader, LongRunsReadExactly)
{
    const QByteArray piece = QByteArray(200'000, ' ');
    // Each part can be cut at an awkward place: é and あ between their bytes, the line break
    // between \r and \n, the entity in its middle, the CDATA section after a ] that does not close
    // it.
    const QByteArray text = QByteArray("é\r\n&amp;").repeated(20'000) + "<![CDATA[" + QByteArray("]x").repeated(50'000)
        + "]]>" + QByteArray("あ").repeated(50'000);
    const QByteArray xml = "<?xml version=\"1.0\"?>" + piece + "<packet>" + piece + "<!--" + QByteArray(200'000, 'c')
        + "--><thread>" + QByteArray(200'000, 't') + "<![CDATA[" + QByteArray(200'000, 'd')
        + "]]></thread><chat no=\"1\" date=\"1\">" + text + "</chat>" + piece + "</packet>" + piece;
    const Read read = readFile(xml);
    EXPECT_FALSE(read.error) << read.error->line << ": " << read.error->reason.toStdString();
    ASSERT_EQ(read.comments.size(), 1u);
    // XML reads \r\n as one line feed and decodes the entity, so each group of 9 bytes becomes
    // three characters. The whole is 210,000 characters, 420,000 bytes at two each, well under the
    // limit.
    const QString expected = QStringLiteral("é\n&").repeated(20'000) + QStringLiteral("]x").repeated(50'000)
        + QStringLiteral("あ").repeated(50'000);
    EXPECT_TRUE(read.comments[0].text == expected) << read.comments[0].text.size() << " of " << expected.size();
}

// Wherever the pieces of reading end, the bound is what is said.
TEST(RecordingReader, ABoundIsSaidWhereverAPieceOfReadingEnds)
{
    // The 64 generated attributes take 438 bytes and start at byte pad + 25. At pad 64,936 the
    // file ends before the 64 KiB mark, at pad 65,635 the attributes start behind it, so over 700
    // steps of one byte the mark passes through the whole list.
    for (int pad = 64 * 1024 - 600; pad < 64 * 1024 + 100; ++pad) {
        const Read read = readFile("<packet><chat no=\"1\" a=\"" + QByteArray(pad, 'v') + "\""
                                   + attributes(kMaxAttributes) + ">c</chat></packet>");
        ASSERT_TRUE(read.error) << pad;
        ASSERT_TRUE(read.error->reason.endsWith(QLatin1String("it has more than 64 attributes")))
            << pad << ": " << read.error->reason.toStdString();
    }
}

// The added chat has no date and must not be counted: the summary holds four comments, the last
// time is comment 4's, and the error stands beside them, not in their place.
TEST(RecordingReader, ScanSummarisesTheWholeFileEvenPastAnError)
{
    QByteArray bytes = kFullXml;
    bytes.replace("</packet>", "<chat no=\"5\"/></packet>");
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("r.xml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Summary summary = scan(file);
    EXPECT_EQ(summary.format, Format::ArchiveXml);
    EXPECT_EQ(summary.comments, 4);
    EXPECT_EQ(summary.firstNanos, (kT + 1) * kSecond + 1'000);
    EXPECT_EQ(summary.lastNanos, (kT + 4) * kSecond);
    ASSERT_TRUE(summary.error);
    EXPECT_EQ(summary.error->line, 9);
}

} // namespace
