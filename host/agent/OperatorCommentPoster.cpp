#include "OperatorCommentPoster.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>

namespace varnhold {
namespace {

// The colour words the service takes in a comment's commands, spelled as it spells them.
const QStringList kColorWords = {
    QStringLiteral("white"),     QStringLiteral("red"),           QStringLiteral("pink"),
    QStringLiteral("orange"),    QStringLiteral("yellow"),        QStringLiteral("green"),
    QStringLiteral("cyan"),      QStringLiteral("blue"),          QStringLiteral("purple"),
    QStringLiteral("black"),     QStringLiteral("white2"),        QStringLiteral("niconicowhite"),
    QStringLiteral("red2"),      QStringLiteral("truered"),       QStringLiteral("pink2"),
    QStringLiteral("orange2"),   QStringLiteral("passionorange"), QStringLiteral("yellow2"),
    QStringLiteral("madyellow"), QStringLiteral("green2"),        QStringLiteral("elementalgreen"),
    QStringLiteral("cyan2"),     QStringLiteral("blue2"),         QStringLiteral("marineblue"),
    QStringLiteral("purple2"),   QStringLiteral("nobleviolet"),   QStringLiteral("black2"),
};

QStringList commandWords(const QString &commands)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return commands.toLower().split(space, Qt::SkipEmptyParts);
}

PostOutcome outcomeOf(const ServiceClient::Answer &answer)
{
    PostOutcome outcome;
    if (!answer.failure.isEmpty()) {
        outcome.kind = PostOutcome::Kind::Failed;
        outcome.failure = answer.failure;
        return outcome;
    }
    const QJsonObject meta = QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("meta")).toObject();
    const int serviceStatus = meta.value(QStringLiteral("status")).toInt();
    if (answer.status == 200 && serviceStatus == 200)
        return outcome;
    if (answer.status == 200 && serviceStatus == 0) {
        outcome.kind = PostOutcome::Kind::Failed;
        outcome.failure = QStringLiteral("an answer without the service's status");
        return outcome;
    }
    outcome.kind = PostOutcome::Kind::Refused;
    outcome.status = answer.status == 200 ? serviceStatus : answer.status;
    outcome.errorCode = meta.value(QStringLiteral("errorCode")).toString();
    return outcome;
}

} // namespace

