#include "OverlayFeed.h"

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

} // namespace varnhold
