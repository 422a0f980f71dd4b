/*
 * Sends one HTTP/1.1 request on a connection of its own and reads the answer under limits of time
 * and size. Exchange owns the socket and the timer and feeds arriving bytes to HttpAnswerReader, a
 * state machine that knows nothing of sockets: it reads the head, takes off the body's framing,
 * decodes through Decoder, and keeps the bytes or passes them to the chunk handler. Success,
 * failure and timeout all go through Exchange::finish(), where the first to arrive wins. outcome()
 * moves the result out, so it is taken once, at the end.
 */
#include "BoundedReply.h"

#include <QMap>
#include <QMetaEnum>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <zlib.h>

#include <memory>

namespace varnhold {

// A gzip or zlib ("deflate") body, decoded as it arrives, a bounded piece at a time.
class Decoder {
public:
    explicit Decoder(QByteArray name)
        : m_name(std::move(name))
    {
        // 15 + 32: a gzip or a zlib header, whichever the body has.
        m_ready = inflateInit2(&m_stream, 15 + 32) == Z_OK;
    }
    ~Decoder()
    {
        // inflateEnd() belongs only to a stream whose initialisation succeeded.
        if (m_ready)
            inflateEnd(&m_stream);
    }
    // zlib's stream owns memory behind a raw pointer; a copy would release it a second time.
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    const QByteArray &name() const { return m_name; }
    bool finished() const { return m_finished; }

    // Hands each decoded piece to `take` (false from it stops); false with `error` set
    // when the body is not of its encoding.
    bool feed(const QByteArray &input, const std::function<bool(const char *, qsizetype)> &take, QString *error)
    {
        if (!m_ready) {
            *error = QStringLiteral("the answer's %1 body cannot be decoded").arg(QString::fromLatin1(m_name));
            return false;
        }
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
        m_stream.avail_in = uInt(input.size());
        // Each turn gives at most 16 KiB, so a small body that expands enormously reaches `take`
        // in pieces and can be stopped before it fills the memory.
        char out[16 * 1024];
        // Ends with the compressed stream: bytes that follow its end are ignored.
        while (m_stream.avail_in > 0 && !m_finished) {
            m_stream.next_out = reinterpret_cast<Bytef *>(out);
            m_stream.avail_out = sizeof out;
            const int result = inflate(&m_stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                *error = QStringLiteral("the answer's %1 body cannot be decoded (%2)")
                             .arg(QString::fromLatin1(m_name),
                                  QString::fromLatin1(m_stream.msg ? m_stream.msg : "corrupt data"));
                return false;
            }
            m_finished = result == Z_STREAM_END;
            const qsizetype produced = qsizetype(sizeof out - m_stream.avail_out);
            // Leaves `error` alone here: whoever refused the piece has set the cause, or meant to
            // give none.
            if (produced > 0 && !take(out, produced))
                return false;
            // zlib reports this when it can make no progress, which is not a failure. The next
            // feed() continues from the same state; without the break the loop would spin.
            if (result == Z_BUF_ERROR)
                break;
        }
        return true;
    }

private:
    QByteArray m_name;
    z_stream m_stream {};
    bool m_ready = false;
    bool m_finished = false;
};

namespace {

QString socketErrorName(QAbstractSocket::SocketError error)
{
    return QString::fromLatin1(QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error));
}

// Also true for a NUL byte, which has no place in a header either.
bool hasLineBreak(const QByteArray &text)
{
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

// The answer's head (status line and header lines) may not pass this.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
// A chunk's size line (size and extensions) or a trailer line may not pass this.
constexpr qsizetype kMaxChunkLineBytes = 4 * 1024;

// One request on a connection of its own and its answer, read as it arrives.
class Exchange : public QObject {
public:
    Exchange(QObject *context, const HttpRequest &request, const ReplyLimits &limits,
             std::function<void(ReplyOutcome)> done, ChunkHandler onChunk)
        : QObject(context)
        , m_request(request)
        , m_limits(limits)
        , m_done(std::move(done))
        , m_reader(request.method, limits, std::move(onChunk))
    {
    }

    void start()
    {
        const bool secure = m_request.url.scheme() == QLatin1String("https");
        if (secure)
            m_socket = new QSslSocket(this);
        else
            m_socket = new QTcpSocket(this);
        // Qt reads no further ahead of us than this: the rest waits in the peer's send window.
        m_socket->setReadBufferSize(m_limits.readBufferBytes);
        connect(m_socket, &QAbstractSocket::readyRead, this, [this] { readAvailable(); });
        connect(m_socket, &QAbstractSocket::disconnected, this,
                [this] { closed(QAbstractSocket::RemoteHostClosedError); });
        // The peer closing the connection is a normal way for an answer to end, so closed()
        // decides whether it was complete; any other error is a failure. Both this and
        // `disconnected` may arrive for one close, and m_finished makes the second do nothing.
        connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::RemoteHostClosedError)
                closed(error);
            else
                fail(error);
        });
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this,
                [this] { stop(QStringLiteral("no answer within %1 ms").arg(m_limits.timeout.count())); });
        // One deadline for the whole exchange, from connecting to the last byte; arriving data
        // does not restart it.
        m_timer.start(m_limits.timeout);
        // Checked only now because stop() leads to finish(), which uses m_socket and so needs it
        // to exist.
        if (!secure && m_request.url.scheme() != QLatin1String("http")) {
            stop(QStringLiteral("not an http or https URL"));
            return;
        }
        const quint16 port = quint16(m_request.url.port(secure ? 443 : 80));
        if (secure) {
            auto *ssl = static_cast<QSslSocket *>(m_socket);
            // Over TLS the request waits for the end of the handshake, not just for the
            // connection.
            connect(ssl, &QSslSocket::encrypted, this, [this] { writeRequest(); });
            ssl->connectToHostEncrypted(m_request.url.host(), port);
        } else {
            connect(m_socket, &QAbstractSocket::connected, this, [this] { writeRequest(); });
            m_socket->connectToHost(m_request.url.host(), port);
        }
    }