QByteArray operatorCommentBody(const OperatorComment &comment)
{
    const QStringList words = commandWords(comment.commands);
    QJsonObject body { { QStringLiteral("text"), comment.text },
                       { QStringLiteral("isPermanent"), words.contains(QLatin1String("perm")) } };
    if (!comment.name.isEmpty())
        body.insert(QStringLiteral("userName"), comment.name);
    QString color = comment.color;
    if (color.isEmpty()) {
        const auto word
            = std::find_if(words.cbegin(), words.cend(), [](const QString &w) { return kColorWords.contains(w); });
        if (word != words.cend())
            color = *word;
    }
    if (!color.isEmpty())
        body.insert(QStringLiteral("color"), color);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QString PostOutcome::describe() const
{
    switch (kind) {
    case Kind::Posted:
        return QStringLiteral("ok");
    case Kind::Refused:
        return errorCode.isEmpty() ? QString::number(status) : QStringLiteral("%1 %2").arg(status).arg(errorCode);
    case Kind::Failed:
        return failure;
    case Kind::Dropped:
        return QStringLiteral("dropped");
    }
    return {};
}

struct OperatorCommentPoster::State : std::enable_shared_from_this<State> {
    std::shared_ptr<ServiceClient> api;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<Executor> executor;
    Settings settings;
    Listener listener;

    mutable std::mutex mutex;
    std::deque<OperatorComment> queue;
    bool paused = false;
    bool busy = false; // a post is scheduled or on its way
    bool dropping = false; // in a run of drops, said already
    bool stopped = false;
    std::optional<std::int64_t> lastStart;
    std::shared_ptr<ScheduledCall> call;

    // Held while the listener runs; the destructor takes it, so no call comes after it.
    std::mutex listenerMutex;

    QString path() const
    {
        return QStringLiteral("/watch/%1/operator_comment")
            .arg(QString::fromLatin1(QUrl::toPercentEncoding(settings.program)));
    }

    void say(const QString &line)
    {
        if (listener.say)
            listener.say(line);
        else
            std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    }

    void report(const OperatorComment &comment, const PostOutcome &outcome, const QString &line)
    {
        std::lock_guard lock(listenerMutex);
        if (stopped)
            return;
        if (!line.isEmpty())
            say(line);
        if (listener.posted)
            listener.posted(comment, outcome);
    }

    // With `mutex` held: schedules the next post when one may go.
    void schedule()
    {
        if (stopped || paused || busy || queue.empty())
            return;
        busy = true;
        std::int64_t at = clock->nowNanos();
        if (lastStart)
            at = std::max(at, *lastStart + std::int64_t(settings.spacing.count()));
        call = clock->callAt(at, [weak = weak_from_this()] {
            if (const auto state = weak.lock())
                state->executor->post([state] { state->sendNext(); });
        });
    }

    void sendNext()
    {
        OperatorComment comment;
        {
            std::lock_guard lock(mutex);
            call.reset();
            if (stopped || paused || queue.empty()) {
                busy = false;
                return;
            }
            comment = std::move(queue.front());
            queue.pop_front();
            lastStart = clock->nowNanos();
            dropping = false;
        }
        ServiceClient::Request request;
        request.method = "PUT";
        request.pathAndQuery = path();
        request.body = operatorCommentBody(comment);
        request.contentType = "application/json";
        const PostOutcome outcome = outcomeOf(api->exchange(request));
        const QString line = outcome.kind == PostOutcome::Kind::Posted
            ? QString()
            : QStringLiteral("varnhold: PUT %1: %2%3")
                  .arg(path(), outcome.kind == PostOutcome::Kind::Refused ? QStringLiteral("refused, ") : QString(),
                       outcome.describe());
        report(comment, outcome, line);
        std::lock_guard lock(mutex);
        busy = false;
        schedule();
    }
};

OperatorCommentPoster::OperatorCommentPoster(std::shared_ptr<ServiceClient> api, std::shared_ptr<Clock> clock,
                                             Settings settings, Listener listener)
    : m_state(std::make_shared<State>())
{
    m_state->api = std::move(api);
    m_state->executor = clock->makeSerialExecutor(QStringLiteral("varnhold-posts"));
    m_state->clock = std::move(clock);
    m_state->settings = std::move(settings);
    m_state->listener = std::move(listener);
}

OperatorCommentPoster::~OperatorCommentPoster()
{
    std::lock_guard listening(m_state->listenerMutex);
    std::lock_guard lock(m_state->mutex);
    m_state->stopped = true;
    if (m_state->call)
        m_state->call->cancel();
}

void OperatorCommentPoster::post(OperatorComment comment)
{
    std::optional<OperatorComment> dropped;
    bool firstDrop = false;
    {
        std::lock_guard lock(m_state->mutex);
        if (int(m_state->queue.size()) >= m_state->settings.maxWaiting) {
            dropped = std::move(m_state->queue.front());
            m_state->queue.pop_front();
            firstDrop = !std::exchange(m_state->dropping, true);
        }
        m_state->queue.push_back(std::move(comment));
        m_state->schedule();
    }
    if (dropped) {
        PostOutcome outcome;
        outcome.kind = PostOutcome::Kind::Dropped;
        const QString line = firstDrop
            ? QStringLiteral("varnhold: more than %1 broadcaster posts waiting: the oldest are dropped")
                  .arg(m_state->settings.maxWaiting)
            : QString();
        m_state->report(*dropped, outcome, line);
    }
}

void OperatorCommentPoster::setPaused(bool paused)
{
    std::lock_guard lock(m_state->mutex);
    m_state->paused = paused;
    m_state->schedule();
}

int OperatorCommentPoster::waiting() const
{
    std::lock_guard lock(m_state->mutex);
    return int(m_state->queue.size());
}

} // namespace varnhold
