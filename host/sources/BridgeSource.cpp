/*
 * Runs a BridgeServer as a source of viewer events and feeds it the transcript. start() builds the
 * server around the sink and, if there is a transcript, adds a listener that broadcasts its lines;
 * stop() undoes both and can be called at any time, also twice. Whether m_server is set tells if
 * the source is running.
 */
#include "BridgeSource.h"

#include <QObject>

#include "Transcript.h"

namespace varnhold {

BridgeSource::BridgeSource(std::shared_ptr<Clock> clock, std::shared_ptr<Transcript> transcript,
                           BridgeServer::Options options)
    : m_clock(std::move(clock))
    , m_transcript(std::move(transcript))
    , m_options(std::move(options))
{
}

BridgeSource::~BridgeSource()
{
    stop();
}

bool BridgeSource::start(Sink sink, QString *error)
{
    stop();
    auto server = std::make_unique<BridgeServer>(m_clock, m_options,
                                                 [sink = std::move(sink)](const ViewerEvent &event) { sink(event); });
    QString reason;
    if (!server->listen(&reason)) {
        if (error)
            *error = QStringLiteral("cannot listen on 127.0.0.1 port %1: %2").arg(m_options.port).arg(reason);
        return false;
    }
    // Stored only after listen() has succeeded, so a failed start leaves the source stopped, with
    // no listener added.
    m_server = std::move(server);
    if (m_transcript) {
        // The listener holds a bare pointer, which stays valid because stop() removes the listener
        // before it releases the server.
        BridgeServer *target = m_server.get();
        m_listener = m_transcript->addListener([target](const QByteArray &line) { target->broadcast(line); });
    }
    return true;
}

void BridgeSource::stop()
{
    // The listener goes first: it may be writing from another thread until it is removed.
    if (m_transcript && m_listener) {
        m_transcript->removeListener(m_listener);
        m_listener = 0;
    }
    m_server.reset();
}

QString BridgeSource::description() const
{
    return m_server ? QStringLiteral("bridge on 127.0.0.1:%1").arg(m_server->port()) : QStringLiteral("bridge");
}

QString BridgeSource::instructions() const
{
    if (!m_server)
        return {};
    return QObject::tr("A comment source connects to this address (its token included; keep it to yourself):\n%1")
        .arg(m_server->url().toString());
}

QUrl BridgeSource::url() const
{
    return m_server ? m_server->url() : QUrl();
}

} // namespace varnhold
