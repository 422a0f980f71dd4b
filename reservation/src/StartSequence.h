#pragma once
// The two ways a configuration becomes a running program on the live service: the classic
// start (URL-encoded forms, a broadcast token in the answer's watch configuration) and the
// new start (multipart forms, a CSRF token from the confirmation form, a broadcast id from
// the program's watch page). A sequence only talks to the agent and reads the answers; the
// bodies come from the window controller's builders, the hand-over is the caller's.
//
// Bounds: at most kFormAttempts rounds of form posts (the classic start waits 3 s between
// them, the new start pauses 2 s so that it does not hammer the service), at most
// kWatchPagePolls fetches of the watch page 1 s apart. Every wait goes through the clock,
// in slices, so that a cancel is seen within one slice.
//
// Threads: a sequence runs on the thread that calls run*(); it blocks that thread while it
// waits for answers and between attempts. The callbacks are called on that thread.

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace varnhold {

class Clock;
class CommentServerAgent;

struct SequenceProgress {
    enum Step { PostingForm, WaitingForWatchPage } step = PostingForm;
    int attempt = 1; // of `attempts`
    int attempts = 1;
};

// Why a sequence ended without a program.
enum class SequenceFailure {
    None,
    NoAgent,
    NoService, // the viewer was given no live service: nothing can be fetched
    NoBroadcastToken, // classic: attempts used up
    ConfigureRefused, // classic: configureStream answered false
    StartRefused, // classic: startStream answered false
    NoProgram, // new: attempts used up without a streaming page
    NoBroadcastId, // new: polls used up
    StartForNewRefused, // new: startStremForNew answered false
};

struct SequenceOutcome {
    enum Kind { HandedOver, Failed, Cancelled } kind = Failed;
    SequenceFailure failure = SequenceFailure::None;
    QString program; // "lv" and digits, when handed over
    QString url; // the streaming page, when handed over
};

class StartSequence {
public:
    static constexpr int kFormAttempts = 5;
    static constexpr double kClassicRetryWait = 3;
    static constexpr double kNewRetryPause = 2;
    static constexpr int kWatchPagePolls = 10;
    static constexpr double kWatchPagePollWait = 1;

    // The window controller's body builders (they also keep or end the series in the user
    // defaults, on every attempt).
    struct Bodies {
        std::function<QString(const QVariantMap &configuration, qint64 count)> urlEncoded;
        std::function<QString(const QVariantMap &configuration, qint64 count)> multipart;
        std::function<QString(const QString &form, bool urlencoded)> confirmation;
    };

    StartSequence(std::shared_ptr<CommentServerAgent> agent, std::shared_ptr<Clock> clock, QString serviceDomain,
                  Bodies bodies);

    std::function<void(const SequenceProgress &)> onProgress;
    // Asked between steps and while waiting; true ends the sequence as cancelled.
    std::function<bool()> isCancelled;

    SequenceOutcome runClassic(const QVariantMap &configuration, qint64 count);
    SequenceOutcome runNew(const QVariantMap &configuration, qint64 count);

private:
    enum class Retry { Done, UsedUp, Cancelled };
    // Runs `attempt` at most `attempts` times, `pause` seconds apart, until it succeeds.
    Retry retry(SequenceProgress::Step step, int attempts, double pause, const std::function<bool()> &attempt);
    bool cancelled() const { return isCancelled && isCancelled(); }
    // False when cancelled meanwhile.
    bool wait(double seconds);
    void progress(SequenceProgress::Step step, int attempt, int attempts);
    void announce(const QString &program);
    std::optional<QString> streamingPageUrl(const std::optional<QString> &answer) const;

    std::shared_ptr<CommentServerAgent> m_agent;
    std::shared_ptr<Clock> m_clock;
    QString m_streamingPagePattern;
    Bodies m_bodies;
};

// The announcement posted in the ending program: "次枠は lvN です".
QString nextProgramAnnouncement(const QString &program);
// The streaming page URL pattern for `domain` (the "ReservationServiceDomain" setting), which
// goes in as pattern text.
QString streamingPageUrlPattern(const QString &domain);
// The last path component of a streaming page URL ("lv12345").
QString programNumberOf(const QString &url);
// What a failure says on standard error (English, without values from the service).
QString failureLine(SequenceFailure failure);
// The strings-table key of a failure's text for the user.
QString failureKey(SequenceFailure failure);

} // namespace varnhold
