#pragma once
// The play transcript: one JSON object per line for every action a plug-in takes through
// the viewer, stamped with the clock and the plug-in's name. Safe from any thread.

#include <QJsonValue>
#include <QString>

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace varnhold {

class Clock;

class Transcript {
public:
    using Fields = std::vector<std::pair<QString, QJsonValue>>;
    Transcript(std::shared_ptr<Clock> clock, FILE *out);

    // Writes {"t":..., "plugin":..., "event":..., fields...} in that order.
    void event(const QString &plugin, const QString &event, const Fields &fields);
    static QString timestamp(const Clock &clock);

private:
    std::shared_ptr<Clock> m_clock;
    FILE *m_out;
    std::mutex m_mutex;
};

} // namespace varnhold
