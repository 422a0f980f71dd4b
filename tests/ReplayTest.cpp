// What a replay derives and how it moves time: the viewer's facts about users, the events
// of a recording, and the pace on the manual clock and (by its schedule) the real one.

#include "Replay.h"
#include "ReplayClock.h"
#include "ViewerFacts.h"

#include <varnhold/time/ManualClock.h>

#include <QBuffer>

#include <gtest/gtest.h>

using namespace varnhold;

namespace {

// Checks the replay in three stages: facts worked out per comment from the users seen before it, a
// recording turned into timed events, and the pacing of those events. ViewerFacts keeps its users
// between calls, so its steps depend on their order. A recording is read twice from one buffer,
// first for its summary and then for its events. The pace tests put manual clocks beneath
// everything, so timers fire exactly where the arithmetic says and no test waits for real time.
constexpr std::int64_t kSecond = 1'000'000'000;
// A whole second, in nanoseconds since 1970; expected times below are written as offsets from it,
// so 1766401100 in a recording reads as kT - 100 s.
constexpr std::int64_t kT = 1766401200LL * kSecond;

TEST(ViewerFacts, DerivesFirstCommentsHandlesAnonymityAndOwners)
{
    // One comment and what must be known right after it. The rows share one ViewerFacts, so each
    // builds on those above it: moving or removing a row changes what later rows should expect.
    struct Step {
        const char *what;
        SourceComment in;
        bool firstComment;
        // The number of the user's first comment, not of this one: a's comment 5 still expects 1.
        // Without a user id the comment's own number is expected, as in rows 9 and 10.
        qint64 userFirstComment;
        std::optional<QString> handle;
        bool anonymous;
        bool owner;
    };
    // Number, text and user are what differ in most rows; mail, premium and anonymity default to
    // the plain case. The time is the same for every row, since none of these facts is tested
    // against it.
    auto c = [](quint64 no, const char *text, std::optional<QString> user, const char *mail = "", qint64 premium = 0,
                bool anonymity = false) {
        return SourceComment { no,      kT,       QString::fromUtf8(text), QString::fromUtf8(mail), std::move(user),
                               premium, anonymity };
    };
    const QString a = QStringLiteral("1234");
    // The id takes no part in anonymity here: b is anonymous in comments 6 and 7, but not in 8,
    // where neither the mail nor the attribute asks for it.
    const QString b = QStringLiteral("a:XyZ");
    const Step steps[] = {
        { "a's first", c(1, "こんばんは", a), true, 1, std::nullopt, false, false },
        { "a names itself", c(2, "よろしく @たろう ", a), false, 1, QStringLiteral("たろう"), false, false },
        { "the name stays", c(3, "二回目", a), false, 1, QStringLiteral("たろう"), false, false },
        { "full-width at sign renames", c(4, "改名＠じろう", a), false, 1, QStringLiteral("じろう"), false, false },
        { "an at sign before words is no name", c(5, "@じろう です", a), false, 1, QStringLiteral("じろう"), false,
          false },
        { "b by 184", c(6, "初見", b, "shita 184 red"), true, 6, std::nullopt, true, false },
        { "b by the anonymity attribute", c(7, "どうも@", b, "", 0, true), false, 6, std::nullopt, true, false },
        { "\"1840\" is not 184", c(8, "x", b, "1840"), false, 6, std::nullopt, false, false },
        { "the broadcaster", c(9, "/perm みんなありがとう", std::nullopt, "", 3), false, 9, std::nullopt, false, true },
        { "no user id: no user to know", c(10, "誰@さん", std::nullopt), false, 10, std::nullopt, false, false },
        { "premium as given", c(11, "hi", QStringLiteral("77"), "", 24), true, 11, std::nullopt, false, false },
    };
    // Declared outside the loop so that names and first comments carry over from step to step.
    ViewerFacts facts;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        const CommentArrived got = facts.comment(step.in);
        EXPECT_EQ(got.comment.no, step.in.no);
        EXPECT_EQ(got.comment.comment, step.in.text);
        EXPECT_EQ(got.comment.premium, step.in.premium);
        EXPECT_EQ(got.comment.firstComment, step.firstComment);
        EXPECT_EQ(got.user.firstComment, step.userFirstComment);
        EXPECT_EQ(got.user.handlename, step.handle);
        // Acquaintance follows the handle name: 1 from the moment a name is known, 0 before that
        // and for users without one.
        EXPECT_EQ(got.user.acquaintance, step.handle ? 1u : 0u);
        EXPECT_EQ(got.user.userId, step.in.userId);
        EXPECT_EQ(got.comment.anonymous, step.anonymous);
        EXPECT_EQ(got.comment.owner, step.owner);
        EXPECT_FALSE(got.history);
    }
    // One entry per user, however many comments.
    EXPECT_EQ(facts.users(), 3);
    // Forgets the users too: a, known since comment 1, counts as new again at comment 12.
    facts.reset();
    EXPECT_TRUE(facts.comment(c(12, "また", a)).comment.firstComment);
}