private:
    void writeRequest()
    {
        const QUrl &url = m_request.url;
        QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (target.isEmpty())
            target = "/";
        QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
        // QUrl gives an IPv6 address without its brackets, but the Host header needs them: ::1
        // becomes [::1].
        if (host.contains(':'))
            host = '[' + host + ']';
        // port() is -1 when the URL names none; the header then leaves the default port out.
        if (url.port() != -1)
            host += ':' + QByteArray::number(url.port());
        QByteArray head = m_request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
        for (const auto &[name, value] : m_request.headers) {
            // A line break in a value (a cookie from a file, a token) would start a header of its own.
            if (name.isEmpty() || hasLineBreak(name) || hasLineBreak(value) || name.contains(':')) {
                stop(QStringLiteral("the request's header %1 is malformed").arg(QString::fromLatin1(name.left(64))));
                return;
            }
            head += name + ": " + value + "\r\n";
        }
        // A POST with an empty body still says Content-Length: 0, so the server does not wait for
        // one; a GET or HEAD without a body says nothing.
        if (!m_request.body.isEmpty() || (m_request.method != "GET" && m_request.method != "HEAD"))
            head += "Content-Length: " + QByteArray::number(m_request.body.size()) + "\r\n";
        // Names just the encodings that Decoder can undo; readHead() refuses others. "Connection:
        // close" has the server close after the answer, which is the only end mark of a body sent
        // without a length.
        head += "Accept-Encoding: gzip, deflate\r\nConnection: close\r\n\r\n";
        m_socket->write(head + m_request.body);
    }

    void readAvailable()
    {
        while (!m_reader.isOver() && m_socket->bytesAvailable() > 0) {
            // Never asks for fewer than 4096 bytes: a buffer size of 0 means "no limit" to Qt, but
            // read(0) would return nothing and end the loop.
            const QByteArray piece = m_socket->read(qMax<qint64>(m_limits.readBufferBytes, 4096));
            if (piece.isEmpty())
                break;
            m_reader.feed(piece);
        }
        if (m_reader.isOver())
            finish();
    }

    void closed(QAbstractSocket::SocketError error)
    {
        if (m_finished)
            return;
        // Bytes may still wait in the socket's buffer when the close is reported. Without reading
        // them first, a complete answer would be taken for a cut one. This may itself finish the
        // exchange, hence the second test.
        readAvailable();
        if (m_finished)
            return;
        m_reader.closed(socketErrorName(error));
        finish();
    }

    void fail(QAbstractSocket::SocketError error)
    {
        if (m_finished)
            return;
        // The error's name, not its text: Qt's texts carry the host.
        m_reader.failed(socketErrorName(error));
        finish();
    }

    void stop(const QString &cause)
    {
        if (m_finished)
            return;
        m_reader.stop(cause);
        finish();
    }

    void finish()
    {
        if (m_finished)
            return;
        // Set first, and the signals are cut before abort(), because abort() can itself emit
        // `disconnected` and would lead back into closed().
        m_finished = true;
        m_timer.stop();
        m_socket->disconnect(this);
        m_socket->abort();
        // Never from within a socket's signal: the caller may end its event loop in `done`.
        QMetaObject::invokeMethod(
            this,
            [this, outcome = m_reader.outcome()]() mutable {
                // Moved to a local because `done` may destroy the context and, with it, this child
                // object: the running function must not be one of its members. Nothing after the
                // call touches `this`.
                auto done = std::move(m_done);
                deleteLater();
                done(std::move(outcome));
            },
            Qt::QueuedConnection);
    }

    HttpRequest m_request;
    ReplyLimits m_limits;
    std::function<void(ReplyOutcome)> m_done;
    HttpAnswerReader m_reader;
    QAbstractSocket *m_socket = nullptr;
    QTimer m_timer;
    bool m_finished = false;
};

} // namespace

