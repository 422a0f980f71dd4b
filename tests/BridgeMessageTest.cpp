// A bridge client's messages: the script's line format with "history" on comments, the
// connection kind a start takes, and what the bridge refuses.

#include "BridgeMessage.h"

#include <varnhold/time/Clock.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::bridge;

namespace {

// Handed to parseMessage as the present moment, so a comment that carries no date gets a known
// millisecond value whatever the machine's clock says.
const QDateTime kNow = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);

struct Case {
    const char *name;
    QByteArray message;
    // What the event must hold, as "kind owner|no,text,history,date ms" or "error: <part>".
    QString expected;
    // The owner a start gets when its message names none. The first row sets this to true yet
    // expects 0, because the message's own "owner": false wins.
    bool defaultOwner = false;
};

// Flattens either alternative of the parse result into one line of text, so a table row needs one
// string for an event or an error. Booleans go through arg as numbers and come out as 0 or 1.
QString describe(const std::variant<ViewerEvent, MessageError> &parsed)
{
    if (const auto *error = std::get_if<MessageError>(&parsed))
        return QStringLiteral("error: ") + error->reason;
    // std::get throws if the variant holds the error, so the error branch has to come first.
    const ViewerEvent &event = std::get<ViewerEvent>(parsed);
    if (const auto *started = std::get_if<ProgramStarted>(&event))
        return QStringLiteral("start %1 %2").arg(started->owner).arg(started->program.programTitle);
    // The chained arg calls fill in the text before the two later markers, so a row's text must
    // not itself hold something like %3: the next calls would replace it.
    if (const auto *comment = std::get_if<CommentArrived>(&event))
        return QStringLiteral("comment %1,%2,%3,%4")
            .arg(comment->comment.no)
            .arg(comment->comment.comment)
            .arg(comment->history)
            .arg(comment->comment.rawDate.toMSecsSinceEpoch());
    // Reached by whatever is neither a start nor a comment. A further kind of event would be
    // described as a disconnect until it has a branch above.
    return QStringLiteral("disconnect");
}

TEST(BridgeMessage, ReadsAsAScriptLineWithHistory)
{
    const QString now = QString::number(kNow.toMSecsSinceEpoch());
    // A comment without "no" is expected as number 1, and one without "text" as an empty text. In
    // the dated row the seconds come to 1767225600000.9999999 ms; the fraction is cut off, not
    // rounded up, which gives 1767225600000.
    const std::vector<Case> cases = {
        { "start, owner as said", R"({"start": {"owner": false, "program": {"title": "T"}}})", "start 0 T", true },
        { "start, owner from the bridge", R"({"start": {"program": {"title": "T"}}})", "start 1 T", true },
        { "start, not the owner by default", R"({"start": {}})", "start 0 " },
        { "comment without a date: now", R"({"comment": {"no": 3, "text": "a"}})", "comment 3,a,0," + now },
        // Read from its digits, the date is just before the millisecond its nearest double rounds to.
        { "history first, the date's digits kept",
          R"({"comment": {"history": true, "date": 1767225600.0009999999, "no": 5, "text": "x"}})",
          "comment 5,x,1,1767225600000" },
        { "history last", R"({"comment": {"no": 5, "text": "x", "history": true}})", "comment 5,x,1," + now },
        { "history alone", R"({"comment": {"history": false}})", "comment 1,,0," + now },
        { "history spelt with an escape", R"({"comment": {"no": 2, "hist\u006fry": true}})", "comment 2,,1," + now },
        { "history twice", R"({"comment": {"history": true, "no": 2, "history": true}})", "comment 2,,1," + now },
        { "braces and keys inside a text",
          R"({"comment": {"text": "}\"history\": {", "history": true, "user": {"handlename": "a,b"}}})",
          "comment 1,}\"history\": {,1," + now },
        { "written over several lines", "{\n \"comment\": {\n  \"no\": 9,\n  \"history\": true\n }\n}\n",
          "comment 9,,1," + now },
        { "disconnect", R"({"disconnect": {}})", "disconnect" },

        { "history not a boolean", R"({"comment": {"history": 1}})",
          "error: \"history\" in \"comment\" must be a boolean" },
        { "history of a user", R"({"comment": {"user": {"history": true}}})",
          "error: unknown field \"history\" in \"user\"" },
        { "a field the script refuses", R"({"comment": {"colour": "red"}})",
          "error: unknown field \"colour\" in \"comment\"" },
        { "a wrong type", R"({"comment": {"no": "1"}})", "error: \"no\" in \"comment\" must be a whole number" },
        { "clock", R"({"clock": 0})", "error: \"clock\" is not taken over the bridge" },
        { "defaults", R"({"defaults": {"Key": 1}})", "error: \"defaults\" is not taken over the bridge" },
        { "advance", R"({"advance": 1})", "error: \"advance\" is not taken over the bridge" },
        { "menu", R"({"menu": {"plugin": "P", "action": "a"}})", "error: \"menu\" is not taken over the bridge" },
        { "two kinds", R"({"start": {}, "disconnect": {}})", "error: a message is a JSON object holding exactly one" },
        { "an array", R"([{"start": {}}])", "error: a message is a JSON object" },
        { "empty", "", "error: bad JSON" },
        { "two objects (one per line)", "{\"disconnect\": {}}\n{\"start\": {}}", "error: bad JSON" },
        { "a comment line", "# {\"start\": {}}", "error: bad JSON" },
        // Qt's reader takes control characters in strings as they are.
        { "a raw line break in a text", "{\"comment\": {\"text\": \"a\nb\",\n\"no\": 4}}", "comment 4,a\nb,0," + now },
    };
    for (const Case &c : cases) {
        const QString got = describe(parseMessage(c.message, c.defaultOwner, kNow));
        // Compares the beginning only, so a row may stop before the rest of an error, such as the
        // detail after "bad JSON". It also means that a row for an event must spell out each part
        // it wants checked.
        EXPECT_TRUE(got.startsWith(c.expected))
            << c.name << "\n  got:      " << got.toStdString() << "\n  expected: " << c.expected.toStdString();
    }
}

TEST(BridgeMessage, LeavesOutOneInnerMemberByteForByte)
{
    // A removed member takes one comma with it: the one after it if another member follows, else
    // the one before, so {"a": 1,  "h" : null } becomes {"a": 1}. An "h" deeper down, inside a
    // string or as a value stays, and so does a number's spelling such as 1.000000001.
    const std::vector<std::pair<QByteArray, QByteArray>> cases = {
        { R"({"c": {"h": 1, "d": 1.000000001}})", R"({"c": {"d": 1.000000001}})" },
        { R"({"c": {"a": [1, {"h": 2}], "h": true, "b": "h"}})", R"({"c": {"a": [1, {"h": 2}],"b": "h"}})" },
        { R"({"c": {"a": 1,  "h" : null }})", R"({"c": {"a": 1}})" },
        { R"({"c": {"h": {"x": "}"}}} )", R"({"c": {}} )" },
        { R"({"c": {"a": "\"h\": 1"}})", R"({"c": {"a": "\"h\": 1"}})" },
        { R"({"c": 1})", R"({"c": 1})" },
        { R"({"c": {}})", R"({"c": {}})" },
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(withoutInnerMember(text, QStringLiteral("h")), expected) << text.constData();
}

} // namespace
