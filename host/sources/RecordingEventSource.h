#pragma once
// A recorded broadcast as a source of the main window's comments: read on a thread of its
// own and handed on at the pace of the comments' dates.
//
// Pace: the first event goes at once; each later one when `clock` has moved on by the
// recorded time between them divided by `speed` (0: no waiting, as fast as the session
// takes them). A clock that reads the recording's own time (a ReplayClock started at the
// program's start) is given speed 1.

#include "RecordingReader.h"
#include "ViewerEventSource.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace varnhold {

class Clock;

class RecordingEventSource final : public ViewerEventSource {
public:
    // `summary`: recording::scan() of the file when the caller has read it already.
    RecordingEventSource(QString path, std::shared_ptr<Clock> clock, double speed, bool owner,
                         std::optional<recording::Summary> summary = std::nullopt);
    ~RecordingEventSource() override;

    // Reads the recording once to check it and learn its times: refused, with the line and
    // the reason, when nothing in it can be replayed. A broken tail is said on standard
    // error when the reading reaches it.
    bool start(Sink sink, QString *error) override;
    void stop() override;
    QString description() const override;

private:
    void run(Sink sink, recording::Summary summary);
    // Waits until `clock` reads `nanos`; false when stopped meanwhile.
    bool waitUntil(std::int64_t nanos);

    const QString m_path;
    const std::shared_ptr<Clock> m_clock;
    const double m_speed;
    const bool m_owner;
    std::optional<recording::Summary> m_summary;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopped = false;
    std::thread m_thread;
};

} // namespace varnhold
