// A bridge client's message on arbitrary bytes: never a crash, an error with a reason or an
// event whose dates the clock holds, and for a comment object the member left out ("history")
// is the only difference the script reader sees.

#include "host/sources/BridgeMessage.h"
#include "host/sources/Script.h"

#include <varnhold/time/Clock.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

using namespace varnhold;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const QDateTime now = Clock::fromNanos(script::kEarliestNanos);
    const auto parsed = bridge::parseMessage(text, true, now);
    if (const auto *error = std::get_if<bridge::MessageError>(&parsed)) {
        if (error->reason.isEmpty())
            std::abort();
    } else if (const auto *comment = std::get_if<CommentArrived>(&std::get<ViewerEvent>(parsed))) {
        const std::int64_t date = Clock::toNanos(comment->comment.rawDate);
        if (date < script::kEarliestNanos || date > script::kLatestNanos)
            std::abort();
    }

    const QJsonDocument document = QJsonDocument::fromJson(text);
    const QJsonObject message = document.object();
    if (!document.isObject() || message.size() != 1 || !message.begin().value().isObject())
        return 0;
    QJsonObject inner = message.begin().value().toObject();
    inner.remove(QStringLiteral("history"));
    const QJsonDocument left = QJsonDocument::fromJson(bridge::withoutInnerMember(text, QStringLiteral("history")));
    if (left.object() != QJsonObject { { message.begin().key(), inner } })
        std::abort();
    return 0;
}
