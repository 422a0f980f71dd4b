#include "OverlayFeed.h"

#include <varnhold/HostInterface.h>
#include <varnhold/foundation/JsonText.h>

#include <algorithm>

namespace varnhold {

bool OverlayFeed::startProgram(const QString &program)
{
    if (program == m_program)
        return false;
    m_program = program;
    m_entries.clear();
    return true;
}

void OverlayFeed::append(const QString &program, qint64 seq, QString message)
{
    startProgram(program);
    m_entries.push_back({ seq, std::move(message) });
    while (qsizetype(m_entries.size()) > kBacklog)
        m_entries.pop_front();
}

std::vector<const OverlayFeed::Entry *> OverlayFeed::missedBy(const std::optional<QString> &program, qint64 after) const
{
    std::vector<const Entry *> missed;
    if (!program || program->isEmpty())
        return missed;
    if (*program != m_program)
        after = 0;
    // Numbers rise, so a binary search finds the first one after `after`.
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), after + 1,
                               [](const Entry &entry, qint64 seq) { return entry.seq < seq; });
    for (; it != m_entries.end(); ++it)
        missed.push_back(&*it);
    return missed;
}

QString overlayCommentMessage(const QString &program, qint64 seq, const NicoLiveComment &comment, const QString &text,
                              double atMs)
{
    // Written straight, in the order and form a QJsonDocument of the same object takes (keys
    // sorted): a document per comment was most of what the overlay cost the comment thread.
    QByteArray out;
    out.reserve(160 + text.size() * 3);
    out += "{\"at\":";
    appendJsonValue(out, atMs);
    out += ",\"name\":";
    if (const auto &user = comment.user(); user && (user->acquaintance() & AcquaintanceHandleNameKnown)
        && user->handlename() && !user->handlename()->isEmpty())
        appendJsonString(out, *user->handlename());
    else
        out += "null";
    out += ",\"no\":";
    out += QByteArray::number(qint64(comment.no()));
    out += comment.owner() ? ",\"owner\":true" : ",\"owner\":false";
    out += ",\"premium\":";
    out += QByteArray::number(comment.premium());
    out += ",\"program\":";
    appendJsonString(out, program);
    out += ",\"seq\":";
    out += QByteArray::number(seq);
    out += ",\"text\":";
    appendJsonString(out, text);
    out += ",\"type\":\"comment\"}";
    return QString::fromUtf8(out);
}

} // namespace varnhold
