#include "ScriptSource.h"

#include "Script.h"

#include "platform/time/Clock.h"

#include <QFile>
#include <QFileInfo>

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
    while (const std::optional<script::Line> line = reader.next()) {
        if (const auto *start = std::get_if<script::Start>(&line->action)) {
            events.emplace_back(ProgramStarted { start->owner, start->program });
        } else if (const auto *comment = std::get_if<script::Comment>(&line->action)) {
            CommentArrived arrived { comment->comment, comment->user, false };
            if (!comment->hasDate)
                arrived.comment.rawDate = m_clock->now();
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
