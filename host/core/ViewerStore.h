#pragma once
// What the viewer remembers of viewers from one program to the next, whatever the source of
// the comments: viewers.plist in the application-support folder. Per viewer id (never an
// anonymous one): when the viewer was first and last seen, the handle name the broadcaster
// knows them by, and whether they are muted.
//
//   if (store.take(event)) deliver(event);   // every event of every source, in order
//
// apply() gives a viewer seen in no earlier program the newcomer bit (4) on every comment of
// this program, and a known handle (bit 1, handlename) from the first comment on; a handle
// named at the end of a comment ("...@name") is stored unless the setting
// "VarnholdStoreHandlesFromComments" is false.
//
// File: a dictionary {"Viewers": {id: {"FirstSeen": date, "LastSeen": date, "Handle": text,
// "Muted": true}}}, written whole and atomically, bounded to the kLimit latest seen viewers.
// A file that cannot be read is moved aside ("viewers.plist.unreadable-<date>") and the
// store starts empty. A read-only store (a replay without --remember-viewers) changes in
// memory only.
//
// Threads: every member may be called from any thread (one lock).

#include "ViewerEvents.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace varnhold {

class Clock;
class UserDefaults;

extern const QString PrefKeyStoreHandlesFromComments; // "VarnholdStoreHandlesFromComments"

class ViewerStore {
public:
    static constexpr int kLimit = 100000;
    struct Viewer {
        QDateTime firstSeen;
        QDateTime lastSeen;
        std::optional<QString> handle;
        bool muted = false;
    };

    // Reads `file` (empty: a store that lives in memory only). `defaults` (may be null) holds
    // the setting above; `clock` dates the unreadable file's new name. `limit`: the viewers kept.
    ViewerStore(QString file, std::shared_ptr<UserDefaults> defaults, std::shared_ptr<Clock> clock, int limit = kLimit);
    // Saves what changed.
    ~ViewerStore();
    ViewerStore(const ViewerStore &) = delete;
    ViewerStore &operator=(const ViewerStore &) = delete;
    // The user's viewers.plist.
    static QString defaultFile();

    // False: changes stay in memory, the file is never written.
    void setWritable(bool writable);
    bool writable() const;

    // A new program: every viewer seen so far is from an earlier program. Saves what changed.
    void startProgram();
    // The comment's user as the viewer knows them (acquaintance bits, handle); records the
    // viewer as seen. False when the viewer is muted: the comment is neither shown nor
    // delivered.
    bool apply(CommentArrived &arrived);
    // What every source's events go through before they are shown or delivered: a start
    // starts a program, a comment is applied, an end saves. False: drop the event (muted).
    bool take(ViewerEvent &event);

    std::optional<Viewer> viewer(const QString &id) const;
    // Set (or with nullopt remove) the handle of `id`, and save.
    void setHandle(const QString &id, std::optional<QString> handle);
    void setMuted(const QString &id, bool muted);
    bool isMuted(const QString &id) const;
    QStringList muted() const;
    qsizetype size() const;

    // Writes the file when something changed since it was read or written; false when a
    // write failed (the old file stays).
    bool save();
    // Told after every change made through setHandle() and setMuted(), on the thread that
    // made it, without the lock.
    void setObserver(std::function<void()> observer);

private:
    void load();
    Viewer &entryLocked(const QString &id, const QDateTime &date);
    bool saveLocked();
    // Drops the longest unseen viewers beyond the limit.
    void trimLocked();
    void changed();

    const QString m_file;
    const std::shared_ptr<UserDefaults> m_defaults;
    const std::shared_ptr<Clock> m_clock;
    const int m_limit;
    mutable std::mutex m_mutex;
    QHash<QString, Viewer> m_viewers;
    QSet<QString> m_newThisProgram;
    bool m_writable = true;
    bool m_dirty = false;
    bool m_saveRefused = false; // the unreadable file could not be moved aside
    std::function<void()> m_observer;
};

} // namespace varnhold
