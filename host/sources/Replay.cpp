/*
 * Turns a recording into a start event, its comments and an end event, and brings a clock to an
 * event's time. next() moves m_stage forward through these, calling readAhead() first so the start
 * event has its times. A recording read once fills m_summary as its comments pass; a scanned one
 * comes with it complete.
 */
#include "Replay.h"

#include "PluginHost.h"
#include "ReplayClock.h"

#include <varnhold/time/ManualClock.h>

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace varnhold {

RecordingSource::RecordingSource(QIODevice &device, const recording::Summary &summary, bool owner)
    : m_reader(device)
    , m_summary(summary)
    , m_owner(owner)
    , m_once(false)
{
}

RecordingSource::RecordingSource(QIODevice &device, bool owner)
    : m_reader(device)
    , m_owner(owner)
    , m_once(true)
{
}

void RecordingSource::readAhead()
{
    // startNanos(), hasComments() and next() can each get here first; the flag keeps a later call
    // from reading again and overwriting the comment held in m_first.
    if (!m_once || m_readAhead)
        return;
    m_readAhead = true;
    m_first = m_reader.next();
    m_summary.format = m_reader.format();
    m_summary.program = m_reader.program();
    if (m_first) {
        m_summary.comments = 1;
        m_summary.firstNanos = m_first->dateNanos;
    }
}

std::optional<std::int64_t> RecordingSource::startNanos()
{
    readAhead();
    return startNanos(m_summary);
}

bool RecordingSource::hasComments()
{
    readAhead();
    return m_summary.comments > 0;
}

std::optional<std::int64_t> RecordingSource::startNanos(const recording::Summary &summary)
{
    return summary.program.startNanos ? summary.program.startNanos : summary.firstNanos;
}

std::optional<std::int64_t> RecordingSource::endNanos(const recording::Summary &summary)
{
    // A stated end of 100 s with a last comment at 103 s gives 103 s.
    if (summary.program.endNanos && summary.lastNanos)
        return std::max(*summary.program.endNanos, *summary.lastNanos);
    return summary.program.endNanos ? summary.program.endNanos : summary.lastNanos;
}

std::optional<TimedEvent> RecordingSource::next()
{
    switch (m_stage) {
    case Stage::Start: {
        readAhead();
        m_stage = Stage::Comments;
        ProgramStarted started;
        started.owner = m_owner;
        started.program.programTitle = m_summary.program.title.value_or(QString());
        const auto start = startNanos(m_summary);
        // Read once, the last comment is not known yet.
        const auto end = m_once ? m_summary.program.endNanos : endNanos(m_summary);
        if (start)
            started.program.startTime = Clock::fromNanos(*start);
        if (end)
            started.program.endTime = Clock::fromNanos(*end);
        return TimedEvent { std::move(started), start };
    }
    case Stage::Comments: {
        // The comment read ahead goes out first and leaves m_first empty, so later calls go on to
        // the reader.
        std::optional<SourceComment> comment = m_first ? std::exchange(m_first, std::nullopt) : m_reader.next();
        if (comment) {
            const std::int64_t nanos = comment->dateNanos;
            if (m_once)
                m_summary.lastNanos = nanos;
            return TimedEvent { m_facts.comment(*comment), nanos };
        }
        // The reader may have met more of the program's facts since the first comment, so they are
        // taken again before the end is worked out.
        if (m_once)
            m_summary.program = m_reader.program();
        m_stage = Stage::Done;
        return TimedEvent { ProgramEnded {}, endNanos(m_summary) };
    }
    case Stage::Done:
        break;
    }
    return std::nullopt;
}

void paceInstant(ManualClock &clock, std::int64_t nanos)
{
    clock.advanceTo(std::max(nanos, clock.nowNanos()));
}

void paceReal(const ReplayClock &clock, std::int64_t nanos)
{
    for (;;) {
        const std::int64_t wait = clock.realNanosFor(nanos) - clock.real()->nowNanos();
        if (wait <= 0)
            return;
        QEventLoop loop;
        // Rounding up makes a wait of 400,000 ns a 1 ms timer, not a zero one. Longer waits are
        // cut into pieces of 1000 ms, so a speed changed meanwhile counts from the next turn.
        QTimer::singleShot(int(std::min<std::int64_t>(wait / 1'000'000 + 1, 1000)), &loop, &QEventLoop::quit);
        loop.exec();
    }
}

} // namespace varnhold
