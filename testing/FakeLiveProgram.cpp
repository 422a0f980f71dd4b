/*
 * Plays one live program from a scenario: an HTTP server and a WebSocket server share one thread,
 * and the watch page is built on the caller's thread. The socket hands out the view address, view
 * answers name the segment addresses, and a segment streams length-prefixed protobuf messages.
 * Segment streams are chains of timers that wait for one another through the per-segment lists,
 * which belong to the servers' thread and need no lock. The mutex covers just the lists that
 * callers copy: requests, openings, socket messages and page reads.
 */
#include "FakeLiveProgram.h"

#include <varnhold/foundation/QueuedCall.h>

#include <QDateTime>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <chrono>
#include <future>
#include <mutex>

namespace varnhold::testkit {
namespace {

// Protocol buffers written by hand from the field numbers of the wire format, independently
// of the viewer's own .proto file, so that a wrong number there shows.
QByteArray varint(quint64 value)
{
    // Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes AC 02.
    // The do-while makes 0 one zero byte instead of none.
    QByteArray out;
    do {
        char byte = char(value & 0x7f);
        value >>= 7;
        if (value)
            byte = char(byte | 0x80);
        out += byte;
    } while (value);
    return out;
}

// The tag is the field number shifted by three, plus wire type 2 (length-delimited): field 1
// holding "ab" becomes 0A 02 61 62.
QByteArray bytesField(int number, const QByteArray &bytes)
{
    return varint(quint64(number) << 3 | 2) + varint(quint64(bytes.size())) + bytes;
}

// Wire type 0, so the low tag bits stay clear. A zero value is written too: field 5 with 0 becomes
// 28 00.
QByteArray varintField(int number, quint64 value)
{
    return varint(quint64(number) << 3) + varint(value);
}

QByteArray timestamp(qint64 seconds)
{
    return varintField(1, quint64(seconds));
}

// The length in front lets a reader find where each message ends, however the chunks cut the
// stream.
QByteArray framed(const QByteArray &message)
{
    return varint(quint64(message.size())) + message;
}

// A steady clock does not jump when the system time is set, so differences between these values
// can be trusted as durations.
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Views {
    // `field` is 1 for a segment and 3 for a previous one. Each spans 16 seconds while views lie
    // one second apart, so neighbouring segments overlap in time.
    static QByteArray segment(int field, const QString &uri, qint64 from)
    {
        return bytesField(
            field, bytesField(1, timestamp(from)) + bytesField(2, timestamp(from + 16)) + bytesField(3, uri.toUtf8()));
    }
};

} // namespace

struct FakeLiveProgram::State {
    // One answer to a segment request, kept alive by the timer callbacks that share it. The socket
    // pointer turns null once the viewer has gone and the socket is deleted, which is how the
    // steps notice.
    struct Stream {
        QPointer<QTcpSocket> socket;
        int segment = -1;
        QList<QByteArray> messages;
        int next = 0;
        bool silent = false;
        // -1 never equals `next`, so the stream plays to its end.
        int silentAfter = -1;
    };

    LiveScenario scenario;
    mutable std::mutex mutex;
    QList<Request> requests;
    QList<Request> openings;
    QStringList socketMessages;
    QList<qint64> pageReads;
    int overlapping = 0;
    int openSegmentStreams = 0;
    int mostSegmentStreams = 0;
    int viewRequests = 0;
    // Socket openings still to be closed at once; -1 means without end.
    int socketRefusing = 0;

    QThread thread;
    // Lives on the servers' thread and owns both servers. Queued calls and timers aimed at it run
    // there.
    QObject *anchor = nullptr;
    QTcpServer *http = nullptr;
    QWebSocketServer *sockets = nullptr;
    QPointer<QWebSocket> current;
    quint16 httpPort = 0;
    quint16 socketPort = 0;
    int tokens = 0;
    // Per segment: fetches so far, whether a fetch of it is streaming, whether it has ended.
    QList<int> fetches;
    QList<bool> streaming;
    QList<bool> ended;
    QList<bool> wentSilent;
    // Scripted failures already answered per segment, which is also the index of the next one.
    QList<int> failed;

