#include "RecordingEventSource.h"

#include "RecordingReader.h"
#include "Replay.h"

#include <varnhold/time/Clock.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace varnhold {

RecordingEventSource::RecordingEventSource(QString path, std::shared_ptr<Clock> clock, double speed, bool owner,
                                           std::optional<recording::Summary> summary)
    : m_path(std::move(path))
    , m_clock(std::move(clock))
    , m_speed(speed)
    , m_owner(owner)
    , m_summary(std::move(summary))
{
}

RecordingEventSource::~RecordingEventSource()
{
    stop();
}

QString RecordingEventSource::description() const
{
    return QFileInfo(m_path).fileName();
}

bool RecordingEventSource::start(Sink sink, QString *error)
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read recording %1: %2").arg(m_path, file.errorString());
        return false;
    }
    if (file.isSequential()) {
        *error = QStringLiteral("%1 is not a file: a recording is read twice").arg(m_path);
        return false;
    }
    if (!m_summary)
        m_summary = recording::scan(file);
    if (m_summary->error && m_summary->comments == 0) {
        *error = QStringLiteral("%1:%2: %3").arg(m_path).arg(m_summary->error->line).arg(m_summary->error->reason);
        return false;
    }
    stop();
    {
        std::lock_guard lock(m_mutex);
        m_stopped = false;
    }
    m_thread = std::thread([this, sink = std::move(sink), summary = *m_summary] { run(sink, summary); });
    return true;
}

void RecordingEventSource::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool RecordingEventSource::waitUntil(std::int64_t nanos)
{
    std::unique_lock lock(m_mutex);
    // The clock may be the recording's own (faster than the system's): look again often.
    while (!m_stopped && m_clock->nowNanos() < nanos) {
        const std::int64_t left = nanos - m_clock->nowNanos();
        m_wake.wait_for(lock, std::chrono::nanoseconds(std::clamp<std::int64_t>(left, 0, 20'000'000)));
    }
    return !m_stopped;
}

void RecordingEventSource::run(Sink sink, recording::Summary summary)
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    RecordingSource recording(file, summary, m_owner);
    std::optional<std::int64_t> firstRecorded;
    const std::int64_t startedAt = m_clock->nowNanos();
    while (std::optional<TimedEvent> event = recording.next()) {
        if (event->nanos && m_speed > 0) {
            if (!firstRecorded)
                firstRecorded = *event->nanos;
            const double recorded = double(*event->nanos - *firstRecorded);
            if (!waitUntil(startedAt + std::int64_t(recorded / m_speed)))
                return;
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_stopped)
                return;
        }
        sink(std::move(event->event));
    }
    if (const auto &error = recording.error())
        std::fprintf(stderr, "varnhold: %s:%lld: %s\n", qPrintable(m_path), static_cast<long long>(error->line),
                     qPrintable(error->reason));
}

} // namespace varnhold
