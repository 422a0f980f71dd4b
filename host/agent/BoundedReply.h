#pragma once
// One HTTP exchange whose answer is read within bounds, for every request of the service
// client: the request is written on a socket of the calling thread (HTTP/1.1, one request
// per connection) and the answer is read from that same socket, never through a buffer on
// another thread, so a busy or slow reader only slows the peer down (TCP's own window) and
// never lets bytes pile up in memory. Qt's network access manager is not used for this: its
// own network thread reads without limit until a read-buffer size reaches it, which a
// loaded machine may delay by many megabytes.
//
// - a time limit for the whole exchange;
// - a byte limit on the body as it arrives, both as sent and once its Content-Encoding (gzip
//   or deflate, decoded here) is decoded: the exchange is aborted the moment either would
//   pass it; the answer's head is bounded too;
// - only status 200 with the whole body counts: a body shorter than its Content-Length or
//   its chunks, a compressed body that cannot be decoded, a connection lost after the
//   status, are each a failure with a cause of our own wording (never Qt's text, which may
//   carry the host).
//
// A stream (an answer meant to be read as it comes, without end) passes `onChunk`: the body
// is then handed over piece by piece as it arrives (each at most about readBufferBytes) and
// not kept, so the byte limit does not apply; the handler bounds what it keeps and may end
// the answer by returning false. The time limit still applies: a stream passes a long one.
//
// What every request of ours carries or leaves out: redirects are never followed, nothing is
// cached, no cookie jar (cookies are the user's file only, set by the caller as a header; a
// Set-Cookie in an answer is never kept or sent back), Accept-Encoding names the encodings
// decoded here, and "Connection: close".
//
// Threads: everything on the calling thread, which needs an event loop. `done` is called
// exactly once, from that event loop, never from within the call.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace varnhold {

struct ReplyLimits {
    std::chrono::milliseconds timeout { 10000 };
    qint64 maxBodyBytes = 4 * 1024 * 1024;
    // The socket's read buffer, and the largest piece read at once.
    qint64 readBufferBytes = 64 * 1024;
    // Keep the body of a whole answer of another status than 200 (read within the same
    // bounds), for a caller that reads the service's reason from it.
    bool keepRefusalBody = false;
};

struct ReplyOutcome {
    int status = 0; // 0: no status line arrived
    QByteArray body; // empty for a stream
    QString error; // empty when the answer is whole and fits the bounds
    // True for status 200 with the whole body within the bounds.
    bool ok() const { return error.isEmpty() && status == 200; }
    // The failure as one line (without method and path): the error, or "HTTP status N".
    QString failure() const;
};

// Returns false to end a stream early (the outcome's error is then `reason`, when set).
using ChunkHandler = std::function<bool(const QByteArray &chunk, QString *reason)>;

class Decoder;

// The answer of one HTTP/1.1 request, read from the connection's bytes as they arrive, within
// the limits above: the status line and header lines (the head, at most 64 KiB), then the
// body framed by its Content-Length, by chunks, or by the end of the connection.
class HttpAnswerReader {
public:
    HttpAnswerReader(QByteArray method, const ReplyLimits &limits, ChunkHandler onChunk = {});
    ~HttpAnswerReader();
    HttpAnswerReader(const HttpAnswerReader &) = delete;
    HttpAnswerReader &operator=(const HttpAnswerReader &) = delete;

    // Takes the next bytes; false once the answer is over (whole or failed).
    bool feed(const QByteArray &bytes);
    // The connection ended (`cause` names how): an answer framed by it is whole.
    void closed(const QString &cause);
    // The connection failed, or the caller stops reading; the first cause stays.
    void failed(const QString &cause);
    bool stop(const QString &cause);
    bool isOver() const { return m_over; }
    // What was read; called once, after the answer is over.
    ReplyOutcome outcome();

private:
    enum class Phase { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Done };
    bool takeLine(const QByteArray &line);
    bool readHead(const QByteArray &head);
    bool takeBody(const char *data, qsizetype size);
    bool keep(const char *data, qsizetype size, QString *error);

    QByteArray m_method;
    ReplyLimits m_limits;
    ChunkHandler m_onChunk;
    Phase m_phase = Phase::Head;
    QByteArray m_head;
    QByteArray m_line;
    QMap<QByteArray, QByteArray> m_headers;
    std::unique_ptr<Decoder> m_decoder;
    ReplyOutcome m_outcome;
    QString m_error;
    qint64 m_length = -1;
    qint64 m_remaining = -1;
    qint64 m_rawBytes = 0;
    bool m_over = false;
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url; // http or https
    QList<QPair<QByteArray, QByteArray>> headers; // besides Host, Content-Length, Accept-Encoding, Connection
    QByteArray body; // sent with its Content-Length unless empty for GET or HEAD
};

// Sends `request` and calls `done` once its answer is over. The exchange is a child of
// `context` (on the calling thread): deleting the context ends it without `done`.
void exchangeBounded(QObject *context, const HttpRequest &request, const ReplyLimits &limits,
                     std::function<void(ReplyOutcome)> done, ChunkHandler onChunk = {});

} // namespace varnhold
