/*
 * Follows one live program on a thread of its own and reports it through callbacks. LiveConnection
 * queues calls to a Worker, which lives on that thread and holds the connection's state. The
 * Worker reads the watch page, opens the watch socket named there, gets the view address from the
 * socket and follows the segments that the view announces. Their messages pass through deliver(),
 * which holds them back until the past comments are out. Two flags steer the end: `ending` lets
 * the announced segments finish, `ended` stops everything at once.
 */
#include "LiveConnection.h"

#include "HttpStream.h"
#include "LengthDelimitedReader.h"
#include "LiveAddresses.h"
#include "MessageMapper.h"
#include "WatchPage.h"

#include <varnhold/foundation/JsonText.h>
#include <varnhold/foundation/QueuedCall.h>
#include <varnhold/time/Clock.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <deque>
#include <future>
#include <list>
#include <mutex>

namespace varnhold::live {
namespace {

// QT_LOGGING_RULES="varnhold.live.debug=true": the socket's message types and the streams'
// paths as they come (never a cookie, a token or a comment's text).
Q_LOGGING_CATEGORY(lcLive, "varnhold.live", QtWarningMsg)

constexpr int kRetries = 3; // a 403 or 5xx is asked again after 1, 2, 4 s
constexpr int kSocketReopens = 5; // a closed socket is opened again after 1, 2, 4, 8, 16 s
constexpr int kPageRetries = 3; // a page without a socket is read again 3 times, 2 s apart
constexpr int kPastPages = 50; // packed segments of past comments followed at most
// Segment addresses kept for spotting repeats; beyond this number the oldest is dropped.
constexpr qsizetype kRememberedSegments = 1000;

// Reasons after which socketMessage() gives up. Any other reason, apart from END_PROGRAM, goes
// through the usual reopening.
const QStringList &fatalDisconnects()
{
    static const QStringList reasons
        = { QStringLiteral("TAKEOVER"), QStringLiteral("NO_PERMISSION"), QStringLiteral("TOO_MANY_CONNECTIONS"),
            QStringLiteral("TOO_MANY_WATCHINGS"), QStringLiteral("CROWDED") };
    return reasons;
}

std::int64_t nowNanos()
{
    return QDateTime::currentMSecsSinceEpoch() * 1'000'000;
}

QDateTime fromSeconds(qint64 seconds)
{
    // Zero and negative seconds become a null QDateTime, so an absent time does not turn into
    // 1970.
    return seconds > 0 ? QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC) : QDateTime();
}

bool isComment(const SegmentMessage &message)
{
    return std::holds_alternative<Chat>(message.payload) || std::holds_alternative<OperatorComment>(message.payload);
}

} // namespace

QString LiveStatus::stateName(State state)
{
    switch (state) {
    case Connecting:
        return QStringLiteral("connecting");
    case OnAir:
        return QStringLiteral("onAir");
    case Reconnecting:
        return QStringLiteral("reconnecting");
    case Ended:
        return QStringLiteral("ended");
    }
    return {};
}

// Accepts the bare number, or a URL whose last non-empty path section is one: a path of
// /watch/lv123/ gives lv123, and a query does not matter because it is not part of the path. Other
// text gives an empty string, which start() turns into a failure.
QString programNumberOf(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^lv[0-9]{1,20}$"));
    const QString trimmed = text.trimmed();
    if (number.match(trimmed).hasMatch())
        return trimmed;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return {};
    const QString last = url.path().section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    return number.match(last).hasMatch() ? last : QString();
}

// Everything here runs on one thread, so the members need no lock, but calls can nest: one that
// reaches end() clears the streams and segments, and pointers into them are dead when it returns.
class LiveConnection::Worker {
public:
    // `addresses` is built from `o`, not from the parameter, which has been moved from by then;
    // this relies on `o` being declared first.
    Worker(LiveOptions options, LiveCallbacks callbacks, std::function<void(LivePostTarget)> setTarget)
        : o(std::move(options))
        , cb(std::move(callbacks))
        , setTarget(std::move(setTarget))
        , addresses(o.service, o.serviceDomain)
    {
        keepSeat.setSingleShot(false);
        QObject::connect(&keepSeat, &QTimer::timeout, &context, [this] { send(R"({"type":"keepSeat"})"); });
    }

    // Unlike end(), this reports nothing: no ProgramEnded and no status go out when the connection
    // is stopped from outside.
    ~Worker()
    {
        ended = true;
        closeSocket();
    }

    void start()
    {
        lv = programNumberOf(o.program);
        status({ LiveStatus::Connecting, 0, {}, false });
        if (lv.isEmpty())
            return fail(QStringLiteral("%1 is not a program number (lvNNN) or a watch page URL").arg(o.program));
        // With no history wanted there is nothing to wait for, so live messages are delivered from
        // the first one on; otherwise they collect in `gated` until openGate().
        gateOpen = o.history <= 0;
        fetchPage(0);
    }

    void sendText(const QByteArray &json) { send(json); }

