#pragma once
// A cap on floods: at most N events in any rolling minute go through one by one; the ones
// past it are counted, and when the minute of the oldest event let through ends, one
// summary stands for them all (and counts as an event of the next minute).
//
// Threads: admit() from any thread. The summary runs on the clock's serial executor (the
// thread that moves a manual clock), never while admit() runs, and never after the cap is
// destroyed: the destructor waits for a summary that is running.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace varnhold {

class Clock;

class FloodCap {
public:
    using Summary = std::function<void(int held)>;

    FloodCap(std::shared_ptr<Clock> clock, const QString &label);
    ~FloodCap();
    FloodCap(const FloodCap &) = delete;
    FloodCap &operator=(const FloodCap &) = delete;

    // True when the event goes through now. With `perMinute` above zero an event past the
    // cap is held (false) and `summary` (the latest given) is told how many were held. A
    // cap of zero or less lets everything through and keeps no count.
    bool admit(int perMinute, Summary summary);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace varnhold
