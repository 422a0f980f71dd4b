#pragma once
// The live service's side of both start sequences, played in process by an agent: the
// edit-stream page, a confirmation form with a CSRF token, an answer naming the next
// program lv1000, lv1001, ... with its watch configuration (percent-encoded, holding a
// broadcast token), the configure and start answers and the watch page with a broadcast
// id. It records every operation with the clock's time, and fails as a test asks.
//
// Threads: any (one sequence at a time calls it).

#include <varnhold/HostInterface.h>
#include <varnhold/MultipartBoundary.h>

#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

namespace varnhold {
class Clock;
}

namespace varnhold::testkit {

class LocalLiveService final : public CommentServerAgent {
public:
    struct Call {
        QString operation; // the agent operation's name
        QString title; // form posts of a configuration: the title sent
        QString argument; // program number, URL or broadcast id; the form action for requestStream
        QString token; // the token sent, if any
        double seconds = 0; // clock time
    };
    struct Failures {
        int answersWithoutToken = 0; // the first N confirmation answers name no program and no token
        int watchPagesWithoutBroadcastId = 0;
        bool configureFalse = false;
        bool startFalse = false;
        bool startForNewFalse = false;
    };

    LocalLiveService(std::shared_ptr<Clock> clock, QString domain);

    void setFailures(Failures failures);
    void setVector(std::shared_ptr<CommentVector> vector);
    // Called inside every operation, after it is recorded and before it answers.
    void setHook(std::function<void(const Call &)> hook);
    std::vector<Call> calls() const;
    // The operations' names, in order.
    QStringList operations() const;
    QStringList titles() const;

    std::vector<std::shared_ptr<CommentVector>> vectors() const override;
    std::optional<QString> editstream() override;
    std::optional<QString> editstream(const QString &body, bool urlencoded) override;
    std::optional<QString> requestStream(const QString &body, const QString &action,
                                         const std::optional<QString> &token, bool urlencoded) override;
    bool configureStream(const QString &lv, const QString &token) override;
    bool startStream(const QString &lv, const QString &token) override;
    std::optional<QString> getLivePage(const QString &url) override;
    bool startStremForNew(const QString &broadcastId, const QString &token) override;

    void resetBoundaryWithLength(int length) override { m_boundary.reset(length); }
    QString makeFormData(const QString &name, const std::optional<QString> &value) const override
    {
        return m_boundary.part(name, value);
    }
    QString boundary() const override { return m_boundary.boundary(); }
    QString boundaryCloser() const override { return MultipartBoundary::closer(); }

    static constexpr const char *kBroadcastToken = "bt-4f2a";
    static constexpr const char *kCsrfToken = "csrf-77c1";
    static constexpr const char *kBroadcastId = "12345";

private:
    void record(Call call);

    const std::shared_ptr<Clock> m_clock;
    const QString m_domain;
    mutable std::mutex m_mutex;
    Failures m_failures;
    std::shared_ptr<CommentVector> m_vector;
    std::function<void(const Call &)> m_hook;
    std::vector<Call> m_calls;
    int m_confirmations = 0;
    int m_watchPages = 0;
    int m_programs = 0;
    MultipartBoundary m_boundary;
};

} // namespace varnhold::testkit
