#pragma once
// The viewer's objects as the plug-ins see them.
//
// Ownership: the viewer creates every object and hands it out as std::shared_ptr; a
// plug-in may keep one as long as it likes (a timer that posts later keeps its
// connection). Comments, users and program status are immutable values apart from the
// shown text of a comment and the program's times (the service may extend a program).
// Threads: comments are delivered on the viewer's comment thread. A connection's posting
// operations may be called from any thread (plug-in queues and run-loop timers post too).
//
// Names here and the settings keys, selectors and layout object names of the plug-ins keep
// their spelling, misspellings included (posOwnertVIPComment, startStremForNew,
// CreateAudoiDeviceDict, the key texts of PrefKeyOnlyHaveHande and the like): stored
// settings files, configuration sets, play scripts, transcripts and the peers read them.

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace varnhold {

class RunLoop;

// Program status ("player status") of the program a connection belongs to.
class NicoLivePlayerstatus {
public:
    struct Data {
        QDateTime startTime;
        QDateTime endTime;
        QString programTitle;
        QImage thumbnail;
    };
    explicit NicoLivePlayerstatus(Data data)
        : m_data(std::move(data))
    {
    }
    virtual ~NicoLivePlayerstatus() = default;

    QDateTime startTime() const
    {
        std::lock_guard lock(m_mutex);
        return m_data.startTime;
    }
    QDateTime endTime() const
    {
        std::lock_guard lock(m_mutex);
        return m_data.endTime;
    }
    QString programTitle() const { return m_data.programTitle; }
    QImage thumbnail() const { return m_data.thumbnail; }

    // The viewer's: the service moved the program's times (an extension moves the end).
    // The plug-ins then hear of it through programStatusChanged; readers on any thread
    // see either the old times or the new ones.
    void setTimes(const QDateTime &startTime, const QDateTime &endTime)
    {
        std::lock_guard lock(m_mutex);
        m_data.startTime = startTime;
        m_data.endTime = endTime;
    }

private:
    Data m_data;
    mutable std::mutex m_mutex;
};

// Bits of NicoLiveUser::acquaintance().
enum AcquaintanceBits : unsigned {
    AcquaintanceHandleNameKnown = 1,
    AcquaintanceNewcomer4 = 4,
    AcquaintanceNewcomer8 = 8,
};

class NicoLiveUser {
public:
    struct Data {
        std::optional<QString> handlename;
        std::optional<QString> nickname;
        QImage thumbnail;
        qint64 firstComment = 0; // number of the user's first comment in the program
        quint64 acquaintance = 0;
        // The service's id of the viewer (digits, or an opaque text for anonymous
        // comments); nullopt when the source does not give one.
        std::optional<QString> userId;
    };
    explicit NicoLiveUser(Data data)
        : m_data(std::move(data))
    {
    }
    virtual ~NicoLiveUser() = default;

    std::optional<QString> handlename() const { return m_data.handlename; }
    std::optional<QString> nickname() const { return m_data.nickname; }
    QImage thumbnail() const { return m_data.thumbnail; }
    qint64 firstComment() const { return m_data.firstComment; }
    quint64 acquaintance() const { return m_data.acquaintance; }
    std::optional<QString> userId() const { return m_data.userId; }

private:
    Data m_data;
};

// Comment classes carried by NicoLiveComment::premium().
enum CommentClass : int {
    PremiumCruise = 2,
    PremiumBroadcaster = 3,
    PremiumOfficial = 6,
    PremiumVIP = 7,
};

class NicoLiveComment {
public:
    struct Data {
        QString comment;
        quint64 no = 1;
        QDateTime rawDate;
        qint64 premium = 0;
        bool anonymous = false;
        bool firstComment = false; // its user's first comment in the program
        bool NG = false;
        bool owner = false; // posted by the broadcaster
        std::optional<QString> digest; // nullopt for plain text
        std::optional<QString> attributedComment; // nullopt for plain text
    };
    NicoLiveComment(Data data, std::shared_ptr<NicoLiveUser> user, std::shared_ptr<NicoLivePlayerstatus> status)
        : m_data(std::move(data))
        , m_user(std::move(user))
        , m_status(std::move(status))
    {
    }
    virtual ~NicoLiveComment() = default;

    QString comment() const { return m_data.comment; }
    quint64 no() const { return m_data.no; }
    QDateTime rawDate() const { return m_data.rawDate; }
    qint64 premium() const { return m_data.premium; }
    bool anonymous() const { return m_data.anonymous; }
    bool firstComment() const { return m_data.firstComment; }
    bool NG() const { return m_data.NG; }
    bool owner() const { return m_data.owner; }
    const std::optional<QString> &digest() const { return m_data.digest; }
    const std::optional<QString> &attributedComment() const { return m_data.attributedComment; }
    const std::shared_ptr<NicoLiveUser> &user() const { return m_user; }
    const std::shared_ptr<NicoLivePlayerstatus> &status() const { return m_status; }

    // Shows `text` in place of the comment. Called on the comment thread.
    virtual void modifyCommentTo(const QString &text) = 0;
    // The text shown in place of the comment so far: the latest modifyCommentTo of any
    // plug-in for this comment (every plug-in has a view of its own, and the views share
    // it), or nullopt while none replaced it. Plug-ins called later see the earlier ones'.
    virtual std::optional<QString> shownText() const { return std::nullopt; }

private:
    Data m_data;
    std::shared_ptr<NicoLiveUser> m_user;
    std::shared_ptr<NicoLivePlayerstatus> m_status;
};

// A connection to a program's comment server ("vector"). Posts are fire-and-forget.
class CommentVector {
public:
    virtual ~CommentVector() = default;
    // Posts as the broadcaster; name and commands may be absent.
    virtual void postOwnerComment(const QString &text, const std::optional<QString> &name,
                                  const std::optional<QString> &commands)
        = 0;
    // Posts as the broadcaster under a VIP name in a lower-case colour.
    virtual void posOwnertVIPComment(const QString &text, const QString &name, const QString &color) = 0;
};

// The viewer's comment server agent.
class CommentServerAgent {
public:
    virtual ~CommentServerAgent() = default;
    // Element 0 is the current connection.
    virtual std::vector<std::shared_ptr<CommentVector>> vectors() const = 0;

    // The live service over HTTP. Every fetch waits for its answer, so call them off the
    // main thread where a wait matters; each yields nothing (false) when the request fails
    // or there is no service. The defaults are an agent without a service.
    virtual std::optional<QString> editstream() { return std::nullopt; }
    virtual std::optional<QString> editstream(const QString &body, bool urlencoded)
    {
        (void)body;
        (void)urlencoded;
        return std::nullopt;
    }
    // POST to `action` (the edit-stream form when empty) with an optional CSRF token.
    virtual std::optional<QString> requestStream(const QString &body, const QString &action,
                                                 const std::optional<QString> &token, bool urlencoded)
    {
        (void)body, (void)action, (void)token, (void)urlencoded;
        return std::nullopt;
    }
    virtual bool configureStream(const QString &lv, const QString &token)
    {
        (void)lv, (void)token;
        return false;
    }
    virtual bool startStream(const QString &lv, const QString &token)
    {
        (void)lv, (void)token;
        return false;
    }
    virtual std::optional<QString> getLivePage(const QString &url)
    {
        (void)url;
        return std::nullopt;
    }
    virtual bool startStremForNew(const QString &broadcastId, const QString &token)
    {
        (void)broadcastId, (void)token;
        return false;
    }

    // Multipart form data: a body is built from parts, then the boundary and its closer,
    // and posted with the boundary current when it was built.
    virtual void resetBoundaryWithLength(int length) = 0;
    virtual QString makeFormData(const QString &name, const std::optional<QString> &value) const = 0;
    virtual QString boundary() const = 0;
    virtual QString boundaryCloser() const = 0;

    // False when the viewer was given no live service at all, so that every fetch above
    // yields nothing without asking anyone: a caller can say so at once instead of retrying.
    // An agent that overrides the fetches has one, by default.
    virtual bool hasService() const { return true; }
};

// The application object (NSApp as the plug-ins use it).
// Thread-safety: every operation may be called from any thread.
class Application {
public:
    virtual ~Application() = default;
    virtual std::shared_ptr<RunLoop> runloop() const = 0;
    virtual void storeValue(const QVariant &value, const QString &key) = 0;
    virtual QVariant restoreValueForKey(const QString &key) const = 0;
    virtual void removeValueForKey(const QString &key) = 0;
    // Moves the viewer to the program numbered `program` ("lv" and digits): the current
    // connection ends and a connection to that program starts. Returns at once; the
    // viewer does the moving on its main thread.
    virtual void connectToProgram(const QString &program) = 0;
};

} // namespace varnhold
