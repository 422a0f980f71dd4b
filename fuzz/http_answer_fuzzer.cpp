// An HTTP answer as the agent reads it off the connection, in pieces. Byte 0 chooses the
// request's method (odd: HEAD), whether a refusal's body is kept, and the size of the pieces
// the rest arrives in. Whatever arrives, the kept body stays within the limit, an answer
// counted whole has no error, and the status is none or a three-digit one.

#include "host/agent/BoundedReply.h"

#include <cstdint>
#include <cstdlib>

using namespace varnhold;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t control = data[0];
    ReplyLimits limits;
    limits.maxBodyBytes = 64 * 1024;
    limits.keepRefusalBody = control & 2;
    HttpAnswerReader reader(control & 1 ? "HEAD" : "GET", limits);
    const size_t piece = 1 + (control >> 2) * 37;
    for (size_t at = 1; at < size; at += piece) {
        const size_t length = at + piece < size ? piece : size - at;
        if (!reader.feed(QByteArray(reinterpret_cast<const char *>(data + at), qsizetype(length))))
            break;
    }
    reader.closed(QStringLiteral("RemoteHostClosedError"));
    const ReplyOutcome outcome = reader.outcome();
    if (outcome.body.size() > limits.maxBodyBytes)
        std::abort();
    if (outcome.ok() && !outcome.error.isEmpty())
        std::abort();
    if (outcome.status != 0 && (outcome.status < 200 || outcome.status > 999))
        std::abort();
    return 0;
}