HttpAnswerReader::HttpAnswerReader(QByteArray method, const ReplyLimits &limits, ChunkHandler onChunk)
    : m_method(std::move(method))
    , m_limits(limits)
    , m_onChunk(std::move(onChunk))
{
}

// Defined here, where Decoder is a complete type, as destroying the owned decoder requires.
HttpAnswerReader::~HttpAnswerReader() = default;

// The answer's bytes as they come off the socket; false once it is stopped.
bool HttpAnswerReader::feed(const QByteArray &data)
{
    if (m_over)
        return false;
    qsizetype at = 0;
    // One piece of data may hold several parts of the answer, and one part may be spread over
    // several pieces. So `at` marks what is used up, and m_phase, m_head, m_line and m_remaining
    // carry the state to the next call.
    while (at < data.size() && m_phase != Phase::Done) {
        switch (m_phase) {
        case Phase::Head: {
            const qsizetype before = m_head.size();
            m_head.append(data.constData() + at, data.size() - at);
            const qsizetype end = m_head.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_head.size() > kMaxHeadBytes)
                    return stop(QStringLiteral("the answer's head is larger than %1 bytes").arg(kMaxHeadBytes));
                return true;
            }
            // `end` counts from the start of m_head, of which `before` bytes came with earlier
            // calls. With before = 33 and end = 30 the blank line ends at 34, so just one byte of
            // this piece belonged to the head.
            at += end + 4 - before;
            const QByteArray head = m_head.left(end);
            m_head.clear();
            // After an interim answer the phase is still Head and m_head is empty, so the loop
            // goes on to read the next head.
            if (!readHead(head))
                return false;
            break;
        }
        case Phase::Body: {
            // A negative m_remaining means no known length, so all that came is body. Otherwise no
            // more than the rest is taken: with 100 to come and 40 here, 40.
            const qsizetype size
                = m_remaining < 0 ? data.size() - at : qsizetype(qMin<qint64>(m_remaining, data.size() - at));
            if (!takeBody(data.constData() + at, size))
                return false;
            at += size;
            if (m_remaining >= 0) {
                m_remaining -= size;
                if (m_remaining == 0)
                    m_phase = Phase::Done;
            }
            break;
        }
        case Phase::ChunkSize:
        case Phase::ChunkEnd:
        case Phase::Trailers: {
            const qsizetype newline = data.indexOf('\n', at);
            const qsizetype end = newline < 0 ? data.size() : newline;
            m_line.append(data.constData() + at, end - at);
            at = newline < 0 ? data.size() : newline + 1;
            // Tested before looking whether the line is complete, so a line that never ends cannot
            // grow without limit.
            if (m_line.size() > kMaxChunkLineBytes)
                return stop(QStringLiteral("the answer's chunked body is malformed"));
            if (newline < 0)
                return true;
            if (!takeLine(m_line.endsWith('\r') ? m_line.chopped(1) : m_line))
                return false;
            // Cleared only once the line is whole and has been used; until then it keeps the part
            // that arrived earlier.
            m_line.clear();
            break;
        }
        case Phase::ChunkData: {
            const qsizetype size = qsizetype(qMin<qint64>(m_remaining, data.size() - at));
            if (!takeBody(data.constData() + at, size))
                return false;
            at += size;
            m_remaining -= size;
            // The line break after a chunk's data is not counted in its size; ChunkEnd reads it as
            // an empty line.
            if (m_remaining == 0)
                m_phase = Phase::ChunkEnd;
            break;
        }
        case Phase::Done:
            break;
        }
    }
    // The return value is also false after an answer that ended well, and bytes after its end are
    // ignored. Whether it failed is told by outcome().
    if (m_phase == Phase::Done)
        m_over = true;
    return !m_over;
}