    qint64 begin() const { return scenario.begin; }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(httpPort); }
    QString segmentUri(int n) const
    {
        return scenario.segmentUriPrefix.isEmpty() ? QStringLiteral("%1/segment/%2").arg(base()).arg(n)
                                                   : scenario.segmentUriPrefix + QString::number(n);
    }
    QString viewUri() const
    {
        return scenario.viewUri.isEmpty() ? QStringLiteral("%1/view?v=1").arg(base()) : scenario.viewUri;
    }
    // The `at` value of view k, which serveView() turns back into k: with begin 1000, view 2 is
    // at=1102.
    qint64 viewAt(int k) const { return begin() + 100 + k; }

    QByteArray message(const LiveItem &item, int place) const
    {
        // Without an id of its own, chat number 7 is "m7", and a Statistics item in place 0 is
        // "s0-2". The place counts within one segment, so items in different segments share such
        // an id unless the scenario sets one.
        const QString id = !item.id.isEmpty() ? item.id
            : item.kind == LiveItem::Chat     ? QStringLiteral("m%1").arg(item.no)
                                              : QStringLiteral("s%1-%2").arg(place).arg(int(item.kind));
        const qint64 at = item.at ? item.at : begin() + item.no;
        const QByteArray meta = bytesField(1, bytesField(1, id.toUtf8()) + bytesField(2, timestamp(at)));
        switch (item.kind) {
        case LiveItem::Chat: {
            QByteArray chat = bytesField(1, item.text.toUtf8());
            if (!item.name.isEmpty())
                chat += bytesField(2, item.name.toUtf8());
            // Hundredths of a second since the begin: number 7 without a time of its own lies 7
            // seconds in, giving 700.
            chat += varintField(3, quint64((at - begin()) * 100));
            if (item.premium)
                chat += varintField(4, 1);
            // Exactly one of the two user fields is written; userId 0 selects the hashed one.
            if (item.userId)
                chat += varintField(5, quint64(item.userId));
            else
                chat += bytesField(6, item.hashedUserId.toUtf8());
            chat += varintField(8, quint64(item.no));
            return meta + bytesField(2, bytesField(1, chat));
        }
        case LiveItem::OperatorComment: {
            QByteArray comment = bytesField(1, item.text.toUtf8());
            if (!item.name.isEmpty())
                comment += bytesField(2, item.name.toUtf8());
            return meta + bytesField(4, bytesField(4, bytesField(1, bytesField(1, comment))));
        }
        case LiveItem::Statistics:
            return meta
                + bytesField(
                       4,
                       bytesField(1, varintField(1, quint64(item.viewers)) + varintField(2, quint64(item.comments))));
        case LiveItem::Ended:
            return meta + bytesField(4, bytesField(9, varintField(1, 1)));
        case LiveItem::Flushed:
            return meta + varintField(5, 0);
        case LiveItem::Garbage:
            // The continuation bit is set in all four bytes, so the first tag never ends and the
            // message cannot be parsed. framed() still gives it a correct length, so the messages
            // after it stay readable.
            return QByteArray("\xff\xff\xff\xff", 4);
        }
        return meta;
    }

    // Runs on the servers' thread, while callers may be copying the same list.
    void record(QList<Request> &list, const QByteArray &path, const QMap<QByteArray, QByteArray> &headers)
    {
        std::lock_guard lock(mutex);
        list.append({ path, headers, steadyMs() });
    }