    void resumeReading()
    {
        if (!readingPaused)
            return;
        readingPaused = false;
        qCDebug(lcLive) << "segments: read again";
        for (const auto &segment : segments)
            segment->stream->setPaused(false);
    }

private:
    // --- the watch page -------------------------------------------------------------
    QByteArray cookieHeader(const QUrl &url) const
    {
        QByteArray header;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const bool secure = url.scheme() == QLatin1String("https");
        for (const NetscapeCookie &cookie : o.cookies) {
            // As the agent's HTTP does: the service domain's cookies, or the base host's (the fake's).
            if (!cookieMatches(cookie, o.serviceDomain, url.path(), secure, now)
                && !cookieMatches(cookie, url.host(), url.path(), secure, now))
                continue;
            if (!header.isEmpty())
                header += "; ";
            header += cookie.name.toUtf8() + '=' + cookie.value.toUtf8();
        }
        return header;
    }

    void fetchPage(int attempt)
    {
        QUrl url = o.service;
        // A slash at the end of the service path is dropped first, so /x/ and /x both give
        // /x/watch/lv1.
        url.setPath(o.service.path().chopped(o.service.path().endsWith(QLatin1Char('/')) ? 1 : 0)
                    + QStringLiteral("/watch/") + lv);
        // Shared by both callbacks: one appends to it, the other parses it once the stream is
        // done.
        auto body = std::make_shared<QByteArray>();
        HttpStream::Options options { o.userAgent, cookieHeader(url), std::chrono::milliseconds(0),
                                      o.timing.pageTimeout, o.maxPageBytes };
        page = std::make_unique<HttpStream>(
            network, url, options, [body](QByteArrayView bytes) { body->append(bytes); },
            [this, body, attempt, path = url.path()](const HttpStream::Outcome &outcome) {
                if (outcome.kind != HttpStream::Outcome::Done)
                    return fail(
                        QStringLiteral("the watch page GET %1 could not be read: %2").arg(path, outcome.said()));
                pageRead(*body, attempt);
            });
    }

    // Only a missing socket address leads to another read of the page; a parse error or a login
    // that did not take fails at once. After these checks the order matters: mapper and target
    // exist before the receiver hears of the program, and the socket is opened last because its
    // messages rely on all of them.
    void pageRead(const QByteArray &html, int attempt)
    {
        auto read = readWatchPage(html);
        if (const auto *error = std::get_if<WatchPageError>(&read))
            return fail(error->reason);
        watch = std::get<WatchPage>(read);
        if (o.cookiesGiven && !watch.loggedIn)
            return fail(QStringLiteral("the login cookies were not accepted: the watch page says nobody is logged in "
                                       "(log in to the service again in the browser, then read or export its "
                                       "cookies again)"));
        if (watch.webSocketUrl.isEmpty()) {
            if (attempt < kPageRetries) {
                later(2 * o.timing.second, [this, attempt] { fetchPage(attempt + 1); });
                return;
            }
            if (watch.status == QLatin1String("ENDED"))
                return fail(QStringLiteral("the program %1 has ended").arg(lv));
            if (watch.status == QLatin1String("BEFORE_RELEASE") || watch.status == QLatin1String("RELEASED"))
                return fail(QStringLiteral("the program %1 is not on air yet").arg(lv));
            return fail(QStringLiteral("the watch page of %1 gives no watch socket (status %2)")
                            .arg(lv, watch.status.isEmpty() ? QStringLiteral("unknown") : watch.status));
        }
        socketUrl = QUrl(watch.webSocketUrl);
        if (auto refused = addresses.refusal(socketUrl))
            return fail(*refused);
        const bool owner = watch.loggedIn && watch.broadcaster;
        mapper = std::make_unique<MessageMapper>(
            owner, watch.userId.isEmpty() ? std::nullopt : std::optional<QString>(watch.userId));
        program = { lv, watch.title, fromSeconds(watch.beginTime), fromSeconds(watch.endTime), owner };
        // The base time may still be 0 here; messageServer() publishes the target again once the
        // socket has given one.
        publishTarget();
        if (cb.program)
            cb.program(program);
        ProgramStarted started;
        started.owner = owner;
        started.program.programTitle = watch.title;
        started.program.startTime = program.begin;
        started.program.endTime = program.end;
        // Belongs to the event sent next: end() sends ProgramEnded only when this is set, so the
        // two events come as a pair.
        programStarted = true;
        cb.events(started);
        openSocket(false);
    }

    void publishTarget()
    {
        if (setTarget)
            setTarget({ lv, o.serviceApi, o.cookies, program.owner, vposBaseNanos, watch.loggedIn, watch.nickname });
    }

