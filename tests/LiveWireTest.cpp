// The live connection's readers on their own: the message server's framing cut anywhere,
// its messages as the viewer maps them, the watch page's embedded data, and which addresses
// are followed.

#include "LengthDelimitedReader.h"
#include "LiveAddresses.h"
#include "LiveConnection.h"
#include "LiveMessages.h"
#include "MessageMapper.h"
#include "WatchPage.h"
#include "live.pb.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::live;

namespace {

// Hands hand-built bytes, pages and addresses straight to the readers of a live connection and
// checks what they return, with no network in between. The two builders make the input: framed
// puts a varint length before a message for LengthDelimitedReader, and chat serialises a message
// that decodeSegmentMessage decodes before MessageMapper maps it. The reader and the mapper both
// keep state between calls, so a test's result depends on the order of its feeds and messages. The
// address and program number tests are tables whose rows stand on their own.
QByteArray framed(const std::string &message)
{
    QByteArray out;
    quint64 length = message.size();
    // The loop runs at least once, so an empty message still gets its length byte of 0. Lengths go
    // out seven bits at a time, lowest first: 300 becomes 0xAC 0x02.
    do {
        char byte = char(length & 0x7f);
        length >>= 7;
        // The high bit says that another length byte follows. It is chosen after the shift, when
        // length holds only what is still to be written.
        out += char(length ? (byte | 0x80) : byte);
    } while (length);
    return out + QByteArray::fromStdString(message);
}

// Builds one chat as the bytes of a segment message. The defaults give a standard account with no
// hashed id and an empty name.
std::string chat(const std::string &id, qint64 no, const std::string &content, qint64 rawUserId,
                 const std::string &hashed = {}, bool premium = false, const std::string &name = {})
{
    wire::ChunkedMessage message;
    message.mutable_meta()->set_id(id);
    // The time follows from the comment's number, one second each, so number 1 is at 1767225601.
    message.mutable_meta()->mutable_at()->set_seconds(1767225600 + no);
    wire::Chat *c = message.mutable_message()->mutable_chat();
    c->set_no(int(no));
    c->set_content(content);
    c->set_name(name);
    // A raw id of 0 leaves the field unset instead of storing a zero, which is how the anonymous
    // chat is made below.
    if (rawUserId)
        c->set_raw_user_id(rawUserId);
    if (!hashed.empty())
        c->set_hashed_user_id(hashed);
    c->set_account_status(premium ? wire::Chat::Premium : wire::Chat::Standard);
    return message.SerializeAsString();
}

TEST(LengthDelimitedReader, MessagesComeOutWholeWhereverTheStreamIsCut)
{
    // An empty message, a short one, and one long enough for a two-byte length.
    const std::vector<QByteArray> expected { QByteArray(), QByteArray("abc"), QByteArray(300, 'x') };
    QByteArray stream;
    for (const QByteArray &message : expected)
        stream += framed(message.toStdString());

    // The stream is 307 bytes: 1 for the empty message, 1 + 3 for abc and 2 + 300 for the long
    // one. Both ends count as cuts too, so feeds of no bytes occur and must be accepted.
    for (qsizetype cut1 = 0; cut1 <= stream.size(); ++cut1) {
        // The middle piece is empty, one byte, two bytes or all the rest. With cuts at 5 and 6 it
        // is just the first byte of the two-byte length, so the reader must carry half a length
        // over to the next feed.
        for (qsizetype cut2 : { cut1, cut1 + 1, cut1 + 2, stream.size() }) {
            // Near the end cut1 + 1 and cut1 + 2 pass the stream's size, and slicing there would
            // break the view's precondition.
            if (cut2 > stream.size())
                continue;
            // A fresh reader for each pair of cuts, since it carries unfinished bytes from feed to
            // feed. The three feeds add to the same vector, so the comparison also checks the
            // order.
            LengthDelimitedReader reader;
            std::vector<QByteArray> messages;
            ASSERT_TRUE(reader.feed(QByteArrayView(stream).first(cut1), messages));
            ASSERT_TRUE(reader.feed(QByteArrayView(stream).sliced(cut1, cut2 - cut1), messages));
            ASSERT_TRUE(reader.feed(QByteArrayView(stream).sliced(cut2), messages));
            EXPECT_EQ(messages, expected) << "cut at " << cut1 << " and " << cut2;
            EXPECT_FALSE(reader.midMessage());
        }
    }
}

TEST(LengthDelimitedReader, BreaksAtTheBoundBeforeKeepingTheBytesAndSeesACutShortStream)
{
    // ok is what feed must return, and midMessage counts only for rows that are ok. The length
    // bytes 0x80 0x01 mean 128, just allowed; four 0xff bytes already make 268435455 with more to
    // come, so the break is seen before the length ends. The last literal is split after \x05
    // because the hex escape would otherwise swallow the letters that follow.
    const struct {
        const char *what;
        QByteArray bytes;
        bool ok;
        bool midMessage;
    } cases[] = {
        { "a length one over the bound", QByteArray("\x81\x01", 2), false, false }, // 129 > 128
        { "a length at the bound, its bytes still to come", QByteArray("\x80\x01xx", 4), true, true },
        { "a length of eleven varint bytes", QByteArray(10, '\x80') + QByteArray(1, '\x00'), false, false },
        { "a huge length in its first bytes", QByteArray("\xff\xff\xff\xff", 4), false, false },
        { "a stream cut inside a length",
          QByteArray("\x05"
                     "abcde"
                     "\x80",
                     7),
          true, true },
    };
    for (const auto &c : cases) {
        LengthDelimitedReader reader(128);
        std::vector<QByteArray> messages;
        EXPECT_EQ(reader.feed(c.bytes, messages), c.ok) << c.what;
        EXPECT_EQ(reader.broken(), !c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(reader.midMessage(), c.midMessage) << c.what;
        }
        // After a break nothing more is read.
        if (!c.ok) {
            // Even a well-formed message is refused now: the framing has no mark to find the next
            // message by, so a broken reader stays broken.
            EXPECT_FALSE(reader.feed(framed("x"), messages)) << c.what;
            EXPECT_TRUE(messages.empty()) << c.what;
        }
    }
}

// Each kind of entry is serialised and read back, so the check goes through the same bytes a view
// stream would carry.
TEST(LiveMessages, ViewEntriesSayWhatToFetch)
{
    wire::ChunkedEntry segment;
    segment.mutable_segment()->set_uri("https://mpn.live.example/data/segment/v4/1");
    wire::ChunkedEntry previous;
    previous.mutable_previous()->set_uri("https://mpn.live.example/data/segment/v4/0");
    wire::ChunkedEntry backward;
    // The address of a backward entry sits one level deeper, inside its segment, yet it must come
    // out in the same uri field as the others.
    backward.mutable_backward()->mutable_segment()->set_uri("https://mpn.live.example/data/backward/v4/9");
    wire::ChunkedEntry next;
    next.mutable_next()->set_at(1767225700);

    // value() throws when an entry cannot be decoded, which fails the test at once.
    const auto read = [](const wire::ChunkedEntry &entry) {
        return decodeViewEntry(QByteArray::fromStdString(entry.SerializeAsString())).value();
    };
    EXPECT_EQ(read(segment).kind, ViewEntry::Segment);
    EXPECT_EQ(read(segment).uri, QStringLiteral("https://mpn.live.example/data/segment/v4/1"));
    EXPECT_EQ(read(previous).kind, ViewEntry::Previous);
    EXPECT_EQ(read(backward).kind, ViewEntry::Backward);
    EXPECT_EQ(read(backward).uri, QStringLiteral("https://mpn.live.example/data/backward/v4/9"));
    EXPECT_EQ(read(next).kind, ViewEntry::Next);
    EXPECT_EQ(read(next).at, 1767225700);
    // An entry with nothing set serialises to no bytes at all. That is still a valid message, so
    // it reads as Other and not as a failure.
    EXPECT_EQ(read(wire::ChunkedEntry()).kind, ViewEntry::Other);
    // Three bytes with the high bit set are a varint that never ends, so decoding gives no entry.
    EXPECT_FALSE(decodeViewEntry(QByteArray("\xff\xff\xff", 3)));
}

TEST(MessageMapper, ChatsBecomeCommentsWithTheViewersFacts)
{
    // The second argument is the user id that the operator comment at the end must carry.
    MessageMapper mapper(true, QStringLiteral("2001"));
    // The mapper is held by reference: every call adds to what it knows of the users, so the
    // messages below cannot be reordered freely.
    const auto map = [&mapper](const std::string &bytes, bool history = false) {
        const auto message = decodeSegmentMessage(QByteArray::fromStdString(bytes)).value();
        return mapper.comment(message, history, 0).value();
    };

    const CommentArrived first = map(chat("a", 1, "hello", 501, {}, true, "taro"));
    EXPECT_EQ(first.comment.no, 1u);
    EXPECT_EQ(first.comment.comment, QStringLiteral("hello"));
    EXPECT_EQ(first.comment.premium, 1);
    EXPECT_EQ(first.comment.rawDate.toSecsSinceEpoch(), 1767225601);
    EXPECT_TRUE(first.comment.firstComment);
    EXPECT_FALSE(first.comment.anonymous);
    EXPECT_EQ(first.user.userId, QStringLiteral("501"));
    EXPECT_EQ(first.user.nickname, QStringLiteral("taro"));

    // A user seen in the past comments is not "first" again, and the handle named there is known.
    EXPECT_TRUE(map(chat("b", 2, "hi@hana", 502), true).history);
    // The same user 502 as in the past comment. Its text "hi@hana" gave the handle, which a later
    // comment without any @ must still show.
    const CommentArrived again = map(chat("c", 3, "back again", 502));
    EXPECT_FALSE(again.comment.firstComment);
    EXPECT_EQ(again.user.handlename, QStringLiteral("hana"));
    // This is a number, unlike the flag of the same name on the comment: the user's first comment
    // was number 2, the one from the past.
    EXPECT_EQ(again.user.firstComment, 2);
    EXPECT_FALSE(again.history);

    // No user id (or 0): anonymous, known by the hashed id.
    const CommentArrived anonymous = map(chat("d", 4, "184", 0, "a:xyz"));
    EXPECT_TRUE(anonymous.comment.anonymous);
    EXPECT_EQ(anonymous.user.userId, QStringLiteral("a:xyz"));
    EXPECT_EQ(anonymous.comment.premium, 0);

    // The broadcaster's own comment: premium 3, owner, the page's user id; never a first comment.
    wire::ChunkedMessage operatorComment;
    operatorComment.mutable_meta()->set_id("e");
    // An operator comment travels in the program's state and not as a chat. Nothing set here names
    // a user, so the id 2001 can only come from the mapper's constructor.
    auto *op = operatorComment.mutable_state()->mutable_marquee()->mutable_display()->mutable_operator_comment();
    op->set_content("thanks");
    op->set_name("host");
    const CommentArrived own = map(operatorComment.SerializeAsString());
    EXPECT_EQ(own.comment.premium, 3);
    EXPECT_TRUE(own.comment.owner);
    EXPECT_FALSE(own.comment.firstComment);
    EXPECT_EQ(own.user.userId, QStringLiteral("2001"));
    EXPECT_EQ(own.comment.comment, QStringLiteral("thanks"));
}

TEST(MessageMapper, OtherMessagesAreNoCommentsAndStateIsRead)
{
    wire::ChunkedMessage statistics;
    statistics.mutable_state()->mutable_statistics()->set_viewers(120);
    statistics.mutable_state()->mutable_statistics()->set_comments(45);
    wire::ChunkedMessage ended;
    ended.mutable_state()->mutable_program_status()->set_state(wire::NicoliveState::ProgramStatus::Ended);
    wire::ChunkedMessage flushed;
    flushed.set_signal(wire::ChunkedMessage::Flushed);
    wire::ChunkedMessage notification;
    notification.mutable_message()->mutable_simple_notification_v2()->set_message("ad");

    // All four messages decode; being no comment is a matter for the mapper, not a decoding error.
    const auto decode = [](const wire::ChunkedMessage &m) {
        return decodeSegmentMessage(QByteArray::fromStdString(m.SerializeAsString())).value();
    };
    EXPECT_EQ(std::get<Statistics>(decode(statistics).payload), (Statistics { 120, 45 }));
    EXPECT_TRUE(std::holds_alternative<ProgramEndedState>(decode(ended).payload));
    MessageMapper mapper(false, std::nullopt);
    // An empty result means that there is nothing to show, so a caller has to test it before
    // taking the value.
    for (const auto &message : { flushed, notification, statistics, ended })
        EXPECT_FALSE(mapper.comment(decode(message), false, 0));
}

TEST(MessageMapper, RemembersTheLatestIdsOnly)
{
    MessageMapper mapper(false, std::nullopt);
    // One call both asks and records: the first sight of an id answers false, and the same
    // question again answers true.
    EXPECT_FALSE(mapper.repeated(QStringLiteral("first")));
    EXPECT_TRUE(mapper.repeated(QStringLiteral("first")));
    EXPECT_FALSE(mapper.repeated(QString())); // no id: never a repeat
    EXPECT_FALSE(mapper.repeated(QString()));
    // As many new ids as the mapper remembers, which pushes out "first", the oldest one.
    for (int i = 0; i < MessageMapper::kRememberedIds; ++i)
        mapper.repeated(QString::number(i));
    // Asking records "first" again and may push out the oldest number, so the next check asks for
    // the newest one.
    EXPECT_FALSE(mapper.repeated(QStringLiteral("first"))); // forgotten: memory stays bounded
    EXPECT_TRUE(mapper.repeated(QString::number(MessageMapper::kRememberedIds - 1)));
}

TEST(WatchPage, ReadsTheEmbeddedData)
{
    // The words embedded-data appear first as plain text in a div, which must not be taken for the
    // element. The real one has its id after data-props and in single quotes, and its value is
    // JSON with the quotes written as entities, to be decoded before it is parsed.
    const QByteArray page = R"(<html><body><div class="x">embedded-data</div>
<script type="application/json" data-props="{&quot;site&quot;:{&quot;relive&quot;:{&quot;webSocketUrl&quot;:&quot;wss://a.example/wsapi/v2/watch/1?audience_token=t&amp;x=1&quot;}},&quot;program&quot;:{&quot;nicoliveProgramId&quot;:&quot;lv42&quot;,&quot;title&quot;:&quot;&#x3042;&lt;b&gt;&quot;,&quot;beginTime&quot;:1767225600,&quot;endTime&quot;:1767227400,&quot;status&quot;:&quot;ON_AIR&quot;},&quot;user&quot;:{&quot;isLoggedIn&quot;:true,&quot;id&quot;:2001,&quot;nickname&quot;:&quot;me&quot;,&quot;isBroadcaster&quot;:true}}" id='embedded-data'></script></body></html>)";
    const auto read = readWatchPage(page);
    // The message after the assertion is evaluated only on failure, so taking the error out of the
    // variant cannot throw when the page was read.
    ASSERT_TRUE(std::holds_alternative<WatchPage>(read)) << qPrintable(std::get<WatchPageError>(read).reason);
    const WatchPage &watch = std::get<WatchPage>(read);
    EXPECT_EQ(watch.webSocketUrl, QStringLiteral("wss://a.example/wsapi/v2/watch/1?audience_token=t&x=1"));
    EXPECT_EQ(watch.programId, QStringLiteral("lv42"));
    // Decoded tags stay plain text in the title; nothing here strips or interprets them.
    EXPECT_EQ(watch.title, QStringLiteral("あ<b>"));
    EXPECT_EQ(watch.beginTime, 1767225600);
    EXPECT_EQ(watch.endTime, 1767227400);
    EXPECT_EQ(watch.status, QStringLiteral("ON_AIR"));
    EXPECT_TRUE(watch.loggedIn);
    EXPECT_TRUE(watch.broadcaster);
    EXPECT_EQ(watch.userId, QStringLiteral("2001")); // a number on the page
}

