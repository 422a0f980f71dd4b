/*
 * Drives one QNetworkReply from request to a single Outcome. Bytes go from readyRead through
 * read(), which feeds the data callback and restarts the silence timer. The reply's finished
 * signal, either timer, a status other than 200 or the size bound leads to finish(), which lets
 * only the first of them through. Both callbacks may destroy the stream, so m_alive, a flag held
 * by shared pointer, tells a method still running whether its object exists.
 */
#include "HttpStream.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace varnhold::live {

bool HttpStream::Outcome::retryable() const
{
    // Silent, TimedOut and TooBig are left out: a caller that wants another try after those has to
    // decide it for itself.
    return kind == Failed || (kind == Status && (status == 403 || status >= 500));
}

QString HttpStream::Outcome::said() const
{
    switch (kind) {
    case Done:
        return QStringLiteral("done");
    case Status:
        return QStringLiteral("status %1").arg(status);
    case Silent:
        return QStringLiteral("silent for too long");
    case TimedOut:
        return QStringLiteral("no whole answer in time");
    case TooBig:
        return QStringLiteral("an answer over its size bound");
    case Failed:
        return reason;
    }
    return reason;
}

HttpStream::HttpStream(QNetworkAccessManager &network, const QUrl &url, Options options, Data data, Finished finished)
    : m_url(url)
    , m_options(std::move(options))
    , m_data(std::move(data))
    , m_finished(std::move(finished))
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("User-Agent", m_options.userAgent);
    if (!m_options.cookie.isEmpty())
        request.setRawHeader("Cookie", m_options.cookie);
    m_reply = network.get(request);
    // Qt reads no further ahead than this: a slow reader slows the network down.
    m_reply->setReadBufferSize(256 * 1024);

    m_silence.setSingleShot(true);
    QObject::connect(&m_silence, &QTimer::timeout, [this] { finish({ Outcome::Silent, 0, {} }); });
    if (m_options.silence.count() > 0)
        m_silence.start(m_options.silence);
    m_whole.setSingleShot(true);
    QObject::connect(&m_whole, &QTimer::timeout, [this] { finish({ Outcome::TimedOut, 0, {} }); });
    if (m_options.whole.count() > 0)
        m_whole.start(m_options.whole);

    QObject::connect(m_reply, &QNetworkReply::readyRead, m_reply, [this] { read(); });
    // The reply can finish with bytes still unread, so they are drained first. That drain may
    // destroy the stream or end it, which is why `alive` is copied beforehand and tested before
    // m_done. Status 0 means no HTTP answer came; a 200 whose transfer broke off also counts as
    // Failed, since error() is then set.
    QObject::connect(m_reply, &QNetworkReply::finished, m_reply, [this] {
        const std::shared_ptr<bool> alive = m_alive;
        read();
        if (!*alive || m_done)
            return;
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 200 && m_reply->error() == QNetworkReply::NoError)
            finish({ Outcome::Done, 200, {} });
        else if (status != 0 && status != 200)
            finish({ Outcome::Status, status, {} });
        else
            finish({ Outcome::Failed, status, m_reply->errorString() });
    });
}

HttpStream::~HttpStream()
{
    *m_alive = false;
    m_done = true;
    if (m_reply) {
        // Disconnected before abort(), which emits finished() and would otherwise run the handler
        // on an object being destroyed.
        QObject::disconnect(m_reply, nullptr, nullptr, nullptr);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void HttpStream::read()
{
    if (m_done || !m_reply)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        // Another answer's body is not read: its status ends the stream.
        if (status != 0)
            finish({ Outcome::Status, status, {} });
        return;
    }
    if (m_options.silence.count() > 0)
        m_silence.start(m_options.silence);
    const std::shared_ptr<bool> alive = m_alive;
    while (!m_done && m_reply->bytesAvailable() > 0) {
        qint64 take = std::min<qint64>(m_reply->bytesAvailable(), 64 * 1024);
        // One byte past the bound is asked for, so an answer of exactly maxBytes passes and a
        // longer one is noticed: with maxBytes 100 and 90 read, up to 11 are taken, and the
        // eleventh makes 101 and ends in TooBig before that chunk reaches the callback.
        if (m_options.maxBytes > 0)
            take = std::min(take, m_options.maxBytes - m_bytes + 1);
        const QByteArray bytes = m_reply->read(take);
        if (bytes.isEmpty())
            break;
        m_bytes += bytes.size();
        if (m_options.maxBytes > 0 && m_bytes > m_options.maxBytes) {
            finish({ Outcome::TooBig, 200, {} });
            return;
        }
        m_data(bytes);
        if (!*alive)
            return; // the callback destroyed the stream
    }
}

void HttpStream::finish(Outcome outcome)
{
    if (m_done)
        return;
    m_done = true;
    m_silence.stop();
    m_whole.stop();
    if (m_reply) {
        QObject::disconnect(m_reply, nullptr, nullptr, nullptr);
        if (!m_reply->isFinished())
            m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    // The callback may destroy this stream: nothing of it is touched afterwards.
    Finished finished = std::move(m_finished);
    // The local keeps the callable and its captures alive even when the call destroys the stream
    // that owned it.
    finished(outcome);
}

} // namespace varnhold::live
