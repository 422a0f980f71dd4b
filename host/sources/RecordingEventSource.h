#pragma once
// A recorded broadcast as a source of the main window's comments: read on a thread of its
// own and handed on at the pace of the comments' dates.
//
// Pace: the first event goes at once; each later one when `clock` has moved on by the
// recorded time between them divided by `speed` (0: no waiting, as fast as the session
// takes them). A clock that reads the recording's own time (a ReplayClock started at the
// program's start) is given speed 1.
//
// Steered: made with the ReplayClock of the replay, the source offers its transport
// (replayControl()). Each event goes when that clock reads its time; instant, the clock is
// moved to it and it goes at once; a seek hands on what lies before the position as past
// comments and moves the clock there.

#include "RecordingReader.h"
#include "ViewerEventSource.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace varnhold {

class Clock;
class ReplayClock;

class RecordingEventSource final : public ViewerEventSource, private ReplayControl {
public:
    // `summary`: recording::scan() of the file when the caller has read it already.
    RecordingEventSource(QString path, std::shared_ptr<Clock> clock, double speed, bool owner,
                         std::optional<recording::Summary> summary = std::nullopt);
    // Steered by its transport; `instant`: the clock stands still and moves to each event.
    RecordingEventSource(QString path, std::shared_ptr<ReplayClock> clock, bool owner, bool instant,
                         std::optional<recording::Summary> summary = std::nullopt);
    ~RecordingEventSource() override;

    // Reads the recording once to check it and learn its times: refused, with the line and
    // the reason, when nothing in it can be replayed. A broken tail is said on standard
    // error when the reading reaches it.
    bool start(Sink sink, QString *error) override;
    void stop() override;
    QString description() const override;
    ReplayControl *replayControl() override { return m_transport ? this : nullptr; }

private:
    std::int64_t startNanos() const override;
    std::int64_t endNanos() const override;
    std::int64_t positionNanos() const override;
    bool paused() const override;
    void setPaused(bool paused) override;
    double speed() const override;
    void setSpeed(double speed) override;
    void seek(std::int64_t nanos) override;
    // Steered: waits until the event at `nanos` may go (the clock there, not paused), or
    // moves the clock there; false when stopped meanwhile. `past`: it goes as a past comment.
    bool waitForTurn(std::int64_t nanos, bool *past);

    void run(Sink sink, recording::Summary summary);
    // Waits until `clock` reads `nanos`; false when stopped meanwhile.
    bool waitUntil(std::int64_t nanos);

    const QString m_path;
    const std::shared_ptr<Clock> m_clock;
    const double m_speed;
    const bool m_owner;
    std::optional<recording::Summary> m_summary;
    const std::shared_ptr<ReplayClock> m_transport;
    bool m_instant = false;
    bool m_paused = false;
    std::optional<std::int64_t> m_seekTo;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopped = false;
    std::thread m_thread;
};

} // namespace varnhold
