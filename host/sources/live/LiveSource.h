#pragma once
// A program on the live service as the main window's source of comments: a LiveConnection
// whose events go to the window's sink, whose state (on air, viewers, comments, the end an
// extension moved) the window's status area shows, and whose status and statistics go to
// the session's transcript as under `varnhold connect`. Its posts go to the service
// (LivePosts), with their `posted` events in the transcript.
//
// Threads: start(), stop() and the getters on the main thread; the sink is called from the
// connection's thread.

#include "LiveConnection.h"
#include "ViewerEventSource.h"

#include <QStringList>

#include <memory>
#include <mutex>

namespace varnhold {

class Clock;
class Transcript;

namespace live {

class LiveSource final : public ViewerEventSource {
public:
    LiveSource(LiveOptions options, std::shared_ptr<Transcript> transcript, std::shared_ptr<Clock> clock);
    ~LiveSource() override;

    // False when the program is no program number or watch page URL; a connection that
    // fails later says so in connectionStatus().
    bool start(Sink sink, QString *error) override;
    void stop() override;
    // "lv123"
    QString description() const override;
    // On air with the viewers and comments, reconnecting with the attempt, ended with the
    // reason it was lost.
    std::optional<ConnectionStatus> connectionStatus() const override;
    QDateTime programEnd() const override;
    // What the connection and its posts said since the last call (a refused post, ...).
    QStringList takeNotices() override;
    LiveConnection *connection() const { return m_connection.get(); }

private:
    void notice(const QString &line);

    LiveOptions m_options;
    std::shared_ptr<Transcript> m_transcript;
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<LiveConnection> m_connection;
    std::shared_ptr<class LivePosts> m_posts;
    QStringList m_notices;
    mutable std::mutex m_mutex;
    LiveStatus m_status;
    std::optional<Statistics> m_statistics;
    QDateTime m_end;
};

} // namespace live
} // namespace varnhold