    // --- HTTP -------------------------------------------------------------------------------
    void accept()
    {
        // One newConnection signal may stand for several waiting connections, so take them until
        // none is left.
        while (QTcpSocket *socket = http->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // The request head can arrive over several reads. The shared buffer collects them, and
            // nothing is answered before the blank line that ends the head.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                buffer->clear();
                // The second word of the request line: "GET /view?at=now HTTP/1.1" gives
                // "/view?at=now". value() yields an empty target for a malformed line, which ends
                // as a 404.
                const QByteArray target = lines.value(0).split(' ').value(1);
                QMap<QByteArray, QByteArray> headers;
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    // trimmed() also takes off the carriage return left by splitting at the line
                    // feed. A repeated header keeps its last value.
                    if (colon > 0)
                        headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
                }
                record(requests, target, headers);
                serve(socket, target);
            });
        }
    }

    // The size goes out in hexadecimal, so 23 bytes are announced as 17. The bytes must not be
    // empty: a chunk of size 0 ends the body.
    static void writeChunk(QTcpSocket *socket, const QByteArray &bytes)
    {
        socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
    }

    static void beginChunked(QTcpSocket *socket)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                      "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    }

    static void endChunked(QTcpSocket *socket)
    {
        // The zero chunk tells the viewer that the body is complete rather than cut off.
        // disconnectFromHost() still sends what is waiting to be written.
        socket->write("0\r\n\r\n");
        socket->disconnectFromHost();
    }

    // One message's bytes as chunks of awkward sizes (1, 2, 5, 11, 23, then the rest).
    static void writeAwkward(QTcpSocket *socket, const QByteArray &bytes)
    {
        static const int sizes[] = { 1, 2, 5, 11, 23 };
        qsizetype at = 0;
        // Ten bytes go out as 1, 2, 5 and 2. A message over 127 bytes has a length prefix of two
        // bytes, so the first cut falls inside the prefix itself.
        for (int size : sizes) {
            if (at >= bytes.size())
                return;
            writeChunk(socket, bytes.mid(at, size));
            at += size;
        }
        if (at < bytes.size())
            writeChunk(socket, bytes.mid(at));
    }

    static void answerStatus(QTcpSocket *socket, int status)
    {
        socket->write("HTTP/1.1 " + QByteArray::number(status)
                      + " Refused\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    }

    void serve(QTcpSocket *socket, const QByteArray &target)
    {
        const QUrl url(QString::fromUtf8(target));
        const QString path = url.path();
        if (path == QLatin1String("/view")) {
            // With failures { 503 } the first view request gets 503, whatever its `at`, and the
            // second is served.
            if (viewRequests < scenario.viewFailures.size())
                return answerStatus(socket, scenario.viewFailures[viewRequests++]);
            ++viewRequests;
            return serveView(socket, QUrlQuery(url).queryItemValue(QStringLiteral("at")));
        }
        if (path.startsWith(QLatin1String("/segment/")))
            return serveSegment(socket, path.mid(9).toInt());
        if (path.startsWith(QLatin1String("/backward/")))
            return serveBackward(socket, path.mid(10).toInt());
        answerStatus(socket, 404);
    }

    void serveView(QTcpSocket *socket, const QString &at)
    {
        const int count = int(scenario.segments.size());
        // A missing or unreadable `at` counts as 0, which gives a negative k and so the holding
        // view below.
        const int k = at == QLatin1String("now") ? 0 : int(at.toLongLong() - viewAt(0));
        beginChunked(socket);
        QByteArray entries;
        // A segment that went silent is announced again until it has been fetched again.
        for (int n = 0; n < std::min(k, count); ++n) {
            if (wentSilent[n] && fetches[n] < 2)
                entries += framed(Views::segment(1, segmentUri(n), viewAt(n)));
        }
        // The headers are already out and endChunked() is not called, so the connection stays open
        // with an unfinished body. A `next` in the last view leads here, since it names view
        // `count`.
        if (k < 0 || k >= count) {
            // Past the last segment: a view that holds until the viewer lets go.
            if (!entries.isEmpty())
                writeAwkward(socket, entries);
            return;
        }
        // Sent before this view's entries are written, and sent again if the viewer asks for the
        // same view again.
        for (const QString &event : scenario.segments[k].socketEvents)
            socketEvent(event);
        // View 0 names all segments here, without the backward one; other views within range get
        // an empty body. The later segments' socket events go out only if the viewer still asks
        // for their views.
        if (scenario.announceAllAtOnce) {
            if (k == 0) {
                for (int n = 0; n < count; ++n)
                    entries += framed(Views::segment(scenario.segments[n].previous ? 3 : 1, segmentUri(n), viewAt(n)));
                if (scenario.lastViewHasNext)
                    entries += framed(bytesField(4, varintField(1, quint64(viewAt(count)))));
            }
            writeAwkward(socket, entries);
            endChunked(socket);
            return;
        }
        if (k == 0 && !scenario.past.isEmpty())
            entries += framed(
                bytesField(2,
                           bytesField(1, timestamp(begin()))
                               + bytesField(2, bytesField(1, QStringLiteral("%1/backward/0").arg(base()).toUtf8()))));
        // Same address and same start as the first time, so a viewer can tell that it has this
        // segment already.
        if (k > 0 && scenario.segments[k - 1].announceTwice)
            entries
                += framed(Views::segment(scenario.segments[k - 1].previous ? 3 : 1, segmentUri(k - 1), viewAt(k - 1)));
        entries += framed(Views::segment(scenario.segments[k].previous ? 3 : 1, segmentUri(k), viewAt(k)));
        // With three segments, views 0 and 1 point onward and view 2 does so only on the
        // scenario's wish.
        if (k < count - 1 || scenario.lastViewHasNext)
            entries += framed(bytesField(4, varintField(1, quint64(viewAt(k + 1)))));
        writeAwkward(socket, entries);
        endChunked(socket);
    }

    void serveBackward(QTcpSocket *socket, int pack)
    {
        // Pack 0 holds the newest comments; its `next` the ones before them.
        const int per = std::max(1, scenario.pastPerPack);
        // Ten past comments at 4 a pack: pack 0 holds 6 to 9, pack 1 holds 2 to 5, pack 2 holds 0
        // and 1 and has no `next`. Within a pack the order stays oldest first. A pack beyond the
        // last has an empty body.
        const int total = int(scenario.past.size());
        const int last = total - pack * per;
        const int first = std::max(0, last - per);
        QByteArray body;
        for (int i = first; i < last && i >= 0; ++i)
            body += bytesField(1, message(scenario.past[i], i));
        if (first > 0)
            body += bytesField(2, bytesField(1, QStringLiteral("%1/backward/%2").arg(base()).arg(pack + 1).toUtf8()));
        // A pack is a single message without a length prefix, sent whole with its size in the
        // header rather than in chunks.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    void serveSegment(QTcpSocket *socket, int n)
    {
        if (n < 0 || n >= scenario.segments.size())
            return answerStatus(socket, 404);
        // A refused request does not count as a fetch, so silentAfter still applies to the first
        // one that is really served.
        if (failed[n] < scenario.segments[n].failures.size())
            return answerStatus(socket, scenario.segments[n].failures[failed[n]++]);
        ++fetches[n];
        // Counted until the viewer lets go of the connection (or it is closed here).
        mostSegmentStreams = std::max(mostSegmentStreams, ++openSegmentStreams);
        // The count falls when the socket object is deleted, which follows its disconnect. The
        // anchor as context keeps this on the servers' thread.
        QObject::connect(socket, &QObject::destroyed, anchor, [this] { --openSegmentStreams; });
        // The earlier stream stays open until this request comes, so a viewer that fetches ahead
        // adds one here for each following segment; one that waits for the end first adds none.
        if (n > 0 && streaming[n - 1])
            ++overlapping;
        auto stream = std::make_shared<Stream>();
        stream->socket = socket;
        stream->segment = n;
        for (int i = 0; i < scenario.segments[n].items.size(); ++i)
            stream->messages.append(framed(message(scenario.segments[n].items[i], i)));
        // Only the first served fetch goes silent; a later one plays all items, so a viewer that
        // asks again gets what it missed.
        stream->silentAfter = fetches[n] == 1 ? scenario.segments[n].silentAfter : -1;
        streaming[n] = true;
        // Headers go out at once, so the viewer sees an open stream even while its first item
        // waits for the segment before.
        beginChunked(socket);
        waitForPredecessor(stream, 0);
    }

    void waitForPredecessor(const std::shared_ptr<Stream> &stream, int waited)
    {
        // Looks again every 2 ms by timer, because a blocking wait would stop the thread that has
        // to end the predecessor. `waited` adds up the planned steps, so 5000 means 2500 looks and
        // can take longer in real time.
        const int n = stream->segment;
        // (A predecessor refused by a scripted failure may never stream.)
        if (n > 0 && !ended[n - 1] && scenario.segments[n - 1].failures.isEmpty() && waited < 5000) {
            QTimer::singleShot(2, anchor, [this, stream, waited] { waitForPredecessor(stream, waited + 2); });
            return;
        }
        writeNext(stream);
    }

    void writeNext(const std::shared_ptr<Stream> &stream)
    {
        const int n = stream->segment;
        // The viewer let go. Marking the segment ended keeps its successor from waiting out the
        // full limit.
        if (!stream->socket) {
            streaming[n] = false;
            ended[n] = true;
            return;
        }
        // With silentAfter 2, two items go out and the third step stops here; with 0 the viewer
        // gets headers alone. Tested before the end of the list, so a value equal to the number of
        // items is silent as well. The socket stays open, while `ended` lets the next segment
        // start.
        if (stream->next == stream->silentAfter) {
            // Silent from here on: the viewer has to let go of it.
            wentSilent[n] = true;
            streaming[n] = false;
            ended[n] = true;
            return;
        }
        if (stream->next < stream->messages.size()) {
            writeAwkward(stream->socket, stream->messages[stream->next++]);
            // One item per timer step leaves the event loop free for other streams and the socket
            // in between.
            QTimer::singleShot(scenario.pauseMs, anchor, [this, stream] { writeNext(stream); });
            return;
        }
        waitForSuccessor(stream, 0);
    }

    void waitForSuccessor(const std::shared_ptr<Stream> &stream, int waited)
    {
        const int n = stream->segment;
        const bool last = n + 1 >= scenario.segments.size();
        // A refused request for the next segment counts as asking too, hence the look at `failed`.
        // The last segment has no successor to wait for and ends at once.
        if (!last && stream->socket && fetches[n + 1] == 0 && failed[n + 1] == 0 && waited < 5000) {
            QTimer::singleShot(2, anchor, [this, stream, waited] { waitForSuccessor(stream, waited + 2); });
            return;
        }
        if (stream->socket)
            endChunked(stream->socket);
        streaming[n] = false;
        ended[n] = true;
    }

    // --- the watch socket ------------------------------------------------------------------
    void acceptSocket()
    {
        while (QWebSocket *socket = sockets->nextPendingConnection()) {
            QMap<QByteArray, QByteArray> headers;
            const QNetworkRequest request = socket->request();
            for (const QByteArray &name : request.rawHeaderList())
                headers.insert(name.toLower(), request.rawHeader(name));
            // Recorded before the refusal below, so refused openings are listed as well.
            record(openings, request.url().toString(QUrl::FullyEncoded).toUtf8(), headers);
            // One socket counts at a time: a new opening drops the old one, even if it is itself
            // refused next.
            if (current)
                current->abort();
            QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            if (socketRefusing != 0) {
                // Counts 2, 1, 0 and then accepts; -1 stays -1 and refuses for good.
                socketRefusing = std::max(-1, socketRefusing - 1);
                socket->abort();
                continue;
            }
            current = socket;
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this, socket](const QString &text) {
                {
                    // The inner block frees the lock before anything is parsed or answered.
                    std::lock_guard lock(mutex);
                    socketMessages.append(text);
                }
                const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
                if (message.value(QLatin1String("type")).toString() == QLatin1String("postComment")) {
                    const QJsonObject data = message.value(QLatin1String("data")).toObject();
                    // Echoes the text to the poster only; the comment is not added to any segment
                    // stream.
                    send(socket, QStringLiteral("postCommentResult"),
                         { { QStringLiteral("chat"),
                             QJsonObject { { QStringLiteral("content"), data.value(QLatin1String("text")) },
                                           { QStringLiteral("anonymity"),
                                             data.value(QLatin1String("isAnonymous")).toBool() ? 1 : 0 } } } });
                    return;
                }
                // Other messages are kept in socketMessages but get no answer.
                if (message.value(QLatin1String("type")).toString() != QLatin1String("startWatching"))
                    return;
                send(socket, QStringLiteral("seat"), { { QStringLiteral("keepIntervalSec"), 30 } });
                // This carries the view address, so a viewer learns where the message server is
                // only after startWatching.
                send(socket, QStringLiteral("messageServer"),
                     { { QStringLiteral("viewUri"), viewUri() },
                       { QStringLiteral("vposBaseTime"),
                         QDateTime::fromSecsSinceEpoch(begin(), Qt::UTC).toString(Qt::ISODate) },
                       { QStringLiteral("hashedUserId"), QStringLiteral("a:viewer") } });
                send(socket, QStringLiteral("statistics"),
                     { { QStringLiteral("viewers"), 12 }, { QStringLiteral("comments"), 3 } });
            });
        }
    }

    static void send(QWebSocket *socket, const QString &type, const QJsonObject &data)
    {
        QJsonObject message { { QStringLiteral("type"), type } };
        if (!data.isEmpty())
            message.insert(QStringLiteral("data"), data);
        socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }

    void socketEvent(const QString &event)
    {
        // Without a connected socket the event is dropped, not kept for the next one.
        if (!current)
            return;
        if (event == QLatin1String("reconnect")) {
            // The first token sent is token1, as socketUrl() starts with token0. This socket stays
            // open until the viewer opens another.
            send(current, QStringLiteral("reconnect"),
                 { { QStringLiteral("audienceToken"), QStringLiteral("token%1").arg(++tokens) },
                   { QStringLiteral("waitTimeSec"), 0 } });
        } else if (event == QLatin1String("close")) {
            // Set before the abort, so the viewer's next opening already meets the refusals.
            socketRefusing = scenario.socketRefusals;
            current->abort();
        } else if (event == QLatin1String("schedule")) {
            send(current, QStringLiteral("schedule"),
                 { { QStringLiteral("begin"), QDateTime::fromSecsSinceEpoch(begin(), Qt::UTC).toString(Qt::ISODate) },
                   { QStringLiteral("end"),
                     QDateTime::fromSecsSinceEpoch(scenario.extendedEnd, Qt::UTC).toString(Qt::ISODate) } });
        } else if (event == QLatin1String("statistics")) {
            send(current, QStringLiteral("statistics"),
                 { { QStringLiteral("viewers"), 34 }, { QStringLiteral("comments"), 56 } });
        } else if (event == QLatin1String("error")) {
            send(current, QStringLiteral("error"), { { QStringLiteral("message"), QStringLiteral("SOMETHING") } });
        } else if (event.startsWith(QLatin1String("disconnect:"))) {
            // What follows the 11 characters of "disconnect:" is the reason.
            send(current, QStringLiteral("disconnect"), { { QStringLiteral("reason"), event.mid(11) } });
        }
    }
};

