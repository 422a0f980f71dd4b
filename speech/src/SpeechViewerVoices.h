#pragma once
// Speech's own table of viewers: for a viewer's user id, "never read" or a voice (method
// and voice) that wins over the voice of the speaker class. Kept in
// "speech-viewers.plist" beside learning.plist (an XML property list: a dictionary from
// user id to a dictionary with "NotRead", "Method", "Voice" and "Handle"), written whole
// and atomically at every change; a file that cannot be read is moved aside
// ("speech-viewers.plist.unreadable-<date>") and the table starts empty.
//
// Beside it, the viewers seen in this run (for the dictionary window's list), newest first
// and bounded.
//
// Threads: every operation holds one lock; the pipeline asks on the comment thread, the
// window changes it on the main thread.

#include <QDateTime>
#include <QString>

#include <QHash>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace varnhold {

class Clock;

struct ViewerVoice {
    bool notRead = false;
    // Empty: the speaker class's voice.
    QString method;
    QString voice;
    // The handle name last seen, so that the window can name a viewer not seen this run.
    QString handle;

    bool isDefault() const { return !notRead && method.isEmpty(); }
    bool operator==(const ViewerVoice &) const = default;
};

struct SeenViewer {
    QString id;
    QString handle;
    QString lastComment;
    QDateTime date;
};

class SpeechViewerVoices {
public:
    static constexpr std::size_t kMaxViewers = 10000;
    static constexpr std::size_t kMaxSeen = 2000;

    // `warn` hears what went wrong with the file.
    SpeechViewerVoices(QString file, std::shared_ptr<Clock> clock, std::function<void(const QString &)> warn);

    // Nullopt for a viewer without a setting of its own. Reads the file on first use.
    std::optional<ViewerVoice> find(const QString &viewer);
    // Stores (a default setting removes the viewer) and writes the file; false when the
    // file could not be written (the table in memory holds the change all the same).
    bool set(const QString &viewer, const ViewerVoice &voice);
    std::map<QString, ViewerVoice> all();

    // A comment of `viewer` arrived (the comment thread).
    void saw(const QString &viewer, const QString &handle, const QString &comment, const QDateTime &date);
    // Newest first.
    std::vector<SeenViewer> seen() const;

    const QString &file() const { return m_file; }

private:
    void loadLocked();
    bool writeLocked();

    const QString m_file;
    const std::shared_ptr<Clock> m_clock;
    const std::function<void(const QString &)> m_warn;
    mutable std::mutex m_lock;
    bool m_loaded = false;
    // Set when an unreadable file could not be moved aside: it is not overwritten.
    bool m_writeRefused = false;
    std::map<QString, ViewerVoice> m_voices;
    std::list<SeenViewer> m_seen;
    QHash<QString, std::list<SeenViewer>::iterator> m_seenById;
};

} // namespace varnhold
