/*
 * Plays the live service inside the test process: it answers the requests of a start with prepared
 * pages and logs each of them with the clock's time. A form post returns a confirmation form with
 * a CSRF token, and requestStream answers that with a program link and an encoded broadcast token.
 * The classic start goes on to configureStream and startStream, the new one to getLivePage and
 * startStremForNew. The configured failures hold back a number of answers or refuse a step. One
 * mutex guards the settings, the log and the counters.
 */
#include "LocalLiveService.h"

#include "FormBody.h"

#include <varnhold/time/Clock.h>

#include <QFile>
#include <QUrl>

namespace varnhold::testkit {
namespace {

QString editStreamPage()
{
    QFile file(QStringLiteral(VARNHOLD_RESERVATION_FIXTURES "/editstream.html"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A missing title and one without a value both give an empty string, which titles() leaves out.
QString titleOf(const QList<FormField> &fields)
{
    for (const FormField &field : fields) {
        if (field.name == QLatin1String("title"))
            return field.value.value_or(QString());
    }
    return QString();
}

} // namespace

LocalLiveService::LocalLiveService(std::shared_ptr<Clock> clock, QString domain)
    : m_clock(std::move(clock))
    , m_domain(std::move(domain))
{
}

// The counters of earlier answers keep running. After two confirmations, a limit of 3 answers
// without token holds back only one more.
void LocalLiveService::setFailures(Failures failures)
{
    std::lock_guard lock(m_mutex);
    m_failures = failures;
}

void LocalLiveService::setVector(std::shared_ptr<CommentVector> vector)
{
    std::lock_guard lock(m_mutex);
    m_vector = std::move(vector);
}

void LocalLiveService::setHook(std::function<void(const Call &)> hook)
{
    std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
}

// Hands out a copy, so operations() and titles() can walk through it without holding the mutex.
std::vector<LocalLiveService::Call> LocalLiveService::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

QStringList LocalLiveService::operations() const
{
    QStringList names;
    for (const Call &call : calls())
        names.append(call.operation);
    return names;
}

QStringList LocalLiveService::titles() const
{
    QStringList titles;
    for (const Call &call : calls()) {
        if (!call.title.isEmpty())
            titles.append(call.title);
    }
    return titles;
}

// The time is set here, over the 0 that callers pass. The hook is copied under the lock but called
// after its release, because it may call back into this object and std::mutex is not recursive.
// For the same reason the request methods record first and lock afterwards; a hook that changes
// the failures therefore still affects the call it was told about.
void LocalLiveService::record(Call call)
{
    call.seconds = m_clock->nowSeconds();
    std::function<void(const Call &)> hook;
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(call);
        hook = m_hook;
    }
    if (hook)
        hook(call);
}

std::vector<std::shared_ptr<CommentVector>> LocalLiveService::vectors() const
{
    std::lock_guard lock(m_mutex);
    if (!m_vector)
        return {};
    return { m_vector };
}

std::optional<QString> LocalLiveService::editstream()
{
    record({ QStringLiteral("editstream"), {}, {}, {}, 0 });
    return editStreamPage();
}

std::optional<QString> LocalLiveService::editstream(const QString &body, bool urlencoded)
{
    // A multipart body can be taken apart only with the boundary it was written with, so the
    // sender has to use the name held by m_boundary.
    const QList<FormField> fields = urlencoded ? urlEncodedFields(body) : multipartFields(body, m_boundary.name());
    record({ QStringLiteral("post editstream"), titleOf(fields), {}, {}, 0 });
    // Each input stands on its own line and the submit button comes last, which suits a reader
    // that takes one field per line and drops the final one.
    return QStringLiteral("<html><body>\r\n<form action=\"https://live.%1/editstream\" method=\"post\">\r\n"
                          "<input type=\"hidden\" name=\"csrfToken\" value=\"%2\">\r\n"
                          "<input type=\"hidden\" name=\"confirm\" value=\"ok\">\r\n"
                          "<input type=\"submit\" name=\"kiyaku\" value=\"同意する\">\r\n"
                          "</form>\r\n</body></html>")
        .arg(m_domain, QLatin1String(kCsrfToken));
}

std::optional<QString> LocalLiveService::requestStream(const QString &, const QString &action,
                                                       const std::optional<QString> &token, bool)
{
    record({ QStringLiteral("requestStream"), {}, action, token.value_or(QString()), 0 });
    std::lock_guard lock(m_mutex);
    // With a limit of 2, the first two calls see counts 0 and 1 and get the waiting text; the
    // third gets a program. Held-back answers use up no program number, so the first program is
    // lv1000.
    if (m_confirmations++ < m_failures.answersWithoutToken)
        return QStringLiteral("<p>しばらくお待ちください</p>");
    const QString program = QStringLiteral("lv%1").arg(1000 + m_programs++);
    const QString conf = QString::fromLatin1(QUrl::toPercentEncoding(
        QStringLiteral("{\"token\":\"<broadcast_token>%1</broadcast_token>\"}").arg(QLatin1String(kBroadcastToken))));
    // The values go in through one arg call, which replaces the markers in a single pass. A
    // further arg call on the result could take escapes in the configuration, such as %22, for
    // markers.
    return QStringLiteral("<a href=\"http://live.%1/watch/%2\">番組へ</a>\n"
                          "<script>Nicolive_JS_Conf.Watch = {%3};</script>")
        .arg(m_domain, program, conf);
}

bool LocalLiveService::configureStream(const QString &lv, const QString &token)
{
    record({ QStringLiteral("configureStream"), {}, lv, token, 0 });
    std::lock_guard lock(m_mutex);
    // The refusal comes after the recording, so a refused call still shows up in the log.
    return !m_failures.configureFalse;
}

bool LocalLiveService::startStream(const QString &lv, const QString &token)
{
    record({ QStringLiteral("startStream"), {}, lv, token, 0 });
    std::lock_guard lock(m_mutex);
    return !m_failures.startFalse;
}

std::optional<QString> LocalLiveService::getLivePage(const QString &url)
{
    record({ QStringLiteral("getLivePage"), {}, url, {}, 0 });
    std::lock_guard lock(m_mutex);
    // Counts page fetches over the life of the object, not per program: a second program does not
    // start with a fresh wait.
    if (m_watchPages++ < m_failures.watchPagesWithoutBroadcastId)
        return QStringLiteral("<p>準備中</p>");
    return QStringLiteral("<script>var program = {\n  broadcastId: \"%1\",\n};</script>")
        .arg(QLatin1String(kBroadcastId));
}

bool LocalLiveService::startStremForNew(const QString &broadcastId, const QString &token)
{
    record({ QStringLiteral("startStremForNew"), {}, broadcastId, token, 0 });
    std::lock_guard lock(m_mutex);
    return !m_failures.startForNewFalse;
}

} // namespace varnhold::testkit
