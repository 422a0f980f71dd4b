/*
 * Carries out the conversation with the live service that creates and starts a program, in a
 * classic and a new variant. Both post the configuration's form, send back the confirmation form
 * found in the answer, and take the streaming page's address from the reply; retry() repeats this
 * round until it yields what the start needs. The classic start then configures and starts the
 * program with a broadcast token, while the new one polls the watch page for a broadcast id first.
 * Values are picked out of the pages with bounded regular expressions, and each way out is a
 * SequenceOutcome that the caller reports.
 */
#include "StartSequence.h"

#include "EditStreamPage.h"
#include "FormBody.h"

#include <varnhold/HostInterface.h>
#include <varnhold/foundation/OnigPattern.h>
#include <varnhold/time/Clock.h>

#include <algorithm>

namespace varnhold {
namespace {

// A wait is cut into slices this long, so that a cancel ends it soon.
constexpr double kWaitSlice = 0.5;

// "(?m)": "." matches line breaks too, the case still counts.
const OnigPattern &editStreamNewRegex()
{
    // Group 1 is the form up to the first closing tag, which the confirmation body is built from;
    // group 2 is its action address.
    static const OnigPattern pattern(QStringLiteral(R"re((?m)(<form action="(.*?editstream)".*?>.*?</form>))re"));
    return pattern;
}

const OnigPattern &csrfTokenRegex()
{
    static const OnigPattern pattern(QStringLiteral(R"re(name="csrfToken" value="(.*)")re"));
    return pattern;
}

// The braces are the page's own, not a repetition.
const OnigPattern &confWatchCaptureRegex()
{
    // The greedy group runs to the last closing brace on the line, so nested braces stay inside:
    // from "Watch = {a: {b: 1}}" it takes "a: {b: 1}".
    static const OnigPattern pattern(QStringLiteral(R"re(Nicolive_JS_Conf.Watch = \{(.*)\})re"));
    return pattern;
}

const OnigPattern &tokenCaptureRegex()
{
    static const OnigPattern pattern(QStringLiteral(R"re(<broadcast_token>(.*)</broadcast_token>)re"));
    return pattern;
}

const OnigPattern &broadcastIdRegex()
{
    // Takes the digits alone: broadcastId: "123", gives 123. The closing comma has to be there for
    // a match.
    static const OnigPattern pattern(QStringLiteral(R"re(broadcastId: "(\d+)",)re"));
    return pattern;
}

// Text from the network is searched within bounds: a page too long, or a search that
// reaches its limits, finds nothing.
std::optional<QStringList> match(const OnigPattern &pattern, const std::optional<QString> &text)
{
    // Missing text, such as a request without an answer, ends like a search without a match, so
    // callers need no check of their own.
    if (!text || text->size() > kMaxEditStreamPageLength)
        return std::nullopt;
    return pattern.firstMatch(*text, kPageSearchLimits);
}

// Index 0 is the whole match and 1 the first parenthesis. No match and a group number past the end
// both give nullopt.
std::optional<QString> group(const OnigPattern &pattern, const std::optional<QString> &text, int index = 1)
{
    const auto groups = match(pattern, text);
    if (!groups || index >= groups->size())
        return std::nullopt;
    return groups->at(index);
}

SequenceOutcome failed(SequenceFailure failure)
{
    return { SequenceOutcome::Failed, failure, {}, {} };
}

SequenceOutcome cancelledOutcome()
{
    return { SequenceOutcome::Cancelled, SequenceFailure::None, {}, {} };
}

} // namespace

QString nextProgramAnnouncement(const QString &program)
{
    return QStringLiteral("次枠は %1 です").arg(program);
}

// The outer parentheses make group 1 the whole address, from "http" to the last digit after "lv",
// which is what streamingPageUrl() returns.
QString streamingPageUrlPattern(const QString &domain)
{
    // The domain goes in as pattern text, its dots unescaped like the one after "live\d?":
    // the setting is the user's own, and the agent fetches pages of the service domain only.
    return QStringLiteral(R"re((http://live\d?.)re") + domain + QStringLiteral(R"re(/watch/lv\d+))re");
}

// Takes what follows the last slash: an address ending in "/watch/lv123" gives "lv123". Text
// without a slash comes back whole.
QString programNumberOf(const QString &url)
{
    return url.section(QLatin1Char('/'), -1);
}

// The line for standard error; the window's text comes from failureKey(). Neither switch has a
// default, so a compiler that checks enum switches can point out a failure added without its text.
// None gives an empty string.
QString failureLine(SequenceFailure failure)
{
    switch (failure) {
    case SequenceFailure::None:
        break;
    case SequenceFailure::NoAgent:
        return QStringLiteral("no connection to the live service");
    case SequenceFailure::NoService:
        return QStringLiteral("the viewer was given no live service, so nothing was fetched or posted; start it "
                              "with the service's address and your login (varnhold: --service URL --cookies FILE)");
    case SequenceFailure::NoBroadcastToken:
        return QStringLiteral("classic start: no broadcast token after %1 attempts").arg(StartSequence::kFormAttempts);
    case SequenceFailure::ConfigureRefused:
        return QStringLiteral("classic start: the service refused to configure the program");
    case SequenceFailure::StartRefused:
        return QStringLiteral("classic start: the service refused to start the program");
    case SequenceFailure::NoProgram:
        return QStringLiteral("new start: no streaming page after %1 attempts").arg(StartSequence::kFormAttempts);
    case SequenceFailure::NoBroadcastId:
        return QStringLiteral("new start: no broadcast id on the watch page after %1 polls")
            .arg(StartSequence::kWatchPagePolls);
    case SequenceFailure::StartForNewRefused:
        return QStringLiteral("new start: the service refused to start the program");
    }
    return QString();
}

QString failureKey(SequenceFailure failure)
{
    switch (failure) {
    case SequenceFailure::None:
        break;
    case SequenceFailure::NoAgent:
        return QStringLiteral("FailureNoAgent");
    case SequenceFailure::NoService:
        return QStringLiteral("FailureNoService");
    case SequenceFailure::NoBroadcastToken:
        return QStringLiteral("FailureNoBroadcastToken");
    case SequenceFailure::ConfigureRefused:
        return QStringLiteral("FailureConfigureRefused");
    // Both refusals share one text in the window; failureLine() tells the classic start from the
    // new one.
    case SequenceFailure::StartRefused:
    case SequenceFailure::StartForNewRefused:
        return QStringLiteral("FailureStartRefused");
    case SequenceFailure::NoProgram:
        return QStringLiteral("FailureNoProgram");
    case SequenceFailure::NoBroadcastId:
        return QStringLiteral("FailureNoBroadcastId");
    }
    return QString();
}

StartSequence::StartSequence(std::shared_ptr<CommentServerAgent> agent, std::shared_ptr<Clock> clock,
                             QString serviceDomain, Bodies bodies)
    : m_agent(std::move(agent))
    , m_clock(std::move(clock))
    , m_streamingPagePattern(streamingPageUrlPattern(serviceDomain))
    , m_bodies(std::move(bodies))
{
}

// Returns false when cancelled. wait(1.25) sleeps 0.5, 0.5 and 0.25 seconds and looks at the
// cancel flag before each slice. Zero or less sleeps not at all and just reports the flag.
bool StartSequence::wait(double seconds)
{
    while (seconds > 0) {
        if (cancelled())
            return false;
        const double slice = std::min(seconds, kWaitSlice);
        m_clock->sleep(slice);
        seconds -= slice;
    }
    // Catches a cancel that came during the last slice.
    return !cancelled();
}

void StartSequence::progress(SequenceProgress::Step step, int attempt, int attempts)
{
    if (onProgress)
        onProgress({ step, attempt, attempts });
}

void StartSequence::announce(const QString &program)
{
    const auto vectors = m_agent->vectors();
    // With no vector, or a null first one, the announcement is left out and the start goes on.
    if (!vectors.empty() && vectors.front())
        vectors.front()->postOwnerComment(nextProgramAnnouncement(program), QStringLiteral("Varnhold"), std::nullopt);
}

std::optional<QString> StartSequence::streamingPageUrl(const std::optional<QString> &answer) const
{
    // Compiled per sequence: the domain is a setting read when the sequence starts.
    const OnigPattern pattern(m_streamingPagePattern);
    return group(pattern, answer);
}

// Makes up to `attempts` tries with a pause between them: 3 attempts mean at most 2 pauses.
// `attempts` must be at least 1, since with 0 the count never equals it and only success or a
// cancel would end the loop. Done says that the try succeeded, even if a cancel came in meanwhile,
// so callers look at the flag again before they go on.
StartSequence::Retry StartSequence::retry(SequenceProgress::Step step, int attempts, double pause,
                                          const std::function<bool()> &attempt)
{
    for (int n = 1;; ++n) {
        if (cancelled())
            return Retry::Cancelled;
        progress(step, n, attempts);
        if (attempt())
            return Retry::Done;
        // Tested before the wait, so that the last failed try is reported without a further pause.
        if (n == attempts)
            return Retry::UsedUp;
        if (!wait(pause))
            return Retry::Cancelled;
    }
}

SequenceOutcome StartSequence::runClassic(const QVariantMap &configuration, qint64 count)
{
    if (!m_agent)
        return failed(SequenceFailure::NoAgent);
    if (!m_agent->hasService())
        return failed(SequenceFailure::NoService);
    QString token;
    QString url;
    // Each try repeats the whole exchange and overwrites token and url, so after Done both come
    // from the same reply.
    const Retry posted = retry(SequenceProgress::PostingForm, kFormAttempts, kClassicRetryWait, [&] {
        m_agent->editstream();
        const std::optional<QString> answer = m_agent->editstream(m_bodies.urlEncoded(configuration, count), true);
        // Without a form in the answer the request still goes out with a body built from an empty
        // string; the try is judged by token and url alone.
        const QString form = group(editStreamNewRegex(), answer).value_or(QString());
        const std::optional<QString> confirmed
            = m_agent->requestStream(m_bodies.confirmation(form, true), QString(), std::nullopt, true);
        url = streamingPageUrl(confirmed).value_or(QString());
        const std::optional<QString> watch = group(confWatchCaptureRegex(), confirmed);
        // The token's tags are looked for after percent-decoding. A missing block or a failed
        // decoding leaves the token empty, and the try counts as failed.
        const std::optional<QString> decoded = watch ? percentDecoded(*watch) : std::nullopt;
        token = group(tokenCaptureRegex(), decoded).value_or(QString());
        // A token without a program to use it on is no better than none.
        return !token.isEmpty() && !url.isEmpty();
    });
    if (posted == Retry::UsedUp)
        return failed(SequenceFailure::NoBroadcastToken);
    // A cancel during the successful try shows up here, before anything is announced or started.
    // It is the last check: from here on the classic start runs to its end.
    if (posted == Retry::Cancelled || cancelled())
        return cancelledOutcome();
    const QString program = programNumberOf(url);
    // The first program, count 0, has no audience to call over. Later ones are announced before
    // the service has agreed to configure and start them.
    if (count != 0)
        announce(program);
    // Configuring comes before starting, with the same program and token; a refusal here means
    // that no start is asked for.
    if (!m_agent->configureStream(program, token))
        return failed(SequenceFailure::ConfigureRefused);
    if (!m_agent->startStream(program, token))
        return failed(SequenceFailure::StartRefused);
    return { SequenceOutcome::HandedOver, SequenceFailure::None, program, url };
}

SequenceOutcome StartSequence::runNew(const QVariantMap &configuration, qint64 count)
{
    if (!m_agent)
        return failed(SequenceFailure::NoAgent);
    if (!m_agent->hasService())
        return failed(SequenceFailure::NoService);
    QString csrfToken;
    QString url;
    const Retry posted = retry(SequenceProgress::PostingForm, kFormAttempts, kNewRetryPause, [&] {
        const std::optional<QString> answer = m_agent->editstream(m_bodies.multipart(configuration, count), false);
        // One search gives both the form and its action, so the confirmation goes to the address
        // that belongs to the form sent back.
        const auto groups = match(editStreamNewRegex(), answer);
        const QString form = groups && groups->size() > 1 ? groups->at(1) : QString();
        const QString action = groups && groups->size() > 2 ? groups->at(2) : QString();
        const std::optional<QString> token = group(csrfTokenRegex(), form);
        const std::optional<QString> confirmed
            = m_agent->requestStream(m_bodies.confirmation(form, false), action, token, false);
        url = streamingPageUrl(confirmed).value_or(QString());
        // The token of the last attempt is the one the program was made with.
        csrfToken = token.value_or(QString());
        return !url.isEmpty();
    });
    if (posted == Retry::UsedUp)
        return failed(SequenceFailure::NoProgram);
    // A cancel during the successful try needs no test here: the next retry() checks the flag
    // before its first poll.
    if (posted == Retry::Cancelled)
        return cancelledOutcome();
    QString broadcastId;
    // The address is known before the page carries the id, so a missing page or one without an id
    // counts as a poll to repeat.
    const Retry polled = retry(SequenceProgress::WaitingForWatchPage, kWatchPagePolls, kWatchPagePollWait, [&] {
        broadcastId = group(broadcastIdRegex(), m_agent->getLivePage(url)).value_or(QString());
        return !broadcastId.isEmpty();
    });
    if (polled == Retry::UsedUp)
        return failed(SequenceFailure::NoBroadcastId);
    // Last chance to cancel; once the start is asked for, its answer decides the outcome.
    if (polled == Retry::Cancelled || cancelled())
        return cancelledOutcome();
    // Needs values from both stages: the id from the watch page and the token kept from the form
    // that made the program.
    if (!m_agent->startStremForNew(broadcastId, csrfToken))
        return failed(SequenceFailure::StartForNewRefused);
    return { SequenceOutcome::HandedOver, SequenceFailure::None, programNumberOf(url), url };
}

} // namespace varnhold
