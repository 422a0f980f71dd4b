/*
 * Joins one live connection to the window and the transcript. start() wires the callbacks, builds
 * the connection and then its posts, and starts the connection last; from there events go on to
 * the sink, while status, statistics and the program's end are stored under m_mutex for the
 * getters to read. LivePosts hears of a status before it is stored. stop() takes this down in the
 * order detach, stop, release, and both start() and the destructor go through it.
 */
#include "LiveSource.h"

#include "LivePosts.h"
#include "LiveTranscript.h"
#include "Transcript.h"

#include <QCoreApplication>

namespace varnhold::live {

LiveSource::LiveSource(LiveOptions options, std::shared_ptr<Transcript> transcript, std::shared_ptr<Clock> clock)
    : m_options(std::move(options))
    , m_transcript(std::move(transcript))
    , m_clock(std::move(clock))
{
}

LiveSource::~LiveSource()
{
    stop();
}

bool LiveSource::start(Sink sink, QString *error)
{
    // A second start() first drops the earlier connection and posts, even when the new program is
    // then refused.
    stop();
    if (programNumberOf(m_options.program).isEmpty()) {
        if (error)
            *error = QCoreApplication::translate("LiveSource", "%1 is not a program number (lvNNN) or a watch page URL")
                         .arg(m_options.program);
        return false;
    }
    LiveCallbacks callbacks;
    callbacks.events = [this, sink = std::move(sink)](ViewerEvent event) {
        // The outlet goes in before the event is moved on to the sink. m_posts is read when the
        // event comes, so these callbacks can be made before the posts are.
        if (auto *started = std::get_if<ProgramStarted>(&event)) {
            started->outlet = m_posts;
            m_posts->started();
        }
        sink(std::move(event));
    };
    callbacks.status = [this](const LiveStatus &status) {
        m_posts->setStatus(status);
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
    callbacks.said = [this](const QString &line) { notice(line); };
    m_connection = std::make_unique<LiveConnection>(m_options, std::move(callbacks));
    LivePosts::Listener listener;
    // Holds the transcript itself instead of `this`, so a report needs nothing of the source.
    listener.posted
        = [transcript = m_transcript](const varnhold::OperatorComment &comment, const PostOutcome &outcome) {
              if (transcript)
                  writePosted(*transcript, comment, outcome);
          };
    listener.say = [this](const QString &line) { notice(line); };
    m_posts = std::make_shared<LivePosts>(*m_connection, m_clock, LivePosts::Settings { m_options.serviceDomain },
                                          std::move(listener));
    // Last, since the callbacks use m_posts without a null check.
    m_connection->start();
    return true;
}

void LiveSource::stop()
{
    // A plug-in's view of the connection may keep the posts alive: they send nothing more.
    if (m_posts)
        m_posts->detach();
    if (m_connection)
        m_connection->stop();
    // The connection goes before the posts that its callbacks use.
    m_connection.reset();
    m_posts.reset();
}

void LiveSource::notice(const QString &line)
{
    std::fprintf(stderr, "varnhold: %s\n", qPrintable(line));
    std::lock_guard lock(m_mutex);
    // From the 101st waiting line on, lines reach stderr alone until takeNotices() empties the
    // list.
    if (m_notices.size() < 100)
        m_notices.append(line);
}

QStringList LiveSource::takeNotices()
{
    std::lock_guard lock(m_mutex);
    // Taken and emptied under one lock: a line said meanwhile is in this list or the next.
    return std::exchange(m_notices, {});
}

QString LiveSource::description() const
{
    return programNumberOf(m_options.program);
}

std::optional<ViewerEventSource::ConnectionStatus> LiveSource::connectionStatus() const
{
    // Asked before our lock: the posts say their lines under theirs, and those take ours.
    const QString user = m_posts ? m_posts->loggedInAs() : QString();
    std::lock_guard lock(m_mutex);
    ConnectionStatus status;
    // `detail` depends on the state: attempt 3 gives "3", a failed end gives its reason, and an
    // ordinary end leaves it unset.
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
    status.login = user.isEmpty() ? QCoreApplication::translate("LiveSource", "not logged in")
                                  : QCoreApplication::translate("LiveSource", "logged in as %1").arg(user);
    // Until the first statistics come, both counts keep their defaults.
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
