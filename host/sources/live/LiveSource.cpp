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

std::optional<ViewerEventSource::ConnectionStatus> LiveSource::connectionStatus() const
{
    std::lock_guard lock(m_mutex);
    ConnectionStatus status;
    switch (m_status.state) {
    case LiveStatus::Connecting:
        status.state = ConnectionStatus::State::Connecting;
        break;
    case LiveStatus::Reconnecting:
        status.state = ConnectionStatus::State::Reconnecting;
        status.detail = QString::number(m_status.attempt);
        break;
    case LiveStatus::Ended:
        status.state = ConnectionStatus::State::Ended;
        if (m_status.failed)
            status.detail = m_status.reason;
        break;
    case LiveStatus::OnAir:
        status.state = ConnectionStatus::State::OnAir;
        break;
    }
    if (m_statistics) {
        status.viewers = m_statistics->viewers;
        status.comments = m_statistics->comments;
    }
    return status;
}

QDateTime LiveSource::programEnd() const
{
    std::lock_guard lock(m_mutex);
    return m_end;
}

} // namespace varnhold::live
