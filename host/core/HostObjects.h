#pragma once
// The viewer's connection, comment and agent objects. Every plug-in gets its own view of
// a connection and of each comment, so that each post and each replaced text is
// attributed to the plug-in that made it.

#include <varnhold/HostInterface.h>
#include <varnhold/MultipartBoundary.h>

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace varnhold {

class ServiceClient;
struct OperatorComment;

class Transcript;

// Where a connection's posts go beyond the transcript: the live service, for a live
// connection. A replay's or a bridge's connection has none (its posts are recorded only).
// Called from any thread; never waits for the service.
class PostOutlet {
public:
    virtual ~PostOutlet() = default;
    // A post as the broadcaster (a plug-in's, or the window's post box on an owner connection).
    virtual void postAsBroadcaster(const OperatorComment &comment) = 0;
    // The window's post box on a listener connection; `named`: with the user's name rather than
    // anonymous. False when it cannot be sent (not on air).
    virtual bool postAsViewer(const QString &text, bool named) = 0;
};

// One connection. A plug-in's view keeps its connection alive, so a late post (a timer
// that outlived disconnect) is still recorded in the transcript.
class HostConnection : public std::enable_shared_from_this<HostConnection> {
public:
    HostConnection(bool owner, std::shared_ptr<NicoLivePlayerstatus> status, std::shared_ptr<Transcript> transcript,
                   std::shared_ptr<PostOutlet> outlet = nullptr);

    bool owner() const { return m_owner; }
    const std::shared_ptr<NicoLivePlayerstatus> &status() const { return m_status; }
    // A view of the connection for `plugin`: its posts are attributed to it.
    std::shared_ptr<CommentVector> vectorFor(const QString &plugin);
    // The viewer's own view: what the user posts from the window, attributed to the viewer
    // (kViewerName) in the transcript, beside the plug-ins' posts.
    std::shared_ptr<CommentVector> viewerVector() { return vectorFor(kViewerName); }
    static inline const QString kViewerName = QStringLiteral("Varnhold");
    const std::shared_ptr<Transcript> &transcript() const { return m_transcript; }
    // Null: the posts are recorded only.
    const std::shared_ptr<PostOutlet> &outlet() const { return m_outlet; }

private:
    const bool m_owner;
    std::shared_ptr<NicoLivePlayerstatus> m_status;
    std::shared_ptr<Transcript> m_transcript;
    const std::shared_ptr<PostOutlet> m_outlet;
};

// The text shown in place of one delivered comment, shared by the plug-ins' views of it.
class ShownText {
public:
    void set(const QString &text)
    {
        std::lock_guard lock(m_mutex);
        m_text = text;
    }
    std::optional<QString> get() const
    {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<QString> m_text;
};

// A delivered comment as one plug-in sees it, so that a replaced text is recorded with
// the plug-in that replaced it.
class HostComment final : public NicoLiveComment {
public:
    HostComment(const Data &data, std::shared_ptr<NicoLiveUser> user, std::shared_ptr<NicoLivePlayerstatus> status,
                QString plugin, std::shared_ptr<Transcript> transcript,
                std::shared_ptr<ShownText> shown = std::make_shared<ShownText>());
    void modifyCommentTo(const QString &text) override;
    std::optional<QString> shownText() const override { return m_shown->get(); }

private:
    QString m_plugin;
    std::shared_ptr<Transcript> m_transcript;
    std::shared_ptr<ShownText> m_shown;
};

// The agent as one plug-in sees it: its connection is that plug-in's view, so what it
// posts through it is attributed to it.
class HostAgent final : public CommentServerAgent {
public:
    // Without a service client every service operation answers nothing (false).
    explicit HostAgent(std::shared_ptr<ServiceClient> service = nullptr)
        : m_service(std::move(service))
    {
    }
    std::vector<std::shared_ptr<CommentVector>> vectors() const override;
    void setCurrent(std::shared_ptr<CommentVector> vector);

    // The live service over HTTP (HostAgentService.cpp).
    std::optional<QString> editstream() override;
    std::optional<QString> editstream(const QString &body, bool urlencoded) override;
    std::optional<QString> requestStream(const QString &body, const QString &action,
                                         const std::optional<QString> &token, bool urlencoded) override;
    bool configureStream(const QString &lv, const QString &token) override;
    bool startStream(const QString &lv, const QString &token) override;
    std::optional<QString> getLivePage(const QString &url) override;
    bool startStremForNew(const QString &broadcastId, const QString &token) override;
    bool hasService() const override { return m_service != nullptr; }

    void resetBoundaryWithLength(int length) override { m_boundary.reset(length); }
    QString makeFormData(const QString &name, const std::optional<QString> &value) const override
    {
        return m_boundary.part(name, value);
    }
    QString boundary() const override { return m_boundary.boundary(); }
    QString boundaryCloser() const override { return MultipartBoundary::closer(); }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<CommentVector> m_current;
    MultipartBoundary m_boundary;
    std::shared_ptr<ServiceClient> m_service;
};

} // namespace varnhold