    // --- the watch socket ----------------------------------------------------------
    void openSocket(bool reconnect)
    {
        closeSocket();
        socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest);
        socket->setMaxAllowedIncomingMessageSize(quint64(o.maxMessageBytes));
        socket->setMaxAllowedIncomingFrameSize(quint64(o.maxMessageBytes));
        // Each handler compares the socket it was made for with the current one, so a signal from
        // a socket already replaced or dropped does nothing.
        QWebSocket *opened = socket;
        QObject::connect(socket, &QWebSocket::connected, &context, [this, opened, reconnect] {
            if (opened != socket)
                return;
            // Sent only once connected, since send() drops text while the socket is not valid.
            send(reconnect ? R"({"type":"startWatching","data":{"reconnect":true}})"
                           : R"({"type":"startWatching","data":{"reconnect":false}})");
        });
        QObject::connect(socket, &QWebSocket::textMessageReceived, &context, [this, opened](const QString &text) {
            if (opened == socket)
                socketMessage(text);
        });
        // Both disconnected and error lead here. The first of them makes socketClosed() clear
        // `socket`, so the second no longer matches and one loss uses up one reopening, not two.
        const auto closed = [this, opened] {
            if (opened == socket)
                socketClosed(opened->closeReason().isEmpty() ? opened->errorString() : opened->closeReason());
        };
        QObject::connect(socket, &QWebSocket::disconnected, &context, closed);
        QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &context, closed);
        QNetworkRequest request(socketUrl);
        request.setRawHeader("User-Agent", o.userAgent);
        socket->open(request);
    }

    void closeSocket()
    {
        keepSeat.stop();
        if (!socket)
            return;
        // Cleared and disconnected before close(), whose disconnected signal would otherwise count
        // as a lost connection. The deletion is deferred because this can run inside one of the
        // socket's own signals.
        QWebSocket *old = std::exchange(socket, nullptr);
        QObject::disconnect(old, nullptr, &context, nullptr);
        old->close();
        old->deleteLater();
    }

    // Text is dropped without a report while no socket is open, for instance between a loss and
    // the reopening; nothing is queued for later.
    void send(const QByteArray &json)
    {
        if (socket && socket->isValid())
            socket->sendTextMessage(QString::fromUtf8(json));
    }

    // The wait doubles with each loss: socketReopens 1 gives 1 << 0 = 1 unit of timing.second, 5
    // gives 16, and the sixth loss in a row fails the connection. A messageServer message breaks
    // the row by setting the counter back to 0. While ending, the socket stays closed, as what is
    // left to read does not come through it.
    void socketClosed(const QString &why)
    {
        closeSocket();
        if (ended || ending)
            return;
        if (++socketReopens > kSocketReopens)
            return fail(QStringLiteral("the watch socket closed and could not be opened again (%1)").arg(why));
        status({ LiveStatus::Reconnecting, socketReopens, {}, false });
        later((1 << (socketReopens - 1)) * o.timing.second, [this] { openSocket(false); });
    }

    // Dispatches on `type`; a type without a branch here is ignored, so new kinds of message do no
    // harm to the connection.
    void socketMessage(const QString &text)
    {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        if (!document.isObject()) {
            say(QStringLiteral("skipped a watch socket message that is not a JSON object"));
            return;
        }
        const QString type = document.object().value(QLatin1String("type")).toString();
        const QJsonObject data = document.object().value(QLatin1String("data")).toObject();
        qCDebug(lcLive) << "socket:" << type.left(40);
        if (type == QLatin1String("seat")) {
            // Kept between 10 and 300 s whatever the service says: 0 becomes 10, an absent value
            // 30. Starting a running timer restarts it with the new interval.
            const int seconds = std::clamp(data.value(QLatin1String("keepIntervalSec")).toInt(30), 10, 300);
            keepSeat.start(std::chrono::seconds(seconds));
        } else if (type == QLatin1String("ping")) {
            send(R"({"type":"pong"})");
            send(R"({"type":"keepSeat"})");
        } else if (type == QLatin1String("messageServer")) {
            messageServer(data);
        } else if (type == QLatin1String("statistics")) {
            statistics({ truncatedInt64(data.value(QLatin1String("viewers")).toDouble()),
                         truncatedInt64(data.value(QLatin1String("comments")).toDouble()) });
        } else if (type == QLatin1String("schedule")) {
            const QDateTime begin
                = QDateTime::fromString(data.value(QLatin1String("begin")).toString(), Qt::ISODateWithMs);
            const QDateTime end = QDateTime::fromString(data.value(QLatin1String("end")).toString(), Qt::ISODateWithMs);
            // Begin and end are taken separately, so a message with just one valid time leaves the
            // other as it was.
            if (begin.isValid())
                program.begin = begin.toUTC();
            if (end.isValid())
                program.end = end.toUTC();
            if (begin.isValid() || end.isValid()) {
                if (cb.program)
                    cb.program(program);
                if (programStarted && !ended)
                    cb.events(ProgramScheduled { program.begin, program.end });
            }
        } else if (type == QLatin1String("reconnect")) {
            const QString token = data.value(QLatin1String("audienceToken")).toString();
            const int wait = std::clamp(data.value(QLatin1String("waitTimeSec")).toInt(0), 0, 60);
            // This is an announced move, not a loss: socketReopens is left alone and the new
            // socket says reconnect true. Closing from this side first keeps the service's own
            // closing from reaching socketClosed() and starting a second reopening.
            closeSocket();
            status({ LiveStatus::Reconnecting, 1, {}, false });
            if (!token.isEmpty()) {
                QUrlQuery query(socketUrl);
                query.removeAllQueryItems(QStringLiteral("audience_token"));
                // Encoded here because QUrlQuery leaves a plus sign as it is, and servers commonly
                // read that as a space.
                query.addQueryItem(QStringLiteral("audience_token"),
                                   QString::fromLatin1(QUrl::toPercentEncoding(token)));
                socketUrl.setQuery(query);
            }
            later(wait * o.timing.second, [this] { openSocket(true); });
        } else if (type == QLatin1String("disconnect")) {
            const QString reason = data.value(QLatin1String("reason")).toString();
            // There are three ways out: a normal end that still reads the last segments, a refusal
            // that fails the connection, and for other reasons the same reopening as after a lost
            // socket.
            if (reason == QLatin1String("END_PROGRAM"))
                return beginEnding(QStringLiteral("the program has ended"));
            if (fatalDisconnects().contains(reason))
                return fail(QStringLiteral("the service ended the connection: %1").arg(reason));
            socketClosed(QStringLiteral("disconnect %1").arg(reason.left(64)));
        } else if (type == QLatin1String("postCommentResult")) {
            const QString text
                = data.value(QLatin1String("chat")).toObject().value(QLatin1String("content")).toString();
            say(QStringLiteral("the service took the comment: %1").arg(text.left(200)));
        } else if (type == QLatin1String("error")) {
            say(QStringLiteral("the watch socket says: %1")
                    .arg(data.value(QLatin1String("message")).toString().left(200)));
        }
    }

    void messageServer(const QJsonObject &data)
    {
        // The service got as far as naming a view, so earlier losses no longer count.
        socketReopens = 0;
        const QUrl url(data.value(QLatin1String("viewUri")).toString());
        if (auto refused = addresses.refusal(url))
            return fail(*refused);
        const QDateTime base
            = QDateTime::fromString(data.value(QLatin1String("vposBaseTime")).toString(), Qt::ISODateWithMs);
        if (base.isValid()) {
            vposBaseNanos = base.toMSecsSinceEpoch() * 1'000'000;
            publishTarget();
        }
        if (viewUri.isEmpty()) {
            viewUri = url;
            // Taken once and kept over reconnects: segmentBytes() uses it as the line between past
            // and live comments.
            connectionStartNanos = nowNanos();
            openView();
        } else {
            // After a reconnect the view simply goes on when its address is unchanged; a new
            // address is opened from `lastAt`.
            if (url != viewUri) {
                viewUri = url;
                openView();
            }
            // onAir() reports only the first answer, so the return from Reconnecting has to be
            // reported here.
            if (viewAnswered)
                status({ LiveStatus::OnAir, 0, {}, false });
        }
    }

    // --- the message server --------------------------------------------------------
    void openView()
    {
        if (ended || ending)
            return;
        // `at` is `now` until a Next entry has come, and from then on the position that entry
        // gave, so a new view takes up where the last one pointed.
        QUrl url = viewUri;
        QUrlQuery query(url);
        query.removeAllQueryItems(QStringLiteral("at"));
        query.addQueryItem(QStringLiteral("at"), lastAt ? QString::number(*lastAt) : QStringLiteral("now"));
        url.setQuery(query);
        qCDebug(lcLive) << "view:" << url.path() << query.queryItemValue(QStringLiteral("at"));
        // A new reader for each view: the old one may hold half a message or be broken, while the
        // new stream begins with a length.
        viewReader.emplace(o.maxMessageBytes);
        viewSawNext = false;
        // There is no bound on size or total time, since the stream is open-ended and the reader
        // bounds each message. The assignment also destroys a view still running, whose finished
        // callback then does not come.
        view = std::make_unique<HttpStream>(
            network, url, HttpStream::Options { o.userAgent, {}, o.timing.silence, std::chrono::milliseconds(0), 0 },
            [this](QByteArrayView bytes) { viewBytes(bytes); },
            [this](const HttpStream::Outcome &outcome) { viewFinished(outcome); });
    }

    void viewBytes(QByteArrayView bytes)
    {
        onAir();
        std::vector<QByteArray> messages;
        const bool ok = viewReader->feed(bytes, messages);
        for (const QByteArray &message : messages) {
            const std::optional<ViewEntry> entry = decodeViewEntry(message);
            if (!entry) {
                say(QStringLiteral("skipped a view entry of the message server that is not well formed"));
                continue;
            }
            viewEntry(*entry);
            // An entry can end the connection or reset the view, through a refused address or an
            // end-of-program message released by openGate(). The rest of the batch then belongs to
            // a view that is gone.
            if (ended || !view)
                return;
        }
        if (!ok) {
            say(QStringLiteral("the message server's view broke off (%1): opened again").arg(viewReader->error()));
            // Passed on as Failed, which viewRetry() sees as retryable, so a broken framing gets
            // the same waits as a network failure.
            viewRetry(HttpStream::Outcome { HttpStream::Outcome::Failed, 0, viewReader->error() });
        }
    }

    void viewEntry(const ViewEntry &entry)
    {
        switch (entry.kind) {
        case ViewEntry::Segment:
        case ViewEntry::Previous:
            return queueSegment(entry.uri, entry.kind == ViewEntry::Previous);
        case ViewEntry::Backward:
            // Only the first Backward entry counts, and only while the gate is closed; one met
            // later, for instance in a reopened view, is ignored.
            if (!gateOpen && !backwardStarted) {
                backwardStarted = true;
                fetchPast(entry.uri, 0, 0);
            }
            return;
        case ViewEntry::Next:
            lastAt = entry.at;
            viewSawNext = true;
            // A Next with no Backward before it means there are no past comments to wait for, so
            // the held messages go out now. If a Backward came first, pastRead() opens the gate
            // instead.
            if (!gateOpen && !backwardStarted)
                openGate();
            return;
        case ViewEntry::Other:
            return;
        }
    }

    void viewFinished(const HttpStream::Outcome &outcome)
    {
        // Moved into a local so that `view` is empty while the outcome is handled: openView() can
        // put a new stream there, and the finished one is destroyed only when this method returns.
        std::unique_ptr<HttpStream> finished = std::move(view);
        if (ended || ending)
            return;
        // The HTTP answer ended properly but inside a message: the framing shows a cut that the
        // status does not.
        if (outcome.kind == HttpStream::Outcome::Done && viewReader->midMessage()) {
            say(QStringLiteral("the message server's view was cut short: opened again"));
            return viewRetry(HttpStream::Outcome { HttpStream::Outcome::Failed, 0, QStringLiteral("cut short") });
        }
        switch (outcome.kind) {
        case HttpStream::Outcome::Done:
            onAir();
            viewAttempt = 0;
            // An answer that ends after a Next entry is continued by another view; one that ends
            // without it means the program is over.
            if (viewSawNext)
                return openView();
            if (!gateOpen && !backwardStarted)
                openGate();
            return beginEnding(QStringLiteral("the program has ended"));
        case HttpStream::Outcome::Silent:
            say(QStringLiteral("the message server's view was silent for %1 s: opened again")
                    .arg(o.timing.silence.count() / 1000.0));
            // Silence does not count as a failed attempt: the view is opened again at once,
            // without a wait.
            return openView();
        default:
            return viewRetry(outcome);
        }
    }

    // Waits 1, 2 and 4 units and gives up on the fourth failure. viewAttempt goes back to 0 only
    // when a view ends with Done, so failures with a silent view between them still add up. A
    // status such as 404 is not retryable and fails at once.
    void viewRetry(const HttpStream::Outcome &outcome)
    {
        view.reset();
        if (!outcome.retryable() || viewAttempt >= kRetries)
            return fail(QStringLiteral("the message server's view could not be read: %1").arg(outcome.said()));
        later((1 << viewAttempt++) * o.timing.second, [this] { openView(); });
    }

    void onAir()
    {
        if (viewAnswered)
            return;
        viewAnswered = true;
        status({ LiveStatus::OnAir, 0, {}, false });
    }

    // Kept apart from Segment so that a retry can copy it out and go on after the stream it came
    // from is gone.
    struct SegmentAddress {
        QUrl url;
        QString uri;
        bool previous = false; // announced as `previous`: comments before the start are past ones
        int attempt = 0;
    };
    // Held by unique_ptr in a list, because the stream's callbacks keep a raw pointer to it and
    // need its address to stay the same. `stream` is declared last and so is destroyed first,
    // before the reader it feeds.
    struct Segment {
        SegmentAddress address;
        std::optional<LengthDelimitedReader> reader;
        std::unique_ptr<HttpStream> stream;
    };

    void queueSegment(const QString &uri, bool previous)
    {
        // A reopened view can announce a segment again; one already taken is skipped, also while
        // it waits for a retry.
        if (uri.isEmpty() || fetched.contains(uri))
            return;
        const QUrl url(uri);
        if (auto refused = addresses.refusal(url))
            return fail(*refused);
        fetched.insert(uri);
        fetchedOrder.push_back(uri);
        // The 1001st address pushes out the oldest, so the memory stays bounded during a long
        // program.
        if (qsizetype(fetchedOrder.size()) > kRememberedSegments) {
            fetched.remove(fetchedOrder.front());
            fetchedOrder.pop_front();
        }
        waiting.push_back({ url, uri, previous, 0 });
        startWaiting();
    }

    // Fills the free slots, up to maxSegmentStreams, in the order of announcement, with retries
    // put at the front. It has to run whenever an address is queued or a slot becomes free, as
    // nothing polls the queue.
    void startWaiting()
    {
        while (!ended && !waiting.empty() && int(segments.size()) < o.maxSegmentStreams) {
            qCDebug(lcLive) << "segment:" << waiting.front().url.path();
            // The segment is in the list before its stream is made, because both callbacks capture
            // the pointer.
            segments.push_back(std::make_unique<Segment>());
            Segment *segment = segments.back().get();
            segment->address = waiting.front();
            waiting.pop_front();
            segment->reader.emplace(o.maxMessageBytes);
            segment->stream = std::make_unique<HttpStream>(
                network, segment->address.url,
                HttpStream::Options { o.userAgent, {}, o.timing.silence, std::chrono::milliseconds(0), 0 },
                [this, segment](QByteArrayView bytes) { segmentBytes(segment, bytes); },
                [this, segment](const HttpStream::Outcome &outcome) { segmentFinished(segment, outcome); });
            // A stream opened while the receiver is behind starts held, like those that
            // pauseIfBacklogged() has already stopped.
            segment->stream->setPaused(readingPaused);
        }
    }

    void segmentBytes(Segment *segment, QByteArrayView bytes)
    {
        std::vector<QByteArray> messages;
        const bool ok = segment->reader->feed(bytes, messages);
        const bool previous = segment->address.previous;
        for (const QByteArray &raw : messages) {
            std::optional<SegmentMessage> message = decodeSegmentMessage(raw);
            if (!message) {
                say(QStringLiteral("skipped a message of the message server that is not well formed"));
                continue;
            }
            // Past only when all three hold: the segment was announced as Previous, the message
            // has a time, and that time lies before the connection began. A message without a time
            // counts as live.
            const bool history = previous && message->atNanos && *message->atNanos < connectionStartNanos;
            deliver(std::move(*message), history);
            // end() has cleared `segments` by then, so `segment` must not be touched again.
            if (ended)
                return;
        }
        pauseIfBacklogged();
        // A framing error is not retried. The messages completed before the break have been
        // delivered, and the address stays in `fetched`, so announcing it again does not bring the
        // segment back.
        if (!ok) {
            say(QStringLiteral("a segment of the message server broke off (%1): the rest of it is skipped")
                    .arg(segment->reader->error()));
            removeSegment(segment);
        }
    }

    void segmentFinished(Segment *segment, const HttpStream::Outcome &outcome)
    {
        if (ended)
            return;
        const bool cutShort = outcome.kind == HttpStream::Outcome::Done && segment->reader->midMessage();
        if (outcome.kind == HttpStream::Outcome::Silent || cutShort) {
            // Its comments may be lost: the view, opened again at the last `at`, announces it
            // again, and the messages already delivered are not delivered twice.
            say(cutShort
                    ? QStringLiteral("a segment of the message server was cut short: the view is opened again")
                    : QStringLiteral("a segment of the message server was silent for %1 s: the view is opened again")
                          .arg(o.timing.silence.count() / 1000.0));
            // Forgotten so that queueSegment() accepts the address when it is announced anew. This
            // has to come before removeSegment(), which destroys the segment and its address.
            fetched.remove(segment->address.uri);
            removeSegment(segment);
            if (!ending) {
                view.reset();
                openView();
            }
            return;
        }
        // Asked again at the end as well: the program is over once its announced segments are read.
        if (outcome.retryable() && segment->address.attempt < kRetries) {
            // Copied, because removeSegment() destroys the original. The wait uses the old attempt
            // number and the copy carries the next: attempt 0 waits 1 unit and goes on as attempt
            // 1.
            SegmentAddress again = segment->address;
            const int wait = 1 << again.attempt++;
            // Counted before removeSegment(), whose maybeFinish() could otherwise see no work left
            // and end the connection while this retry is still due.
            ++retryingSegments;
            removeSegment(segment);
            later(wait * o.timing.second, [this, again] {
                --retryingSegments;
                waiting.push_front(again);
                startWaiting();
            });
            return;
        }
        if (outcome.kind != HttpStream::Outcome::Done)
            say(QStringLiteral("a segment of the message server could not be read (%1): skipped").arg(outcome.said()));
        removeSegment(segment);
    }

    // Every segment that stops before end() leaves through here. The freed slot goes to a waiting
    // segment first, then maybeFinish() looks whether any work is left. The pointer is dangling
    // afterwards, so callers read what they need beforehand.
    void removeSegment(Segment *segment)
    {
        for (auto it = segments.begin(); it != segments.end(); ++it) {
            if (it->get() == segment) {
                // A stream may be destroyed from its own callbacks.
                segments.erase(it);
                break;
            }
        }
        startWaiting();
        maybeFinish();
    }

    // --- past comments -------------------------------------------------------------
    void fetchPast(const QString &uri, int pages, int attempt)
    {
        // Walks back page by page: `pages` counts the pages already followed and `attempt` the
        // tries of this one, starting at 0 for each new page. A page that cannot be read ends the
        // walk but not the connection, and what earlier pages gave is still used.
        const QUrl url(uri);
        if (auto refused = addresses.refusal(url))
            return fail(*refused);
        auto body = std::make_shared<QByteArray>();
        past = std::make_unique<HttpStream>(
            network, url,
            HttpStream::Options { o.userAgent, {}, o.timing.silence, std::chrono::milliseconds(0), o.maxMessageBytes },
            [body](QByteArrayView bytes) { body->append(bytes); },
            [this, body, uri, pages, attempt](const HttpStream::Outcome &outcome) {
                // `past` has to be empty from here on: fetchPast() fills it with the next page,
                // and maybeFinish(), reached through pastRead(), takes a set `past` as work still
                // open.
                std::unique_ptr<HttpStream> finished = std::move(past);
                if (ended)
                    return;
                if (outcome.kind != HttpStream::Outcome::Done) {
                    if (outcome.retryable() && attempt < kRetries) {
                        later((1 << attempt) * o.timing.second,
                              [this, uri, pages, attempt] { fetchPast(uri, pages, attempt + 1); });
                        return;
                    }
                    say(QStringLiteral("the past comments could not be read (%1)").arg(outcome.said()));
                    return pastRead();
                }
                std::optional<PackedSegment> packed = decodePackedSegment(*body);
                if (!packed) {
                    say(QStringLiteral("skipped past comments that are not well formed"));
                    return pastRead();
                }
                // Each page followed is older than the one before it, so it goes in front and the
                // whole stays in time order.
                pastMessages.insert(pastMessages.begin(), std::make_move_iterator(packed->messages.begin()),
                                    std::make_move_iterator(packed->messages.end()));
                const auto comments = std::count_if(pastMessages.begin(), pastMessages.end(), isComment);
                // Goes on until enough comments are held, no further page is named or 50 pages
                // have been read (`pages` 0 to 49). Messages of other kinds do not count towards
                // the history.
                if (comments < o.history && !packed->nextUri.isEmpty() && pages + 1 < kPastPages)
                    return fetchPast(packed->nextUri, pages + 1, 0);
                pastRead();
            });
    }

    void pastRead()
    {
        std::vector<SegmentMessage> messages = std::move(pastMessages);
        const auto comments = std::count_if(messages.begin(), messages.end(), isComment);
        // With 130 comments read and a history of 100, this is 30: the oldest 30 go through the
        // mapper but raise no event. Other messages in the pages are skipped, so an old count or
        // end-of-program state has no effect.
        auto hidden = std::max<qsizetype>(0, qsizetype(comments) - o.history);
        for (SegmentMessage &message : messages) {
            if (!isComment(message) || mapper->repeated(message.id))
                continue;
            std::optional<CommentArrived> comment = mapper->comment(message, true, nowNanos());
            if (hidden > 0) {
                --hidden; // older than the history asked for: the facts learn from it all the same
                continue;
            }
            cb.events(std::move(*comment));
        }
        openGate();
    }

    void openGate()
    {
        // Set before the loop, because deliver() would otherwise put each message back into
        // `gated`.
        gateOpen = true;
        std::vector<std::pair<SegmentMessage, bool>> held = std::move(gated);
        for (auto &[message, history] : held) {
            deliver(std::move(message), history);
            if (ended)
                return;
        }
        pauseIfBacklogged();
        // An end that was announced while the gate was closed can be completed now.
        maybeFinish();
    }

    // The receiver has fallen behind: the comment streams wait for it (resumeReading()). The
    // socket and the view go on, so the seat is kept and new segments are still announced.
    void pauseIfBacklogged()
    {
        // Without a `backlogged` callback nothing is held back. Once set, readingPaused stays
        // until resumeReading(), so a receiver that reports a backlog has to call it after
        // catching up.
        if (readingPaused || !cb.backlogged || !cb.backlogged())
            return;
        readingPaused = true;
        qCDebug(lcLive) << "segments: held while the receiver catches up";
        for (const auto &segment : segments)
            segment->stream->setPaused(true);
    }

    void deliver(SegmentMessage message, bool history)
    {
        // Held before the repeat check, so that check runs after pastRead() has gone through the
        // past comments, and a comment found in both places goes out as the past one.
        if (!gateOpen) {
            gated.emplace_back(std::move(message), history);
            return;
        }
        if (mapper->repeated(message.id))
            return;
        if (isComment(message)) {
            std::optional<CommentArrived> comment = mapper->comment(message, history, nowNanos());
            // The mapper is given past comments even when no history is asked for; only the event
            // is left out.
            if (!history || o.history > 0)
                cb.events(std::move(*comment));
        } else if (const auto *counts = std::get_if<Statistics>(&message.payload)) {
            statistics(*counts);
        } else if (std::holds_alternative<ProgramEndedState>(message.payload)) {
            beginEnding(QStringLiteral("the program has ended"));
        }
    }

    // --- the end ---------------------------------------------------------------------
    // No view is opened again; the segments announced are read to their end (the last comments).
    void beginEnding(const QString &reason)
    {
        // The socket, the view and a segment can each report the end; the first reason stays and
        // later calls do nothing.
        if (ending || ended)
            return;
        ending = true;
        endReason = reason;
        view.reset();
        maybeFinish();
    }

    void maybeFinish()
    {
        // Called wherever work may have run out. Open and queued segments, retries waiting for
        // their timer and a page of past comments each hold the end back.
        if (!ending || ended || !segments.empty() || !waiting.empty() || retryingSegments > 0 || past)
            return;
        // Held messages go out before the end. openGate() calls back here with the gate open, and
        // that call reaches end().
        if (!gateOpen)
            return openGate();
        end(false, endReason);
    }

    void fail(const QString &reason) { end(true, reason); }

    void end(bool failed, const QString &reason)
    {
        if (ended)
            return;
        // Set first, so that a callback or a pending later() finds the connection over, and a
        // second end() returns at once. ProgramEnded goes out only if ProgramStarted did, and the
        // Ended status comes last.
        ended = true;
        closeSocket();
        page.reset();
        view.reset();
        past.reset();
        waiting.clear();
        segments.clear();
        if (programStarted)
            cb.events(ProgramEnded {});
        status({ LiveStatus::Ended, 0, reason, failed });
    }

    // --- reports ---------------------------------------------------------------------
    void status(const LiveStatus &next)
    {
        // statusSent lets the very first report through even if it equals a default LiveStatus.
        if (statusSent && next == lastStatus)
            return;
        statusSent = true;
        lastStatus = next;
        if (cb.status)
            cb.status(next);
    }

    // Fed by both the socket and the segments, so equal counts in a row are reported once.
    void statistics(const Statistics &counts)
    {
        if (lastStatistics == counts)
            return;
        lastStatistics = counts;
        if (cb.statistics)
            cb.statistics(counts);
    }

    void say(const QString &line)
    {
        if (cb.said)
            cb.said(line);
    }

    void later(std::chrono::milliseconds wait, std::function<void()> fn)
    {
        // The timer is tied to `context` and dropped with it when the Worker is destroyed; the
        // flag covers a connection that has ended while its Worker still exists.
        QTimer::singleShot(wait, &context, [this, fn = std::move(fn)] {
            if (!ended)
                fn();
        });
    }

    LiveOptions o;
    LiveCallbacks cb;
    std::function<void(LivePostTarget)> setTarget;
    LiveAddresses addresses;
    // Declared before everything that holds network objects: they go first.
    QObject context;
    QNetworkAccessManager network;
    QTimer keepSeat;

    QString lv;
    WatchPage watch;
    LiveProgram program;
    bool programStarted = false;
    bool ended = false;
    bool ending = false;
    QString endReason;
    LiveStatus lastStatus;
    bool statusSent = false;
    std::optional<Statistics> lastStatistics;
    std::unique_ptr<MessageMapper> mapper;
    // 0 until the socket has given a valid base time.
    std::int64_t vposBaseNanos = 0;
    std::unique_ptr<HttpStream> page;

    // Null while no socket is open; let go only through closeSocket().
    QWebSocket *socket = nullptr;
    QUrl socketUrl;
    int socketReopens = 0;

    QUrl viewUri;
    std::unique_ptr<HttpStream> view;
    std::optional<LengthDelimitedReader> viewReader;
    // Position from the latest Next entry; empty before the first.
    std::optional<qint64> lastAt;
    bool viewSawNext = false;
    bool viewAnswered = false;
    int viewAttempt = 0;
    std::int64_t connectionStartNanos = 0;

    std::list<std::unique_ptr<Segment>> segments;
    bool readingPaused = false;
    std::deque<SegmentAddress> waiting;
    int retryingSegments = 0; // waiting to be asked again after a refusal
    // The set answers the lookup, while the deque below keeps the order for dropping the oldest.
    QSet<QString> fetched;
    std::deque<QString> fetchedOrder;

    bool gateOpen = true;
    bool backwardStarted = false;
    std::unique_ptr<HttpStream> past;
    std::vector<SegmentMessage> pastMessages;
    // Messages that came while the gate was closed, each with its history flag.
    std::vector<std::pair<SegmentMessage, bool>> gated;
};

