#include "Transcript.h"

#include <varnhold/time/Clock.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace varnhold {
namespace {
QByteArray encode(const QJsonValue &value)
{
    // QJsonDocument only takes arrays and objects: encode inside an array, strip it.
    QByteArray bytes = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return bytes.mid(1, bytes.size() - 2);
}
} // namespace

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
    QByteArray line
        = "{\"t\":" + encode(timestamp(*m_clock)) + ",\"plugin\":" + encode(plugin) + ",\"event\":" + encode(event);
    for (const auto &[key, value] : fields)
        line += ',' + encode(key) + ':' + encode(value);
    line += "}\n";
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
