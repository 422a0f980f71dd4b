#include "BoundedReply.h"

#include <QMetaEnum>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <zlib.h>

#include <memory>

namespace varnhold {
namespace {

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
        if (m_ready)
            inflateEnd(&m_stream);
    }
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
        char out[16 * 1024];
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
            if (produced > 0 && !take(out, produced))
                return false;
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

struct State {
    ReplyLimits limits;
    std::function<void(ReplyOutcome)> done;
    ChunkHandler onChunk;
    ReplyOutcome outcome;
    bool headersSeen = false;
    std::unique_ptr<Decoder> decoder;
    qint64 rawBytes = 0;
    bool over = false;
};

QString errorName(QNetworkReply::NetworkError error)
{
    return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
}

// Stops reading for good, with `error` as the cause.
void stop(QNetworkReply *reply, State &state, const QString &error)
{
    if (state.outcome.error.isEmpty())
        state.outcome.error = error;
    reply->abort();
}

// Sets up decoding once the headers are in; false when the encoding is not one we take.
bool readHeaders(QNetworkReply *reply, State &state)
{
    if (state.headersSeen)
        return true;
    state.headersSeen = true;
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (encoding.isEmpty() || encoding == "identity")
        return true;
    if (encoding != "gzip" && encoding != "x-gzip" && encoding != "deflate") {
        state.outcome.error
            = QStringLiteral("the answer's Content-Encoding %1 was not asked for").arg(QString::fromLatin1(encoding));
        return false;
    }
    state.decoder = std::make_unique<Decoder>(encoding);
    return true;
}

// Bytes of the body as they are meant: kept, or handed to a stream's handler.
bool keep(State &state, const char *data, qsizetype size, QString *error)
{
    if (state.onChunk)
        return state.onChunk(QByteArray(data, size), error);
    if (state.outcome.body.size() + size > state.limits.maxBodyBytes) {
        *error = state.decoder ? QStringLiteral("answer larger than %1 bytes once decoded (%2)")
                                     .arg(state.limits.maxBodyBytes)
                                     .arg(QString::fromLatin1(state.decoder->name()))
                               : QStringLiteral("answer larger than %1 bytes").arg(state.limits.maxBodyBytes);
        return false;
    }
    state.outcome.body.append(data, size);
    return true;
}

// Takes what has arrived; false once the answer is stopped.
bool take(QNetworkReply *reply, State &state)
{
    if (!state.outcome.error.isEmpty())
        return false;
    if (!readHeaders(reply, state)) {
        reply->abort();
        return false;
    }
    // Copied out: the answer leaves this thread, the network layer's buffer stays.
    const QByteArray chunk = reply->readAll();
    if (chunk.isEmpty())
        return true;
    state.rawBytes += chunk.size();
    QString error;
    bool going = true;
    if (!state.onChunk && state.rawBytes > state.limits.maxBodyBytes) {
        error = QStringLiteral("answer larger than %1 bytes").arg(state.limits.maxBodyBytes);
        going = false;
    } else if (state.decoder) {
        going = state.decoder->feed(
            chunk, [&](const char *data, qsizetype size) { return keep(state, data, size, &error); }, &error);
    } else {
        going = keep(state, chunk.constData(), chunk.size(), &error);
    }
    if (!going)
        stop(reply, state, error.isEmpty() ? QStringLiteral("the stream was ended") : error);
    return going;
}

void finish(QNetworkReply *reply, State &state)
{
    if (state.over)
        return;
    state.over = true;
    take(reply, state);
    ReplyOutcome &outcome = state.outcome;
    outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    if (outcome.error.isEmpty() && outcome.status == 200) {
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && state.rawBytes < length)
            outcome.error
                = QStringLiteral("the answer was cut short: %1 of %2 bytes arrived").arg(state.rawBytes).arg(length);
        else if (error != QNetworkReply::NoError)
            outcome.error = QStringLiteral("the answer broke off (%1)").arg(errorName(error));
        else if (state.decoder && !state.decoder->finished())
            outcome.error
                = QStringLiteral("the answer's %1 body was cut short").arg(QString::fromLatin1(state.decoder->name()));
    } else if (outcome.error.isEmpty() && outcome.status == 0 && error != QNetworkReply::NoError) {
        // The error's name, not its text: Qt's texts carry the URL and its token.
        outcome.error = errorName(error);
    }
    if (!outcome.ok() && !(state.limits.keepRefusalBody && outcome.error.isEmpty() && outcome.status != 0))
        outcome.body.clear();
    auto done = std::move(state.done);
    ReplyOutcome result = std::move(outcome);
    state.decoder.reset();
    reply->deleteLater();
    done(std::move(result));
}

} // namespace

QString ReplyOutcome::failure() const
{
    if (!error.isEmpty())
        return error;
    if (status != 200)
        return QStringLiteral("HTTP status %1").arg(status);
    return {};
}

void prepareRequest(QNetworkRequest &request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Said by us, so Qt leaves the body as it came and readBoundedReply decodes it in bounds.
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
}

void readBoundedReply(QNetworkReply *reply, const ReplyLimits &limits, std::function<void(ReplyOutcome)> done,
                      ChunkHandler onChunk)
{
    auto state = std::make_shared<State>();
    state->limits = limits;
    state->done = std::move(done);
    state->onChunk = std::move(onChunk);
    reply->setReadBufferSize(limits.readBufferBytes);
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, state] {
        stop(reply, *state, QStringLiteral("no answer within %1 ms").arg(state->limits.timeout.count()));
    });
    timer->start(limits.timeout);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state] {
        if (!state->over)
            take(reply, *state);
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state] { finish(reply, *state); });
}

} // namespace varnhold
