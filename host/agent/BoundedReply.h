#pragma once
// One HTTP answer read within bounds, for every client of the service that reads a
// QNetworkReply (the agent's requests, the live connection's pages and streams):
//
// - a time limit for the whole answer;
// - a byte limit on the body as it arrives, both as sent and once its Content-Encoding (gzip
//   or deflate, decoded here, not by Qt) is decoded: the reply is aborted the moment either
//   would pass it, and Qt's own buffer for the reply is bounded too, so an endless answer or
//   a small body that decodes to gigabytes costs a bounded amount of memory;
// - only status 200 with the whole body counts: a body shorter than its Content-Length, a
//   compressed body that cannot be decoded, a network error after the status, are each a
//   failure with a cause of our own wording (never Qt's text, which carries the URL and its
//   query, where tokens ride).
//
// A stream (an answer meant to be read as it comes, without end) passes `onChunk`: the body
// is then handed over piece by piece as it arrives (each at most about readBufferBytes) and
// not kept, so the byte limit does not apply; the handler bounds what it keeps and may end
// the answer by returning false. The time limit still applies: a stream passes a long one.
//
// Threads: everything on the reply's thread. `done` is called exactly once, after which the
// reply is deleted (later); the caller must not touch it.
//
// prepareRequest() sets what every request of ours carries: no redirects, no cache, no
// cookie jar (cookies are the user's file only, set by the caller as a header; a Set-Cookie
// in an answer is never kept or sent back) and the encodings readBoundedReply decodes.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

class QNetworkReply;
class QNetworkRequest;

namespace varnhold {

struct ReplyLimits {
    std::chrono::milliseconds timeout { 10000 };
    qint64 maxBodyBytes = 4 * 1024 * 1024;
    // Qt's buffer between its network thread and the reply; small keeps memory bounded.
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

// Reads `reply` (just made, nothing read yet) and calls `done` once it is over.
void readBoundedReply(QNetworkReply *reply, const ReplyLimits &limits, std::function<void(ReplyOutcome)> done,
                      ChunkHandler onChunk = {});

// No redirects, no cache, no cookie jar: see above.
void prepareRequest(QNetworkRequest &request);

} // namespace varnhold