TEST(WatchPage, NumbersBeyondTheRangeReadAsItsEnds)
{
    // A page's numbers are the service's to choose: one past what a whole number holds must
    // not be converted as it stands (undefined), nor a huge time taken.
    const QByteArray page
        = R"(<div id="embedded-data" data-props="{&quot;program&quot;:{&quot;nicoliveProgramId&quot;:-1e300,&quot;beginTime&quot;:3.3e38},&quot;user&quot;:{&quot;id&quot;:3.33333e38}}"></div>)";
    const auto read = readWatchPage(page);
    ASSERT_TRUE(std::holds_alternative<WatchPage>(read));
    const WatchPage &watch = std::get<WatchPage>(read);
    // 3.33333e38 is far above the largest signed 64-bit number, so the id stops at that number;
    // -1e300 stops at the smallest in the same way.
    EXPECT_EQ(watch.userId, QStringLiteral("9223372036854775807"));
    EXPECT_EQ(watch.programId, QStringLiteral("-9223372036854775808"));
    // Times are treated differently from ids: one out of range reads as 0, not as the nearest end.
    EXPECT_EQ(watch.beginTime, 0);
}

TEST(WatchPage, SaysWhatIsWrongWithAPage)
{
    // reason is a part of the expected text. A missing attribute and one without its closing quote
    // give the same reason as bad JSON, and an array is refused although it is valid JSON.
    const struct {
        QByteArray page;
        const char *reason;
    } cases[] = {
        { "<html><body>maintenance</body></html>", "no embedded-data element" },
        { "<div id=\"embedded-data\" data-props=\"{&quot;site&quot;\"></div>", "not a JSON object" },
        { "<div id=\"embedded-data\" data-props=\"[1,2]\"></div>", "not a JSON object" },
        { "<div id=\"embedded-data\"></div>", "not a JSON object" },
        { "<div id=\"embedded-data\" data-props=\"{", "not a JSON object" }, // cut short
    };
    for (const auto &c : cases) {
        const auto read = readWatchPage(c.page);
        ASSERT_TRUE(std::holds_alternative<WatchPageError>(read)) << c.page.constData();
        EXPECT_TRUE(std::get<WatchPageError>(read).reason.contains(QLatin1String(c.reason)))
            << qPrintable(std::get<WatchPageError>(read).reason);
    }
    // Entities are decoded once only, so &amp;lt; gives &lt; and not a bare sign. Zero, a lone
    // surrogate and an unknown name stay as written, while 128512 lies beyond 16 bits and becomes
    // a surrogate pair.
    EXPECT_EQ(decodeHtmlEntities(QStringLiteral("&amp;lt; &#0; &#xD800; &bogus; &#128512; & ;")),
              QStringLiteral("&lt; &#0; &#xD800; &bogus; 😀 & ;"));
}

