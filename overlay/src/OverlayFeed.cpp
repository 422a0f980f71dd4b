#include "OverlayFeed.h"

#include <varnhold/HostInterface.h>
#include <varnhold/foundation/JsonText.h>

#include <algorithm>
#include <charconv>

namespace varnhold {

bool OverlayFeed::startProgram(const QString &program)
{
    if (program == m_program)
        return false;
    m_program = program;
    m_entries.clear();
    return true;
}

void OverlayFeed::append(const QString &program, qint64 seq, QByteArray message)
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

namespace {

void appendNumber(QByteArray &out, qint64 value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end - digits);
}

} // namespace

QByteArray overlayCommentMessage(const QString &program, qint64 seq, const NicoLiveComment &comment,
                                 const QString &text, double atMs)
{
    std::optional<QString> name;
    if (const auto &user = comment.user(); user && (user->acquaintance() & AcquaintanceHandleNameKnown)
        && user->handlename() && !user->handlename()->isEmpty())
        name = user->handlename();
    // Written straight, in the order and form a QJsonDocument of the same object takes (keys
    // sorted): a document per comment would be most of what the overlay costs.
    QByteArray out;
    // Room for the longest each string can take (six bytes a UTF-16 unit), so that it is
    // never moved while it is written.
    out.reserve(160 + (text.size() + program.size() + (name ? name->size() : 0)) * 6);
    out += "{\"at\":";
    appendJsonValue(out, atMs);
    out += ",\"name\":";
    if (name)
        appendJsonString(out, *name);
    else
        out += "null";
    out += ",\"no\":";
    appendNumber(out, qint64(comment.no()));
    out += comment.owner() ? ",\"owner\":true" : ",\"owner\":false";
    out += ",\"premium\":";
    appendNumber(out, comment.premium());
    out += ",\"program\":";
    appendJsonString(out, program);
    out += ",\"seq\":";
    appendNumber(out, seq);
    out += ",\"text\":";
    appendJsonString(out, text);
    out += ",\"type\":\"comment\"}";
    return out;
}

} // namespace varnhold