std::vector<TimedEvent> eventsOf(const QByteArray &content, bool owner)
{
    // QBuffer works on a byte array it can write to and does not copy it, so the const input is
    // copied to a local that outlives the buffer.
    QByteArray bytes = content;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const recording::Summary summary = recording::scan(buffer);
    // The scan has moved the read position, and the source reads from the same buffer; without the
    // rewind it would not begin at the first comment.
    buffer.seek(0);
    RecordingSource source(buffer, summary, owner);
    std::vector<TimedEvent> events;
    while (std::optional<TimedEvent> event = source.next())
        events.push_back(std::move(*event));
    // Holds everything up to the first empty answer of the source, so the start and end events are
    // in it along with the comments.
    return events;
}

TEST(RecordingSource, StartsAndEndsTheProgramAroundItsComments)
{
    struct Case {
        const char *name;
        QByteArray content;
        // Expected start and end in nanoseconds. Times given by the file win over the comments'
        // own, except that an end of kT - 200 s before a comment at kT + 1 s becomes kT + 1 s.
        // Both are empty when nothing in the recording has a date.
        std::optional<std::int64_t> start, end;
        const char *title;
        size_t comments;
    } cases[] = {
        { "viewer log: the file's times and title",
          "<NiconamaComment><LiveInfo><LiveTitle>雑談</LiveTitle></LiveInfo><PlayerStatus><Stream>"
          "<StartTime>1766401100</StartTime><EndTime>1766408300</EndTime></Stream></PlayerStatus>"
          "<LiveCommentDataArray><chat no=\"1\" date=\"1766401201\">a</chat></LiveCommentDataArray></NiconamaComment>",
          kT - 100 * kSecond, kT + 7100 * kSecond, "雑談", 1 },
        { "archive: the first and the last comment",
          "<packet><chat no=\"1\" date=\"1766401201\" date_usec=\"5\">a</chat>"
          "<chat no=\"2\" date=\"1766401260\">b</chat></packet>",
          kT + kSecond + 5000, kT + 60 * kSecond, "", 2 },
        { "an end before the last comment moves to it",
          "<NiconamaComment><PlayerStatus><Stream><EndTime>1766401000</EndTime></Stream></PlayerStatus>"
          "<LiveCommentDataArray><chat no=\"1\" date=\"1766401201\">a</chat></LiveCommentDataArray></NiconamaComment>",
          kT + kSecond, kT + kSecond, "", 1 },
        { "a broken tail still ends the program",
          "<packet><chat no=\"1\" date=\"1766401201\">a</chat><chat no=\"2\" date=\"1766401202\">b</chat><chat",
          kT + kSecond, kT + 2 * kSecond, "", 2 },
        { "no dates at all", "<packet/>", std::nullopt, std::nullopt, "", 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TimedEvent> events = eventsOf(c.content, true);
        // The two extra events are the start and the end, expected even for an empty packet. This
        // has to stop the test on a mismatch, because the lines below index into the vector.
        ASSERT_EQ(events.size(), c.comments + 2);
        const auto *started = std::get_if<ProgramStarted>(&events.front().event);
        ASSERT_TRUE(started);
        EXPECT_TRUE(started->owner);
        EXPECT_EQ(events.front().nanos, c.start);
        EXPECT_EQ(started->program.programTitle, QString::fromUtf8(c.title));
        EXPECT_EQ(started->program.startTime.isValid(), c.start.has_value());
        if (c.start) {
            // A QDateTime holds milliseconds, so the expected value is cut to them: a start of kT
            // + 1 s + 5000 ns reads kT + 1 s here, while the event's own time, checked above,
            // keeps the 5000 ns.
            EXPECT_EQ(Clock::toNanos(started->program.startTime), *c.start / 1'000'000 * 1'000'000);
        }
        if (c.end) {
            // Compared without rounding because each end in the table falls on a whole second.
            EXPECT_EQ(Clock::toNanos(started->program.endTime), *c.end);
        }
        for (size_t i = 1; i <= c.comments; ++i)
            EXPECT_TRUE(std::holds_alternative<CommentArrived>(events[i].event));
        EXPECT_TRUE(std::holds_alternative<ProgramEnded>(events.back().event));
        EXPECT_EQ(events.back().nanos, c.end);
    }
}

TEST(ReplayPace, InstantMovesTheManualClockForwardFiringTimersOnTheWay)
{
    ManualClock clock(kT);
    std::vector<std::int64_t> fired;
    // The callback records what the clock reads while it runs, which shows whether time stopped at
    // the timer or had already gone on to the target.
    clock.callAt(kT + 5 * kSecond, [&] { fired.push_back(clock.nowNanos()); });
    paceInstant(clock, kT + 2 * kSecond + 123'456'000); // microseconds kept
    EXPECT_EQ(clock.nowNanos(), kT + 2 * kSecond + 123'456'000);
    EXPECT_TRUE(fired.empty());
    paceInstant(clock, kT + 10 * kSecond);
    // The clock went from about 2.1 s to 10 s, yet the timer saw 5 s: it fired on the way at its
    // own time and not after the move.
    EXPECT_EQ(fired, std::vector<std::int64_t> { kT + 5 * kSecond });
    paceInstant(clock, kT); // an earlier comment does not move time back
    EXPECT_EQ(clock.nowNanos(), kT + 10 * kSecond);
}

TEST(ReplayPace, RealClockScheduleRunsAtTheChosenSpeed)
{
    // Far from kT, so that mixing up real and broadcast time gives a plainly wrong number.
    constexpr std::int64_t kReal = 1'900'000'000LL * kSecond;
    // Powers of two divide and multiply without rounding, so exact comparison holds. The 8 s
    // comment is due after 8, 2 and 16 real seconds.
    for (const double speed : { 1.0, 4.0, 0.5 }) {
        SCOPED_TRACE(speed);
        auto real = std::make_shared<ManualClock>(kReal);
        ReplayClock clock(kT, speed, real);
        EXPECT_EQ(clock.nowNanos(), kT);
        // A comment 8 s into the broadcast is due 8/speed real seconds in.
        EXPECT_EQ(clock.realNanosFor(kT + 8 * kSecond), kReal + std::int64_t(8 * kSecond / speed));
        real->advance(2);
        // Two real seconds are 2, 8 and 1 seconds of broadcast at the three speeds.
        EXPECT_EQ(clock.nowNanos(), kT + std::int64_t(2 * speed * kSecond));
        // A plug-in's timer fires at its broadcast time.
        std::optional<std::int64_t> firedAt;
        clock.callAt(kT + 60 * kSecond, [&] { firedAt = clock.nowNanos(); });
        // One real nanosecond short of the due time, which lies 60, 15 or 120 real seconds after
        // the start.
        real->advanceTo(clock.realNanosFor(kT + 60 * kSecond) - 1);
        EXPECT_FALSE(firedAt);
        // The manual clock advances in seconds, so this is the single nanosecond left out above.
        real->advance(1e-9);
        EXPECT_EQ(firedAt, kT + 60 * kSecond);
        // Already due: no wait.
        paceReal(clock, kT);
    }
}

// The transport steers the clock from the time it reads: a plug-in's timer fires at its
// broadcast time whatever the speed was meanwhile, waits while paused, and fires on a jump.
TEST(ReplayPace, SteeredClockKeepsTimersAtTheirBroadcastTimes)
{
    constexpr std::int64_t kReal = 1'900'000'000LL * kSecond;
    auto real = std::make_shared<ManualClock>(kReal);
    ReplayClock clock(kT, 1, real);
    std::vector<std::int64_t> fired;
    clock.callAt(kT + 60 * kSecond, [&] { fired.push_back(clock.nowNanos()); });
    // Stays pending through the speed change and the pause, so that the jump further down has a
    // timer to pass.
    clock.callAt(kT + 100 * kSecond, [&] { fired.push_back(clock.nowNanos()); });
    real->advance(10);
    // The 10 s already played at speed 1 stay as they are; the new speed counts from the present
    // moment.
    clock.setSpeed(2); // 50 s of broadcast left to the first: 25 real seconds
    // 24.9 real seconds at double speed bring the broadcast to 59.8 s, just short of the first
    // timer.
    real->advance(24.9);
    EXPECT_TRUE(fired.empty());
    real->advance(0.1);
    EXPECT_EQ(fired, std::vector<std::int64_t> { kT + 60 * kSecond });
    clock.setPaused(true);
    real->advance(1000);
    EXPECT_EQ(clock.nowNanos(), kT + 60 * kSecond) << "paused: it stands still";
    EXPECT_EQ(fired.size(), 1U);
    clock.jumpTo(kT + 30 * kSecond); // never back
    EXPECT_EQ(clock.nowNanos(), kT + 60 * kSecond);
    clock.jumpTo(kT + 150 * kSecond);
    // The jump passes the timer without moving the real clock, so what is now due there has to be
    // run by hand. The clock is still paused: a jump fires timers all the same.
    real->runDue();
    // The second timer was set for 100 s but reads 150 s, the time jumped to.
    EXPECT_EQ(fired, (std::vector<std::int64_t> { kT + 60 * kSecond, kT + 150 * kSecond }));
    clock.setPaused(false);
    real->advance(2);
    // Two real seconds gave four of broadcast: speed 2 outlived both the pause and the jump.
    EXPECT_EQ(clock.nowNanos(), kT + 154 * kSecond);
}

} // namespace
