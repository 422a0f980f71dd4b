#pragma once
// The transport of a replay a source plays: pause, speed and a position to seek to. The
// window shows it for a source that offers one (ViewerEventSource::replayControl()).
//
// Seeking goes forward only: the comments skipped on the way are shown as past comments
// and never handed to the plug-ins (their timers due on the way fire as the clock passes).
// Threads: any.

#include <cstdint>

namespace varnhold {

class ReplayControl {
public:
    virtual ~ReplayControl() = default;
    // The recording's span and where the replay is in it, in nanoseconds since 1970.
    virtual std::int64_t startNanos() const = 0;
    virtual std::int64_t endNanos() const = 0;
    virtual std::int64_t positionNanos() const = 0;
    virtual bool paused() const = 0;
    virtual void setPaused(bool paused) = 0;
    // Times as fast as the broadcast ran; 0: instant (each comment at once).
    virtual double speed() const = 0;
    virtual void setSpeed(double speed) = 0;
    virtual void seek(std::int64_t nanos) = 0;
};

} // namespace varnhold
