#pragma once
// The play transcript: one JSON object per line for every action a plug-in takes through
// the viewer, stamped with the clock and the plug-in's name. Safe from any thread.

#include <QJsonValue>
#include <QString>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

namespace varnhold {

class Clock;

class Transcript {
public:
    using Fields = std::vector<std::pair<QString, QJsonValue>>;
    // Listeners get every line (a JSON object and its line feed) on the thread that wrote it,
    // in the order written, under the transcript's lock: they must be quick and must not
    // write to the transcript themselves.
    using Listener = std::function<void(const QByteArray &line)>;
    // `out` may be null: the lines go to the listeners only.
    Transcript(std::shared_ptr<Clock> clock, FILE *out);

    // Returns an id for removeListener().
    int addListener(Listener listener);
    void removeListener(int id);

    // Writes {"t":..., "plugin":..., "event":..., fields...} in that order.
    void event(const QString &plugin, const QString &event, const Fields &fields);
    // The same line for fields that are all text or flags, without a QJsonValue for each
    // (an utterance comes with every comment). Keys are plain ASCII names, written as given.
    using TextOrFlag = std::variant<QString, bool>;
    void textEvent(const QString &plugin, const QString &event,
                   std::initializer_list<std::pair<const char *, TextOrFlag>> fields);
    static QString timestamp(const Clock &clock);
    // One line as event() writes it, with `time` for "t".
    static QByteArray encodeLine(const QString &time, const QString &plugin, const QString &event,
                                 const Fields &fields);

private:
    static QByteArray lineStart(const QString &time, const QString &plugin, const QString &event);
    void write(const QByteArray &line);

    std::shared_ptr<Clock> m_clock;
    FILE *m_out;
    std::mutex m_mutex;
    std::vector<std::pair<int, Listener>> m_listeners;
    int m_nextListener = 1;
};

} // namespace varnhold