// A line of the chunked framing: a chunk's size, the end of a chunk's data, a trailer.
bool HttpAnswerReader::takeLine(const QByteArray &line)
{
    if (m_phase == Phase::ChunkEnd) {
        if (!line.isEmpty())
            return stop(QStringLiteral("the answer's chunked body is malformed"));
        m_phase = Phase::ChunkSize;
        return true;
    }
    if (m_phase == Phase::Trailers) {
        if (line.isEmpty())
            m_phase = Phase::Done;
        return true;
    }
    bool valid = false;
    const qsizetype extension = line.indexOf(';');
    const QByteArray digits = (extension < 0 ? line : line.first(extension)).trimmed();
    // Sizes are hexadecimal, and an extension after ";" is dropped: "1a;x=y" gives 26. Fifteen
    // digits reach at most 2^60 - 1, which fits a qint64.
    const qint64 size = digits.size() <= 15 ? digits.toLongLong(&valid, 16) : -1;
    // toLongLong() would accept a sign, which a chunk size may not have.
    if (!valid || size < 0 || digits.startsWith('+') || digits.startsWith('-'))
        return stop(QStringLiteral("the answer's chunked body is malformed"));
    m_remaining = size;
    // A chunk of size 0 ends the data; trailer lines may follow, up to an empty line.
    m_phase = size == 0 ? Phase::Trailers : Phase::ChunkData;
    return true;
}

// The status line and the header lines; sets how the body is framed.
bool HttpAnswerReader::readHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QByteArray statusLine = lines.value(0).trimmed();
    const QList<QByteArray> parts = statusLine.split(' ');
    bool valid = false;
    // In "HTTP/1.1 200 OK" the second word is the status. A missing word gives an empty text,
    // which is no number and is refused.
    const int status = parts.value(1).toInt(&valid);
    if (!statusLine.startsWith("HTTP/1.") || !valid || status < 100 || status > 999)
        return stop(QStringLiteral("not an HTTP answer"));
    if (status >= 100 && status < 200) {
        // An interim answer ("100 Continue"): the real one follows.
        return true;
    }
    // From here on a status other than 0 means that a real answer had begun, which closed() and
    // failed() use to word their errors.
    m_outcome.status = status;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Repeated headers are joined, which also catches contradictions: two Content-Length lines
        // become "5, 7", which is not a number and is refused below.
        m_headers[name] = m_headers.contains(name) ? m_headers[name] + ", " + value : value;
    }
    const QByteArray encoding = m_headers.value("content-encoding").toLower();
    if (!encoding.isEmpty() && encoding != "identity") {
        if (encoding != "gzip" && encoding != "x-gzip" && encoding != "deflate")
            return stop(QStringLiteral("the answer's Content-Encoding %1 was not asked for")
                            .arg(QString::fromLatin1(encoding)));
        m_decoder = std::make_unique<Decoder>(encoding);
    }
    // These answers have no body whatever their headers say, so this comes before the framing
    // headers; otherwise the reader would wait for bytes that never come.
    if (m_method == "HEAD" || status == 204 || status == 304) {
        m_phase = Phase::Done;
    } else if (m_headers.value("transfer-encoding").toLower().contains("chunked")) {
        m_phase = Phase::ChunkSize;
    } else if (m_headers.contains("content-length")) {
        bool known = false;
        m_length = m_headers.value("content-length").toLongLong(&known);
        if (!known || m_length < 0)
            return stop(QStringLiteral("the answer's Content-Length is not a number"));
        m_remaining = m_length;
        // With length 0 no further byte may come to move the phase on, so the answer is over at
        // once.
        m_phase = m_length == 0 ? Phase::Done : Phase::Body;
    } else {
        m_remaining = -1; // until the connection closes
        m_phase = Phase::Body;
    }
    return true;
}

