// A recorded broadcast as the main window's source: refused when nothing in it plays, its
// comments handed on at the pace of their dates on the session's clock, and stopped at once.

#include "RecordingEventSource.h"

#include "testing/TemporaryProfile.h"
#include <varnhold/time/ManualClock.h>

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace varnhold {
namespace {

struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ViewerEvent> events;

    ViewerEventSource::Sink sink()
    {
        return [this](ViewerEvent event) {
            std::lock_guard lock(mutex);
            events.push_back(std::move(event));
            changed.notify_all();
        };
    }
    // Waits (a thread's hand-over, not a timing) until `count` events came; the count then.
    size_t waitFor(size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= count; });
        return events.size();
    }
    size_t size()
    {
        std::lock_guard lock(mutex);
        return events.size();
    }
};

QString writeRecording(const QString &folder, const QByteArray &bytes)
{
    const QString path = folder + QStringLiteral("/recording.xml");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

const QByteArray kRecording = "<packet><thread/>"
                              "<chat no=\"1\" date=\"1766401200\" user_id=\"u1\">one</chat>"
                              "<chat no=\"2\" date=\"1766401260\" user_id=\"u2\">two</chat>"
                              "</packet>";

TEST(RecordingEventSource, CommentsFollowTheClockAndStopEndsThem)
{
    testkit::TemporaryProfile profile;
    auto clock = std::make_shared<ManualClock>();
    RecordingEventSource source(writeRecording(profile.root(), kRecording), clock, 2.0, false);
    Received received;
    QString error;
    ASSERT_TRUE(source.start(received.sink(), &error)) << error.toStdString();
    // The start and the first comment at once; the second 60 s later at speed 2.
    EXPECT_EQ(received.waitFor(2), 2u);
    EXPECT_TRUE(std::holds_alternative<ProgramStarted>(received.events[0]));
    clock->advance(29);
    EXPECT_EQ(received.size(), 2u);
    clock->advance(1);
    // The second comment, and the program's end with it (the recording ends there).
    ASSERT_EQ(received.waitFor(4), 4u);
    EXPECT_EQ(std::get<CommentArrived>(received.events[2]).comment.comment, QStringLiteral("two"));
    EXPECT_EQ(std::get<CommentArrived>(received.events[2]).user.userId, QStringLiteral("u2"));
    EXPECT_TRUE(std::holds_alternative<ProgramEnded>(received.events[3]));
    source.stop();
}

TEST(RecordingEventSource, StopWhileWaitingAndRefusals)
{
    testkit::TemporaryProfile profile;
    auto clock = std::make_shared<ManualClock>();
    {
        RecordingEventSource source(writeRecording(profile.root(), kRecording), clock, 1.0, false);
        Received received;
        QString error;
        ASSERT_TRUE(source.start(received.sink(), &error));
        received.waitFor(2);
        source.stop(); // returns although the clock never reaches the second comment
        EXPECT_EQ(received.size(), 2u);
    }
    const struct {
        QByteArray bytes;
        const char *said;
    } refused[] = {
        { "<html><body/></html>", "unknown root element" },
        { "<packet><chat no=\"1\"", "recording.xml:1:" },
    };
    for (const auto &c : refused) {
        RecordingEventSource source(writeRecording(profile.root(), c.bytes), clock, 1.0, false);
        Received received;
        QString error;
        EXPECT_FALSE(source.start(received.sink(), &error)) << c.said;
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.said))) << error.toStdString();
    }
    RecordingEventSource missing(profile.root() + QStringLiteral("/none.xml"), clock, 1.0, false);
    Received received;
    QString error;
    EXPECT_FALSE(missing.start(received.sink(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("cannot read recording"))) << error.toStdString();
}

} // namespace
} // namespace varnhold
