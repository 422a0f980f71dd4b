/*
 * Records what plug-ins post and change, and passes posts on to the live service where a
 * connection has an outlet. A connection hands out a vector per plug-in name; each post through it
 * goes first to the transcript and then to the outlet, and either may be absent. A replaced
 * comment text is stored in a shared holder and then recorded in the same transcript form. The
 * agent keeps one current vector behind a mutex, so it can be exchanged while other threads read
 * it.
 */
#include "HostObjects.h"

#include "OperatorCommentPoster.h"
#include "Transcript.h"

#include <QJsonValue>

namespace varnhold {
namespace {

// Lets the transcript tell an omitted argument (null) from an empty string.
QJsonValue orNull(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

class PluginVector final : public CommentVector {
public:
    PluginVector(std::shared_ptr<HostConnection> connection, QString plugin)
        : m_connection(std::move(connection))
        , m_plugin(std::move(plugin))
    {
    }

    void postOwnerComment(const QString &text, const std::optional<QString> &name,
                          const std::optional<QString> &commands) override
    {
        if (const auto &transcript = m_connection->transcript())
            transcript->event(m_plugin, QStringLiteral("postOwnerComment"),
                              { { QStringLiteral("text"), text },
                                { QStringLiteral("name"), orNull(name) },
                                { QStringLiteral("commands"), orNull(commands) } });
        // The outlet's comment has no notion of an omitted value, so an absent name or command
        // becomes an empty string here.
        if (const auto &outlet = m_connection->outlet())
            outlet->postAsBroadcaster({ text, name.value_or(QString()), commands.value_or(QString()), {}, m_plugin });
    }

    void posOwnertVIPComment(const QString &text, const QString &name, const QString &color) override
    {
        if (const auto &transcript = m_connection->transcript())
            transcript->event(m_plugin, QStringLiteral("posOwnertVIPComment"),
                              { { QStringLiteral("text"), text },
                                { QStringLiteral("name"), name },
                                { QStringLiteral("color"), color } });
        // The third field, which postOwnerComment() fills with the commands, stays empty; the
        // colour travels in the fourth.
        if (const auto &outlet = m_connection->outlet())
            outlet->postAsBroadcaster({ text, name, {}, color, m_plugin });
    }

private:
    // Owning the connection makes no cycle, since the connection keeps no list of its vectors.
    const std::shared_ptr<HostConnection> m_connection;
    QString m_plugin;
};

} // namespace

HostConnection::HostConnection(bool owner, std::shared_ptr<NicoLivePlayerstatus> status,
                               std::shared_ptr<Transcript> transcript, std::shared_ptr<PostOutlet> outlet)
    : m_owner(owner)
    , m_status(std::move(status))
    , m_transcript(std::move(transcript))
    , m_outlet(std::move(outlet))
{
}

// The connection must already be owned by a shared_ptr, or shared_from_this() throws. Each call
// makes a new vector, even for the same name.
std::shared_ptr<CommentVector> HostConnection::vectorFor(const QString &plugin)
{
    return std::make_shared<PluginVector>(shared_from_this(), plugin);
}

HostComment::HostComment(const Data &data, std::shared_ptr<NicoLiveUser> user,
                         std::shared_ptr<NicoLivePlayerstatus> status, QString plugin,
                         std::shared_ptr<Transcript> transcript, std::shared_ptr<ShownText> shown)
    : NicoLiveComment(data, std::move(user), std::move(status))
    , m_plugin(std::move(plugin))
    , m_transcript(std::move(transcript))
    , m_shown(std::move(shown))
{
}

void HostComment::modifyCommentTo(const QString &text)
{
    // m_shown must not be null. Comments built with the same holder all see this text, and the
    // last call wins.
    m_shown->set(text);
    if (m_transcript)
        m_transcript->event(m_plugin, QStringLiteral("modifyCommentTo"),
                            { { QStringLiteral("no"), qint64(no()) }, { QStringLiteral("text"), text } });
}

std::vector<std::shared_ptr<CommentVector>> HostAgent::vectors() const
{
    std::lock_guard lock(m_mutex);
    // With no current vector the list is empty rather than holding a null, so callers can use each
    // element unchecked.
    if (!m_current)
        return {};
    return { m_current };
}

// Passing null clears the current vector. A list returned earlier by vectors() still holds the old
// one and keeps it alive.
void HostAgent::setCurrent(std::shared_ptr<CommentVector> vector)
{
    std::lock_guard lock(m_mutex);
    m_current = std::move(vector);
}

} // namespace varnhold