// Bytes of the body as sent (the transfer framing taken off).
bool HttpAnswerReader::takeBody(const char *data, qsizetype size)
{
    if (size == 0)
        return true;
    m_rawBytes += size;
    QString error;
    bool going = true;
    // Only a body that is kept is limited in total; one handed to a handler may run on. With an
    // encoding, this bounds the bytes as sent and keep() bounds them once decoded.
    if (!m_onChunk && m_rawBytes > m_limits.maxBodyBytes) {
        error = QStringLiteral("answer larger than %1 bytes").arg(m_limits.maxBodyBytes);
        going = false;
    } else if (m_decoder) {
        going = m_decoder->feed(
            QByteArray::fromRawData(data, size),
            [&](const char *decoded, qsizetype length) { return keep(decoded, length, &error); }, &error);
    } else {
        going = keep(data, size, &error);
    }
    // The handler may end the stream without giving a cause; the outcome must still carry an
    // error, so one is supplied.
    if (!going)
        stop(error.isEmpty() ? QStringLiteral("the stream was ended") : error);
    return going;
}

// Bytes of the body as they are meant: kept, or handed to a stream's handler.
bool HttpAnswerReader::keep(const char *data, qsizetype size, QString *error)
{
    // A copy, because `data` points into a buffer that is reused and the handler may keep what it
    // gets.
    if (m_onChunk)
        return m_onChunk(QByteArray(data, size), error);
    if (m_outcome.body.size() + size > m_limits.maxBodyBytes) {
        *error = m_decoder ? QStringLiteral("answer larger than %1 bytes once decoded (%2)")
                                 .arg(m_limits.maxBodyBytes)
                                 .arg(QString::fromLatin1(m_decoder->name()))
                           : QStringLiteral("answer larger than %1 bytes").arg(m_limits.maxBodyBytes);
        return false;
    }
    m_outcome.body.append(data, size);
    return true;
}

void HttpAnswerReader::closed(const QString &cause)
{
    if (m_over)
        return;
    // Closing is the proper end only for a body without a length. With a length it is a cut, for
    // example 40 of 100 bytes, and in the head or in chunked framing the answer broke off.
    if (m_phase == Phase::Body && m_remaining < 0) {
        m_phase = Phase::Done;
    } else if (m_phase == Phase::Body) {
        m_error = QStringLiteral("the answer was cut short: %1 of %2 bytes arrived").arg(m_rawBytes).arg(m_length);
    } else if (m_phase != Phase::Done) {
        m_error = m_outcome.status ? QStringLiteral("the answer broke off (%1)").arg(cause) : cause;
    }
    m_over = true;
}

void HttpAnswerReader::failed(const QString &cause)
{
    // Unlike closed(), a failure is never a proper end, not even for a body that runs until the
    // connection closes.
    stop(m_outcome.status ? QStringLiteral("the answer broke off (%1)").arg(cause) : cause);
}

bool HttpAnswerReader::stop(const QString &cause)
{
    // The first cause is kept, and an answer that is already over gets none. The result is false
    // so that callers can write "return stop(...)".
    if (m_error.isEmpty() && !m_over)
        m_error = cause;
    m_over = true;
    return false;
}

ReplyOutcome HttpAnswerReader::outcome()
{
    ReplyOutcome outcome = std::move(m_outcome);
    m_outcome = {};
    outcome.error = m_error.isEmpty() && !m_over ? QStringLiteral("the answer is not over") : m_error;
    // The framing may be complete while the compressed stream inside it is not; only the decoder
    // can tell that its end was reached.
    if (outcome.error.isEmpty() && outcome.status == 200 && m_decoder && !m_decoder->finished())
        outcome.error
            = QStringLiteral("the answer's %1 body was cut short").arg(QString::fromLatin1(m_decoder->name()));
    // The body of a failed answer is dropped, unless the limits ask to keep that of a refusal: an
    // answer that arrived whole but with another status.
    if (!outcome.ok() && !(m_limits.keepRefusalBody && outcome.error.isEmpty() && outcome.status != 0))
        outcome.body.clear();
    m_decoder.reset();
    return outcome;
}

QString ReplyOutcome::failure() const
{
    // An error comes before the status, since an answer with status 200 may still have broken off.
    // An empty text means success.
    if (!error.isEmpty())
        return error;
    if (status != 200)
        return QStringLiteral("HTTP status %1").arg(status);
    return {};
}

void exchangeBounded(QObject *context, const HttpRequest &request, const ReplyLimits &limits,
                     std::function<void(ReplyOutcome)> done, ChunkHandler onChunk)
{
    // The exchange is a child of `context` and deletes itself once `done` is called. `done` comes
    // later from the event loop, even for a URL refused at once; if the context is destroyed
    // first, it is not called.
    auto *exchange = new Exchange(context, request, limits, std::move(done), std::move(onChunk));
    exchange->start();
}

} // namespace varnhold