FakeLiveProgram::FakeLiveProgram(LiveScenario scenario)
    : m_state(std::make_unique<State>())
{
    State *s = m_state.get();
    // Each default builds on the one before, so the order matters: begin 1000 gives end 2800 and
    // extendedEnd 4600.
    if (!scenario.begin)
        scenario.begin = QDateTime::currentSecsSinceEpoch() - 600;
    if (!scenario.end)
        scenario.end = scenario.begin + 1800;
    if (!scenario.extendedEnd)
        scenario.extendedEnd = scenario.end + 1800;
    s->scenario = std::move(scenario);
    const qsizetype count = s->scenario.segments.size();
    // One entry per segment, made before the thread starts, as the serving code indexes these
    // lists directly.
    s->fetches = QList<int>(count, 0);
    s->streaming = QList<bool>(count, false);
    s->ended = QList<bool>(count, false);
    s->wentSilent = QList<bool>(count, false);
    s->failed = QList<int>(count, 0);
    s->thread.setObjectName(QStringLiteral("fake-live-program"));
    s->anchor = new QObject;
    // The anchor has no parent, which moveToThread() requires. It is deleted as the thread
    // finishes and takes both servers with it.
    s->anchor->moveToThread(&s->thread);
    QObject::connect(&s->thread, &QThread::finished, s->anchor, &QObject::deleteLater);
    s->thread.start();
    std::promise<void> ready;
    // The servers are created on the thread that runs them, as Qt sockets need. The promise lives
    // on this stack, so the wait below keeps it valid and also means both ports are known before
    // anyone asks for an address.
    invokeQueued(s->anchor, [s, &ready] {
        s->http = new QTcpServer(s->anchor);
        // Port 0 lets the system pick a free one, so several fakes can run side by side.
        s->http->listen(QHostAddress::LocalHost, 0);
        s->httpPort = s->http->serverPort();
        QObject::connect(s->http, &QTcpServer::newConnection, s->http, [s] { s->accept(); });
        s->sockets = new QWebSocketServer(QStringLiteral("fake-live"), QWebSocketServer::NonSecureMode, s->anchor);
        s->sockets->listen(QHostAddress::LocalHost, 0);
        s->socketPort = s->sockets->serverPort();
        QObject::connect(s->sockets, &QWebSocketServer::newConnection, s->sockets, [s] { s->acceptSocket(); });
        ready.set_value();
    });
    ready.get_future().wait();
}

