#include "Replay.h"

#include "PluginHost.h"
#include "ReplayClock.h"

#include <varnhold/time/ManualClock.h>

#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace varnhold {

RecordingSource::RecordingSource(QIODevice &device, const recording::Summary &summary, bool owner)
    : m_reader(device)
    , m_summary(summary)
    , m_owner(owner)
{
}

std::optional<std::int64_t> RecordingSource::startNanos(const recording::Summary &summary)
{
    return summary.program.startNanos ? summary.program.startNanos : summary.firstNanos;
}

std::optional<std::int64_t> RecordingSource::endNanos(const recording::Summary &summary)
{
    if (summary.program.endNanos && summary.lastNanos)
        return std::max(*summary.program.endNanos, *summary.lastNanos);
    return summary.program.endNanos ? summary.program.endNanos : summary.lastNanos;
}

std::optional<TimedEvent> RecordingSource::next()
{
    switch (m_stage) {
    case Stage::Start: {
        m_stage = Stage::Comments;
        ProgramStarted started;
        started.owner = m_owner;
        started.program.programTitle = m_summary.program.title.value_or(QString());
        const auto start = startNanos(m_summary);
        const auto end = endNanos(m_summary);
        if (start)
            started.program.startTime = Clock::fromNanos(*start);
        if (end)
            started.program.endTime = Clock::fromNanos(*end);
        return TimedEvent { std::move(started), start };
    }
    case Stage::Comments:
        if (const std::optional<SourceComment> comment = m_reader.next()) {
            const std::int64_t nanos = comment->dateNanos;
            return TimedEvent { m_facts.comment(*comment), nanos };
        }
        m_stage = Stage::Done;
        return TimedEvent { ProgramEnded {}, endNanos(m_summary) };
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
        QTimer::singleShot(int(std::min<std::int64_t>(wait / 1'000'000 + 1, 1000)), &loop, &QEventLoop::quit);
        loop.exec();
    }
}

} // namespace varnhold
