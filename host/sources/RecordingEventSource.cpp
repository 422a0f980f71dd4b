#include "RecordingEventSource.h"

#include "RecordingReader.h"
#include "Replay.h"
#include "ReplayClock.h"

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

RecordingEventSource::RecordingEventSource(QString path, std::shared_ptr<ReplayClock> clock, bool owner, bool instant,
                                           std::optional<recording::Summary> summary)
    : m_path(std::move(path))
    , m_clock(clock)
    , m_speed(1)
    , m_owner(owner)
    , m_summary(std::move(summary))
    , m_transport(std::move(clock))
    , m_instant(instant)
{
    if (m_instant)
        m_transport->setPaused(true);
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

std::int64_t RecordingEventSource::startNanos() const
{
    return m_summary ? RecordingSource::startNanos(*m_summary).value_or(0) : 0;
}

std::int64_t RecordingEventSource::endNanos() const
{
    return m_summary ? RecordingSource::endNanos(*m_summary).value_or(startNanos()) : 0;
}

std::int64_t RecordingEventSource::positionNanos() const
{
    return std::clamp(m_transport->nowNanos(), startNanos(), std::max(startNanos(), endNanos()));
}

bool RecordingEventSource::paused() const
{
    std::lock_guard lock(m_mutex);
    return m_paused;
}

void RecordingEventSource::setPaused(bool paused)
{
    {
        std::lock_guard lock(m_mutex);
        m_paused = paused;
        m_transport->setPaused(paused || m_instant);
    }
    m_wake.notify_all();
}

double RecordingEventSource::speed() const
{
    std::lock_guard lock(m_mutex);
    return m_instant ? 0 : m_transport->speed();
}

void RecordingEventSource::setSpeed(double speed)
{
    {
        std::lock_guard lock(m_mutex);
        m_instant = speed <= 0;
        if (!m_instant)
            m_transport->setSpeed(speed);
        m_transport->setPaused(m_paused || m_instant);
    }
    m_wake.notify_all();
}

void RecordingEventSource::seek(std::int64_t nanos)
{
    {
        std::lock_guard lock(m_mutex);
        if (nanos <= m_transport->nowNanos())
            return; // forward only
        m_seekTo = nanos;
    }
    m_wake.notify_all();
}

bool RecordingEventSource::waitForTurn(std::int64_t nanos, bool *past)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_stopped)
            return false;
        if (m_seekTo) {
            if (nanos < *m_seekTo) {
                *past = true;
                return true;
            }
            m_transport->jumpTo(*m_seekTo);
            m_seekTo.reset();
        }
        if (!m_paused && m_instant) {
            m_transport->jumpTo(nanos);
            return true;
        }
        if (!m_paused && m_transport->nowNanos() >= nanos)
            return true;
        // The clock runs faster than the system's at a high speed: look again often.
        m_wake.wait_for(lock, std::chrono::milliseconds(20));
    }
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
        if (m_transport && event->nanos) {
            bool past = false;
            if (!waitForTurn(*event->nanos, &past))
                return;
            if (auto *comment = std::get_if<CommentArrived>(&event->event); comment && past)
                comment->history = true;
        } else if (event->nanos && m_speed > 0) {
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
    if (m_transport) {
        std::lock_guard lock(m_mutex);
        if (m_seekTo)
            m_transport->jumpTo(*m_seekTo);
        m_seekTo.reset();
    }
    if (const auto &error = recording.error())
        std::fprintf(stderr, "varnhold: %s:%lld: %s\n", qPrintable(m_path), static_cast<long long>(error->line),
                     qPrintable(error->reason));
}

} // namespace varnhold