// Sockets and servers close on their own thread first. The thread must then have finished before
// the state is freed, because destroying a running QThread aborts the program.
FakeLiveProgram::~FakeLiveProgram()
{
    State *s = m_state.get();
    std::promise<void> closed;
    invokeQueued(s->anchor, [s, &closed] {
        if (s->current)
            s->current->abort();
        s->sockets->close();
        s->http->close();
        closed.set_value();
    });
    closed.get_future().wait();
    s->thread.quit();
    s->thread.wait();
}

const LiveScenario &FakeLiveProgram::scenario() const
{
    return m_state->scenario;
}

QString FakeLiveProgram::socketUrl() const
{
    return m_state->scenario.socketUrl.isEmpty()
        ? QStringLiteral("ws://127.0.0.1:%1/socket?audience_token=token0").arg(m_state->socketPort)
        : m_state->scenario.socketUrl;
}

QString FakeLiveProgram::messageServerUrl() const
{
    return m_state->base();
}

// Builds the page on the calling thread from the scenario, which does not change after
// construction; just the list of reads needs the lock.
QByteArray FakeLiveProgram::watchPage(bool loginCookie) const
{
    const LiveScenario &s = m_state->scenario;
    qsizetype reads = 0;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->pageReads.append(steadyMs());
        reads = m_state->pageReads.size();
    }
    // This read is already counted: with pagesWithoutSocket 2, reads 1 and 2 give an empty address
    // and read 3 the real one.
    const bool socketGiven = s.onAir && reads > s.pagesWithoutSocket;
    const bool loggedIn = loginCookie && s.acceptCookies;
    QJsonObject user { { QStringLiteral("isLoggedIn"), loggedIn } };
    if (loggedIn) {
        user.insert(QStringLiteral("id"), s.userId);
        user.insert(QStringLiteral("nickname"), s.nickname);
        user.insert(QStringLiteral("isBroadcaster"), s.ownerProgram);
    }
    const QJsonObject props {
        { QStringLiteral("site"),
          QJsonObject {
              { QStringLiteral("relive"),
                QJsonObject { { QStringLiteral("webSocketUrl"), socketGiven ? socketUrl() : QString() } } } } },
        { QStringLiteral("program"),
          QJsonObject { { QStringLiteral("nicoliveProgramId"), s.lv },
                        { QStringLiteral("title"), s.title },
                        { QStringLiteral("beginTime"), s.begin },
                        { QStringLiteral("endTime"), s.end },
                        { QStringLiteral("vposBaseTime"), s.begin },
                        { QStringLiteral("status"), s.status } } },
        { QStringLiteral("user"), user },
    };
    const QString json = QString::fromUtf8(QJsonDocument(props).toJson(QJsonDocument::Compact));
    // The JSON sits in a quoted attribute, so its quotes must be escaped. Passing both texts to
    // one arg() call keeps a "%2" in the title from being replaced.
    return QStringLiteral("<!DOCTYPE html>\r\n<html><head><title>%1</title></head><body>\r\n"
                          "<script id=\"embedded-data\" data-props=\"%2\"></script>\r\n</body></html>\r\n")
        .arg(s.title.toHtmlEscaped(), json.toHtmlEscaped())
        .toUtf8();
}

// Returns a copy made under the lock, so the caller can go through it while new requests come in.
QList<FakeLiveProgram::Request> FakeLiveProgram::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

QList<FakeLiveProgram::Request> FakeLiveProgram::socketOpenings() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->openings;
}

QStringList FakeLiveProgram::socketMessages() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->socketMessages;
}

// This counter is not under the mutex; the servers' thread reads it, and the caller waits for the
// answer.
int FakeLiveProgram::mostSegmentStreams() const
{
    std::promise<int> count;
    State *s = m_state.get();
    invokeQueued(s->anchor, [s, &count] { count.set_value(s->mostSegmentStreams); });
    return count.get_future().get();
}

QList<qint64> FakeLiveProgram::pageReads() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->pageReads;
}

// Read on the servers' thread in the same way, so requests handled there before this call are
// included.
int FakeLiveProgram::overlappingFetches() const
{
    std::promise<int> count;
    State *s = m_state.get();
    invokeQueued(s->anchor, [s, &count] { count.set_value(s->overlapping); });
    return count.get_future().get();
}

} // namespace varnhold::testkit