// `worker` is made, used and deleted on `thread` alone, and `anchor` is the object living there
// that queued calls are addressed to. `target` is written by the Worker and read by callers of
// postTarget(), so both sides take `mutex`.
struct LiveConnection::Private {
    LiveOptions options;
    LiveCallbacks callbacks;
    QThread thread;
    QObject *anchor = nullptr;
    Worker *worker = nullptr;
    mutable std::mutex mutex;
    std::optional<LivePostTarget> target;
};

LiveConnection::LiveConnection(LiveOptions options, LiveCallbacks callbacks)
    : d(std::make_unique<Private>())
{
    d->options = std::move(options);
    d->callbacks = std::move(callbacks);
    d->thread.setObjectName(QStringLiteral("live-connection"));
}

LiveConnection::~LiveConnection()
{
    stop();
}

void LiveConnection::start()
{
    // A running connection is stopped first, so start() also serves as a restart; options and
    // callbacks are copied into each Worker and stay here for the next one.
    stop();
    d->anchor = new QObject;
    d->anchor->moveToThread(&d->thread);
    QObject::connect(&d->thread, &QThread::finished, d->anchor, &QObject::deleteLater);
    d->thread.start();
    Private *p = d.get();
    invokeQueued(d->anchor, [p] {
        // Made inside the queued call so that its timers and network manager belong to the
        // connection's thread.
        p->worker = new Worker(p->options, p->callbacks, [p](LivePostTarget target) {
            std::lock_guard lock(p->mutex);
            p->target = std::move(target);
        });
        p->worker->start();
    });
}

