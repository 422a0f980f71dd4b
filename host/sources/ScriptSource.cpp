#include "ScriptSource.h"

#include "Script.h"

#include <varnhold/time/ManualClock.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace varnhold {

ScriptSource::ScriptSource(QString path, std::shared_ptr<Clock> clock, std::function<void()> settle)
    : m_path(std::move(path))
    , m_clock(std::move(clock))
    , m_settle(std::move(settle))
{
}

QString ScriptSource::description() const
{
    return QFileInfo(m_path).fileName();
}

bool ScriptSource::start(Sink sink, QString *error)
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read script %1: %2").arg(m_path, file.errorString());
        return false;
    }
    struct Timed {
        std::int64_t nanos;
        ViewerEvent event;
    };
    std::vector<Timed> events;
    script::Reader reader(file);
    // The script's own time, as `play` keeps it: a comment without a date is dated there,
    // so its place in the program (the list's time column) is the one the script means.
    std::int64_t scriptNanos = ManualClock::kDefaultStartNanos;
    while (const std::optional<script::Line> line = reader.next()) {
        if (const auto *clock = std::get_if<script::SetClock>(&line->action)) {
            scriptNanos = clock->nanos;
        } else if (const auto *advance = std::get_if<script::Advance>(&line->action)) {
            scriptNanos += advance->nanos;
        } else if (const auto *start = std::get_if<script::Start>(&line->action)) {
            events.push_back({ scriptNanos, ProgramStarted { start->owner, start->program } });
        } else if (const auto *comment = std::get_if<script::Comment>(&line->action)) {
            CommentArrived arrived { comment->comment, comment->user, false };
            if (comment->hasDate)
                scriptNanos = std::max(scriptNanos, Clock::toNanos(arrived.comment.rawDate));
            else
                arrived.comment.rawDate = Clock::fromNanos(scriptNanos);
            events.push_back({ scriptNanos, std::move(arrived) });
        } else if (std::holds_alternative<script::Disconnect>(line->action)) {
            events.push_back({ scriptNanos, ProgramEnded {} });
        }
    }
    if (const auto &problem = reader.error()) {
        *error = QStringLiteral("%1:%2: %3").arg(m_path).arg(problem->line).arg(problem->reason);
        return false;
    }
    const auto manual = std::dynamic_pointer_cast<ManualClock>(m_clock);
    for (Timed &timed : events) {
        if (manual && timed.nanos > manual->nowNanos())
            manual->advanceTo(timed.nanos); // the plug-ins' timers run in order, as in `play`
        sink(std::move(timed.event));
        if (manual && m_settle)
            m_settle();
    }
    if (manual && scriptNanos > manual->nowNanos())
        manual->advanceTo(scriptNanos); // a last advance line: time passes after the last comment
    return true;
}

} // namespace varnhold
