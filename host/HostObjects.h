#pragma once
// The viewer's connection, comment and agent objects. Every plug-in gets its own view of
// a connection and of each comment, so that each post and each replaced text is
// attributed to the plug-in that made it.

#include "varnhold/HostInterface.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace varnhold {

class Transcript;

// One connection: what was posted on it, by whom.
class HostConnection {
public:
    struct Post {
        QString plugin;
        QString event; // "postOwnerComment" or "posOwnertVIPComment"
        QString text;
        std::optional<QString> name;
        std::optional<QString> commandsOrColor;
    };
    HostConnection(bool owner, std::shared_ptr<NicoLivePlayerstatus> status, std::shared_ptr<Transcript> transcript);

    bool owner() const { return m_owner; }
    const std::shared_ptr<NicoLivePlayerstatus> &status() const { return m_status; }
    // The connection as `plugin` sees it.
    std::shared_ptr<CommentVector> vectorFor(const QString &plugin);
    void record(Post post);
    std::vector<Post> posts() const;
    const std::shared_ptr<Transcript> &transcript() const { return m_transcript; }

private:
    const bool m_owner;
    std::shared_ptr<NicoLivePlayerstatus> m_status;
    std::shared_ptr<Transcript> m_transcript;
    mutable std::mutex m_mutex;
    std::vector<Post> m_posts;
    std::vector<std::pair<QString, std::shared_ptr<CommentVector>>> m_vectors;
};

// A delivered comment as one plug-in sees it. Replacing its text replaces the text the
// viewer shows (shared by all plug-ins' views).
class HostComment final : public NicoLiveComment {
public:
    struct Shown {
        std::mutex mutex;
        std::optional<QString> text;
    };
    HostComment(const Data &data, std::shared_ptr<NicoLiveUser> user, std::shared_ptr<NicoLivePlayerstatus> status,
                QString plugin, std::shared_ptr<Shown> shown, std::shared_ptr<Transcript> transcript);
    void modifyCommentTo(const QString &text) override;

private:
    QString m_plugin;
    std::shared_ptr<Shown> m_shown;
    std::shared_ptr<Transcript> m_transcript;
};

// The agent as one plug-in sees it: its connections are that plug-in's views, so what it
// posts through them is attributed to it.
class HostAgent final : public CommentServerAgent {
public:
    explicit HostAgent(QString plugin) : m_plugin(std::move(plugin)) {}
    std::vector<std::shared_ptr<CommentVector>> vectors() const override;
    void setCurrent(std::shared_ptr<HostConnection> connection);

private:
    const QString m_plugin;
    mutable std::mutex m_mutex;
    std::shared_ptr<HostConnection> m_current;
};

} // namespace varnhold