TEST(LiveAddresses, FollowsTheServiceDomainOverTlsAndTheTestHostAsItsServiceSays)
{
    const LiveAddresses real(QUrl(QStringLiteral("https://live.example.jp")), QStringLiteral("example.jp"));
    const LiveAddresses fake(QUrl(QStringLiteral("http://127.0.0.1:8080")), QStringLiteral("live.test"));
    // The rows hold references, so both address objects must outlive the table. A host matches
    // when it is the domain itself or ends in a dot and the domain: evil-example.jp has the ending
    // but not the dot. A user name in the address is refused even when the host matches.
    const struct {
        const LiveAddresses &addresses;
        const char *url;
        bool followed;
    } cases[] = {
        { real, "wss://a.live2.example.jp/wsapi/v2/watch/lv1?audience_token=x", true },
        { real, "https://mpn.live.example.jp/api/view/v4/abc", true },
        { real, "https://example.jp/x", true },
        { real, "ws://a.live2.example.jp/wsapi", false }, // not over TLS
        { real, "http://mpn.live.example.jp/api/view", false },
        { real, "https://evil-example.jp/x", false }, // not a subdomain
        { real, "https://example.jp.evil.test/x", false },
        { real, "https://user:pw@mpn.live.example.jp/x", false },
        { real, "file:///etc/passwd", false },
        { fake, "ws://127.0.0.1:9000/socket", true }, // the plain test host, any port
        { fake, "http://127.0.0.1:9001/view", true },
        { fake, "http://127.0.0.2:9001/view", false },
        { fake, "http://live.test/view", false }, // the domain only over TLS
        { fake, "https://live.test/view", true },
    };
    // refusal tests false for an address that is followed, hence the negation.
    for (const auto &c : cases)
        EXPECT_EQ(!c.addresses.refusal(QUrl(QLatin1String(c.url))), c.followed) << c.url;
}

TEST(LiveConnection, TheProgramNumberOfWhatTheUserTypes)
{
    // An empty number means that nothing was recognised. Spaces around the text, a query and a
    // closing slash are dropped, but lv needs digits and nothing but digits after it, and a path
    // without scheme and host is not taken for an address.
    const struct {
        const char *text;
        const char *number;
    } cases[] = {
        { "lv123", "lv123" },
        { " lv123 ", "lv123" },
        { "https://live.example.jp/watch/lv345?ref=top", "lv345" },
        { "https://live.example.jp/watch/lv345/", "lv345" },
        { "lv", "" },
        { "co123", "" },
        { "lv12a", "" },
        { "watch/lv1", "" },
        { "https://live.example.jp/watch/", "" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(programNumberOf(QLatin1String(c.text)), QLatin1String(c.number)) << c.text;
}

} // namespace