void LiveConnection::stop()
{
    if (!d->thread.isRunning())
        return;
    // The Worker has to be deleted on its own thread, and the wait makes sure that this has
    // happened before quit() stops the event loop. Callbacks run on that thread too, so calling
    // stop() from one would wait for a call queued behind itself and block forever.
    std::promise<void> gone;
    Private *p = d.get();
    invokeQueued(d->anchor, [p, &gone] {
        delete std::exchange(p->worker, nullptr);
        gone.set_value();
    });
    gone.get_future().wait();
    d->thread.quit();
    d->thread.wait();
    d->anchor = nullptr;
}

void LiveConnection::resumeReading()
{
    if (!d->anchor)
        return;
    Private *p = d.get();
    invokeQueued(d->anchor, [p] {
        // The call may run after the Worker has been deleted, so the pointer is tested on the
        // thread that changes it.
        if (p->worker)
            p->worker->resumeReading();
    });
}

void LiveConnection::sendOnSocket(const QByteArray &json)
{
    // No anchor means not started or already stopped, and the text is dropped.
    if (!d->anchor)
        return;
    Private *p = d.get();
    invokeQueued(d->anchor, [p, json] {
        if (p->worker)
            p->worker->sendText(json);
    });
}

std::optional<LivePostTarget> LiveConnection::postTarget() const
{
    // Gives a copy taken under the lock; empty until a watch page has been read and accepted.
    std::lock_guard lock(d->mutex);
    return d->target;
}

} // namespace varnhold::live
