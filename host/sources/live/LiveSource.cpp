#include "LiveSource.h"

#include "LiveTranscript.h"
#include "Transcript.h"

#include <QCoreApplication>

namespace varnhold::live {

LiveSource::LiveSource(LiveOptions options, std::shared_ptr<Transcript> transcript)
    : m_options(std::move(options))
    , m_transcript(std::move(transcript))
{
}

LiveSource::~LiveSource()
{
    stop();
}

bool LiveSource::start(Sink sink, QString *error)
{
    stop();
    if (programNumberOf(m_options.program).isEmpty()) {
        if (error)
            *error = QCoreApplication::translate("LiveSource", "%1 is not a program number (lvNNN) or a watch page URL")
                         .arg(m_options.program);
        return false;
    }
    LiveCallbacks callbacks;
    callbacks.events = std::move(sink);
    callbacks.status = [this](const LiveStatus &status) {
        {
            std::lock_guard lock(m_mutex);
            m_status = status;
        }
        if (m_transcript)
            writeStatus(*m_transcript, status);
    };
    callbacks.statistics = [this](const Statistics &statistics) {
        {
            std::lock_guard lock(m_mutex);
            m_statistics = statistics;
        }
        if (m_transcript)
            writeStatistics(*m_transcript, statistics);
    };
    callbacks.program = [this](const LiveProgram &program) {
        std::lock_guard lock(m_mutex);
        m_end = program.end;
    };
    callbacks.said = [](const QString &line) { std::fprintf(stderr, "varnhold: %s\n", qPrintable(line)); };
    m_connection = std::make_unique<LiveConnection>(m_options, std::move(callbacks));
    m_connection->start();
    return true;
}

void LiveSource::stop()
{
    if (m_connection)
        m_connection->stop();
    m_connection.reset();
}

QString LiveSource::description() const
{
    return programNumberOf(m_options.program);
}

QString LiveSource::statusText() const
{
    std::lock_guard lock(m_mutex);
    QString text;
    switch (m_status.state) {
    case LiveStatus::Connecting:
        return QCoreApplication::translate("LiveSource", "Connecting…");
    case LiveStatus::Reconnecting:
        return QCoreApplication::translate("LiveSource", "Reconnecting (%1)…").arg(m_status.attempt);
    case LiveStatus::Ended:
        return m_status.failed ? QCoreApplication::translate("LiveSource", "Connection lost: %1").arg(m_status.reason)
                               : QCoreApplication::translate("LiveSource", "Ended");
    case LiveStatus::OnAir:
        text = QCoreApplication::translate("LiveSource", "On air");
        break;
    }
    if (m_statistics)
        text += QCoreApplication::translate("LiveSource", " · %1 viewers · %2 comments")
                    .arg(m_statistics->viewers)
                    .arg(m_statistics->comments);
    return text;
}

QDateTime LiveSource::programEnd() const
{
    std::lock_guard lock(m_mutex);
    return m_end;
}

} // namespace varnhold::live
