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

// One connection: what was posted on it, by whom. A plug-in's view keeps its connection
// alive, so a late post (a timer that outlived disconnect) is still seen and recorded.
class HostConnection : public std::enable_shared_from_this<HostConnection> {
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
    // A view of the connection for `plugin`: its posts are attributed to it.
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

// The agent as one plug-in sees it: its connection is that plug-in's view, so what it
// posts through it is attributed to it.
class HostAgent final : public CommentServerAgent {
public:
    std::vector<std::shared_ptr<CommentVector>> vectors() const override;
    void setCurrent(std::shared_ptr<CommentVector> vector);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<CommentVector> m_current;
};

} // namespace varnhold
