/*
 * Turns plug-in events into JSON lines and sends each to the output file and the listeners. A line
 * is stamped and encoded on the calling thread without the lock; write() then takes the lock, so
 * the order of lines is the order in which threads got it, not strictly that of their stamps.
 */
#include "Transcript.h"

#include <varnhold/time/Clock.h>

#include <varnhold/foundation/JsonText.h>

namespace varnhold {

// Leaves the object open: the caller appends its fields, each led by a comma, and closes with "}"
// and the line feed.
QByteArray Transcript::lineStart(const QString &time, const QString &plugin, const QString &event)
{
    QByteArray line;
    line.reserve(128);
    line += "{\"t\":";
    appendJsonString(line, time);
    line += ",\"plugin\":";
    appendJsonString(line, plugin);
    line += ",\"event\":";
    appendJsonString(line, event);
    return line;
}

QByteArray Transcript::encodeLine(const QString &time, const QString &plugin, const QString &event,
                                  const Fields &fields)
{
    QByteArray line = lineStart(time, plugin, event);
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
    const std::int64_t ns = clock.nowNanos();
    std::int64_t ms = ns / 1'000'000;
    // Division truncates towards zero, so times before 1970 need one step down: -1 ns gives 0 with
    // remainder -1, and becomes -1 ms.
    if (ns % 1'000'000 < 0)
        --ms; // as Clock::fromNanos rounds
    // Events come many to a second: the date and time of the second are formatted once
    // (the clock's times are UTC, "YYYY-MM-DDTHH:MM:SSZ" in years of four digits).
    struct Second {
        std::int64_t second = -1;
        QString text;
    };
    // One cache per thread, so no lock is needed. It depends on the second alone and can serve
    // several clocks; the initial -1 matches no second, as ms is not negative here.
    thread_local Second last;
    if (ms >= 0) {
        const std::int64_t second = ms / 1000;
        if (last.second != second) {
            last.text = Clock::fromNanos(second * kNanosPerSecond).toString(Qt::ISODate);
            last.second = second;
        }
        // Other shapes take the slow path below. With 42 ms the digits come out as 0, 4, 2, giving
        // ".042Z"; a whole second has no fraction, as in the slow path.
        if (last.text.size() == 20 && last.text.endsWith(QLatin1Char('Z'))) {
            const int milliseconds = int(ms % 1000);
            if (!milliseconds)
                return last.text;
            QString text = last.text.left(19);
            text += QLatin1Char('.');
            text += QLatin1Char(char('0' + milliseconds / 100));
            text += QLatin1Char(char('0' + milliseconds / 10 % 10));
            text += QLatin1Char(char('0' + milliseconds % 10));
            text += QLatin1Char('Z');
            return text;
        }
    }
    const QDateTime now = Clock::fromNanos(ns);
    return now.toString(now.time().msec() ? Qt::ISODateWithMs : Qt::ISODate);
}

void Transcript::event(const QString &plugin, const QString &event, const Fields &fields)
{
    write(encodeLine(timestamp(*m_clock), plugin, event, fields));
}

void Transcript::textEvent(const QString &plugin, const QString &event,
                           std::initializer_list<std::pair<const char *, TextOrFlag>> fields)
{
    QByteArray line = lineStart(timestamp(*m_clock), plugin, event);
    for (const auto &[key, value] : fields) {
        line += ",\"";
        line += key;
        line += "\":";
        if (const QString *text = std::get_if<QString>(&value))
            appendJsonString(line, *text);
        else
            line += std::get<bool>(value) ? "true" : "false";
    }
    line += "}\n";
    write(line);
}

void Transcript::write(const QByteArray &line)
{
    // Held over the file and the listeners, so both get lines in the same order. The mutex is not
    // recursive: a listener that adds or removes listeners would deadlock, just as one that
    // writes.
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
    // An unknown id changes nothing. Once this returns, the listener is neither running nor called
    // again, because write() calls it under the same lock.
    std::erase_if(m_listeners, [id](const auto &entry) { return entry.first == id; });
}

} // namespace varnhold
