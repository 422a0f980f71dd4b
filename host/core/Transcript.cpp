#include "Transcript.h"

#include <varnhold/time/Clock.h>

#include <varnhold/foundation/JsonText.h>

namespace varnhold {

QByteArray Transcript::encodeLine(const QString &time, const QString &plugin, const QString &event,
                                  const Fields &fields)
{
    QByteArray line;
    line.reserve(128);
    line += "{\"t\":";
    appendJsonString(line, time);
    line += ",\"plugin\":";
    appendJsonString(line, plugin);
    line += ",\"event\":";
    appendJsonString(line, event);
    for (const auto &[key, value] : fields) {
        line += ',';
        appendJsonString(line, key);
        line += ':';
        appendJsonValue(line, value);
    }
    line += "}\n";
    return line;
}

Transcript::Transcript(std::shared_ptr<Clock> clock, FILE *out)
    : m_clock(std::move(clock))
    , m_out(out)
{
}

QString Transcript::timestamp(const Clock &clock)
{
    const QDateTime now = clock.now();
    return now.toString(now.time().msec() ? Qt::ISODateWithMs : Qt::ISODate);
}

void Transcript::event(const QString &plugin, const QString &event, const Fields &fields)
{
    const QByteArray line = encodeLine(timestamp(*m_clock), plugin, event, fields);
    std::lock_guard lock(m_mutex);
    if (m_out) {
        std::fwrite(line.constData(), 1, size_t(line.size()), m_out);
        std::fflush(m_out);
    }
    for (const auto &[id, listener] : m_listeners)
        listener(line);
}

int Transcript::addListener(Listener listener)
{
    std::lock_guard lock(m_mutex);
    const int id = m_nextListener++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

void Transcript::removeListener(int id)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_listeners, [id](const auto &entry) { return entry.first == id; });
}

} // namespace varnhold
