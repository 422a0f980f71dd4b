#pragma once
// A recorded broadcast as the viewer's events, and how a replay moves time between them.

#include "RecordingReader.h"
#include "ViewerEvents.h"
#include "ViewerFacts.h"

#include <cstdint>
#include <optional>

class QIODevice;

namespace varnhold {

class ManualClock;
class PluginHost;
class ReplayClock;

// An event and the recording's time it happens at (nullopt: whenever; a recording
// without any date).
struct TimedEvent {
    ViewerEvent event;
    std::optional<std::int64_t> nanos;
};

// ProgramStarted (the file's title and times; without them the first and the last
// comment's dates), every comment with the facts a viewer derives, and ProgramEnded at
// the program's end (never before the last comment), also after a broken tail.
class RecordingSource {
public:
    // `summary` is recording::scan() of the same recording; `device` is at its start.
    RecordingSource(QIODevice &device, const recording::Summary &summary, bool owner);
    // A recording read once, as it plays (a pipe): the program's title and times are what
    // the file says before its first comment (the start, without one, that comment's date);
    // its end, without one, the last comment's date once the reading has ended.
    RecordingSource(QIODevice &device, bool owner);

    // The time ProgramStarted carries; a recording read once is read up to its first
    // comment here.
    std::optional<std::int64_t> startNanos();
    // Whether a comment has been read (or, for a scanned file, is there).
    bool hasComments();

    std::optional<TimedEvent> next();
    // Why the reading stopped early (nothing when the recording was read whole).
    const std::optional<recording::ReadError> &error() const { return m_reader.error(); }

    static std::optional<std::int64_t> startNanos(const recording::Summary &summary);
    static std::optional<std::int64_t> endNanos(const recording::Summary &summary);

private:
    enum class Stage { Start, Comments, Done };
    // A recording read once: up to its first comment, which is kept for next().
    void readAhead();

    recording::Reader m_reader;
    ViewerFacts m_facts;
    recording::Summary m_summary;
    const bool m_owner;
    const bool m_once;
    bool m_readAhead = false;
    std::optional<SourceComment> m_first;
    Stage m_stage = Stage::Start;
};

// Moves a replay's time to `nanos` before the event there is delivered; never back.
// Instant: the manual clock is moved, firing what is due on the way.
void paceInstant(ManualClock &clock, std::int64_t nanos);
// On the real clock: waits (keeping the main thread's events flowing) until `clock`
// reads `nanos`.
void paceReal(const ReplayClock &clock, std::int64_t nanos);

} // namespace varnhold
