/*
 * Sends posts by one of two routes: a broadcaster's comments through a poster for the service's
 * API, a viewer's as JSON on the connection's watch socket. One mutex guards the connection
 * pointer, the poster, the pause flag and the flags that keep a notice from being repeated. The
 * connection is borrowed, so detach() must run before it is destroyed; from then on neither route
 * sends anything.
 */
#include "LivePosts.h"

#include "Transcript.h"

#include <varnhold/time/Clock.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace varnhold::live {

LivePosts::LivePosts(LiveConnection &connection, std::shared_ptr<Clock> clock, Settings settings, Listener listener)
    : m_connection(&connection)
    , m_clock(std::move(clock))
    , m_settings(std::move(settings))
    , m_listener(std::move(listener))
{
}

LivePosts::~LivePosts()
{
    // Harmless after an earlier detach(): the poster is then already null.
    detach();
}

void LivePosts::say(const QString &line)
{
    if (m_listener.say)
        m_listener.say(line);
}

void LivePosts::setStatus(const LiveStatus &status)
{
    // Connecting and Ended leave the pause flag as it was. The flag is kept even without a poster,
    // since postAsViewer reads it and a poster made later starts from it.
    std::lock_guard lock(m_mutex);
    if (status.state == LiveStatus::Reconnecting)
        m_paused = true;
    else if (status.state == LiveStatus::OnAir)
        m_paused = false;
    if (m_poster)
        m_poster->setPaused(m_paused);
}

void LivePosts::started()
{
    std::unique_lock lock(m_mutex);
    const auto target = m_connection ? m_connection->postTarget() : std::nullopt;
    // The exchange comes last on purpose: a call before the page is read, or while logged in,
    // returns earlier and does not use up the single notice.
    if (!target || target->loggedIn || std::exchange(m_saidNotLoggedIn, true))
        return;
    lock.unlock();
    say(QStringLiteral("not logged in: listening only, nothing is posted (log in with --cookies-from-browser "
                       "BROWSER or --cookies FILE)"));
}

void LivePosts::detach()
{
    std::unique_ptr<OperatorCommentPoster> poster;
    {
        // Only the move happens under the lock. Destroying the poster here would hold up every
        // other caller for as long as its destructor waits.
        std::lock_guard lock(m_mutex);
        m_connection = nullptr;
        poster = std::move(m_poster);
    }
    // Its destructor waits for a listener call under way, which never takes our lock.
    poster.reset();
}

QString LivePosts::loggedInAs() const
{
    std::lock_guard lock(m_mutex);
    const auto target = m_connection ? m_connection->postTarget() : std::nullopt;
    // Empty also when detached or when the page has not been read yet.
    return target && target->loggedIn ? target->nickname : QString();
}

void LivePosts::postAsBroadcaster(const varnhold::OperatorComment &comment)
{
    std::unique_lock lock(m_mutex);
    if (!m_connection)
        return; // the connection has gone: a late post is recorded only
    const auto target = m_connection->postTarget();
    if (!target || !target->owner) {
        if (std::exchange(m_saidListener, true))
            return;
        lock.unlock();
        say(QStringLiteral("a listener's connection cannot post as the broadcaster: the plug-ins' posts are not "
                           "sent (log in as the program's broadcaster to send them)"));
        return;
    }
    // Built on the first post by the owner and kept until detach(), with the address, cookies and
    // program number the target holds at that moment.
    if (!m_poster) {
        ServiceSettings api;
        api.base = target->serviceApi;
        api.domain = m_settings.serviceDomain;
        api.cookies = target->cookies;
        api.timeout = m_settings.timeout;
        OperatorCommentPoster::Settings settings;
        settings.program = target->lv;
        settings.maxWaiting = m_settings.maxWaiting;
        OperatorCommentPoster::Listener listener;
        listener.posted = m_listener.posted;
        // The poster's lines carry the program's prefix; ours go without.
        listener.say = [say = m_listener.say](const QString &line) {
            // The prefix is 10 characters long, so "varnhold: dropped" is passed on as "dropped".
            if (say)
                say(line.startsWith(QLatin1String("varnhold: ")) ? line.mid(10) : line);
        };
        m_poster = std::make_unique<OperatorCommentPoster>(std::make_shared<ServiceClient>(std::move(api)), m_clock,
                                                           std::move(settings), std::move(listener));
        // A Reconnecting status may have come before this poster existed; without this line it
        // would start unpaused.
        m_poster->setPaused(m_paused);
    }
    // A drop is reported on this thread; the listener never takes our lock.
    m_poster->post(comment);
}

bool LivePosts::postAsViewer(const QString &text, bool named)
{
    std::unique_lock lock(m_mutex);
    const auto target = m_connection ? m_connection->postTarget() : std::nullopt;
    if (!target || m_paused)
        return false; // no socket to send it on
    // vpos counts hundredths of a second since the program's vpos origin.
    const std::int64_t vpos = target->vposBaseNanos > 0
        ? std::max<std::int64_t>(0, (m_clock->nowNanos() - target->vposBaseNanos) / 10'000'000)
        : 0;
    // With a clock 12.34 s past the origin, 12'340'000'000 ns / 10'000'000 gives a vpos of 1234. A
    // clock before the origin, or an origin of 0, gives 0.
    const QJsonObject message { { QStringLiteral("type"), QStringLiteral("postComment") },
                                { QStringLiteral("data"),
                                  QJsonObject { { QStringLiteral("text"), text },
                                                { QStringLiteral("vpos"), double(vpos) },
                                                { QStringLiteral("isAnonymous"), !named } } } };
    // Sent with the lock held, so detach() cannot finish while the connection is in use. The true
    // below means handed over, not accepted: the socket drops the message while it is closed.
    m_connection->sendOnSocket(QJsonDocument(message).toJson(QJsonDocument::Compact));
    return true;
}

void writePosted(Transcript &transcript, const varnhold::OperatorComment &comment, const PostOutcome &outcome)
{
    // A comment without a poster name is recorded under the program's own.
    transcript.event(comment.poster.isEmpty() ? QStringLiteral("Varnhold") : comment.poster, QStringLiteral("posted"),
                     { { QStringLiteral("text"), comment.text }, { QStringLiteral("outcome"), outcome.describe() } });
}

} // namespace varnhold::live
