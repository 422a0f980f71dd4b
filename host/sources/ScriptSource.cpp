#include "ScriptSource.h"

#include "Script.h"

#include <varnhold/time/ManualClock.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace varnhold {

ScriptSource::ScriptSource(QString path, std::shared_ptr<Clock> clock)
    : m_path(std::move(path))
    , m_clock(std::move(clock))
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
    std::vector<ViewerEvent> events;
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
            events.emplace_back(ProgramStarted { start->owner, start->program });
        } else if (const auto *comment = std::get_if<script::Comment>(&line->action)) {
            CommentArrived arrived { comment->comment, comment->user, false };
            if (comment->hasDate)
                scriptNanos = std::max(scriptNanos, Clock::toNanos(arrived.comment.rawDate));
            else
                arrived.comment.rawDate = Clock::fromNanos(scriptNanos);
            events.emplace_back(std::move(arrived));
        } else if (std::holds_alternative<script::Disconnect>(line->action)) {
            events.emplace_back(ProgramEnded {});
        }
    }
    if (const auto &problem = reader.error()) {
        *error = QStringLiteral("%1:%2: %3").arg(m_path).arg(problem->line).arg(problem->reason);
        return false;
    }
    for (ViewerEvent &event : events)
        sink(std::move(event));
    return true;
}

} // namespace varnhold
