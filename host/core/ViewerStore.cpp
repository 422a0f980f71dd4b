/*
 * Remembers viewers between programs in a hash loaded from a property list at construction. Events
 * enter through take(): a comment updates its viewer's entry and is itself given the acquaintance
 * bits and handle, while a program's start or end saves. m_newThisProgram holds the ids first seen
 * since the last start, and m_dirty tells whether a save has anything to write. Methods ending in
 * Locked expect the caller to hold m_mutex, which is not recursive.
 */
#include "ViewerStore.h"

#include "ViewerFacts.h"

#include <varnhold/foundation/Paths.h>
#include <varnhold/foundation/PropertyList.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/time/Clock.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace varnhold {

const QString PrefKeyStoreHandlesFromComments = QStringLiteral("VarnholdStoreHandlesFromComments");

namespace {

// Keys of the stored file; other programs of the user's may read it, so they keep their spelling.
const QString kViewers = QStringLiteral("Viewers");
const QString kFirstSeen = QStringLiteral("FirstSeen");
const QString kLastSeen = QStringLiteral("LastSeen");
const QString kHandle = QStringLiteral("Handle");
const QString kMuted = QStringLiteral("Muted");

void warn(const QString &message)
{
    std::fprintf(stderr, "varnhold: %s\n", qPrintable(message));
}

} // namespace

ViewerStore::ViewerStore(QString file, std::shared_ptr<UserDefaults> defaults, std::shared_ptr<Clock> clock, int limit)
    : m_file(std::move(file))
    , m_defaults(std::move(defaults))
    , m_clock(std::move(clock))
    , m_limit(std::max(1, limit))
{
    // Loaded viewers are not put in m_newThisProgram, so they count as known from the first
    // comment.
    load();
    std::lock_guard lock(m_mutex);
    trimLocked();
}

ViewerStore::~ViewerStore()
{
    save();
}

QString ViewerStore::defaultFile()
{
    return paths::join(paths::applicationSupportFolder(), QStringLiteral("viewers.plist"));
}

void ViewerStore::load()
{
    // No file yet is the normal first run: the store starts empty, without a warning.
    if (m_file.isEmpty() || !QFileInfo::exists(m_file))
        return;
    QString error;
    const std::optional<QVariant> value = readPropertyListFile(m_file, &error);
    const QVariantMap root = value ? value->toMap() : QVariantMap();
    if (!value || value->typeId() != QMetaType::QVariantMap
        || root.value(kViewers).typeId() != QMetaType::QVariantMap) {
        // Moved aside, so that no save overwrites what the user may want back.
        const QDateTime now = m_clock ? m_clock->now() : QDateTime::currentDateTimeUtc();
        const QString stamp = now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        QString aside = QStringLiteral("%1.unreadable-%2").arg(m_file, stamp);
        // The stamp has whole seconds, so a second unreadable file within one second gets "-2",
        // the next "-3".
        for (int n = 2; QFileInfo::exists(aside); ++n)
            aside = QStringLiteral("%1.unreadable-%2-%3").arg(m_file, stamp).arg(n);
        const QString why = error.isEmpty() ? QStringLiteral("not a store of viewers") : error;
        if (QFile::rename(m_file, aside)) {
            warn(QStringLiteral("%1 cannot be read (%2); kept as %3").arg(m_file, why, aside));
        } else {
            warn(QStringLiteral("%1 cannot be read (%2) nor kept aside; it will not be overwritten").arg(m_file, why));
            // Stays set for the life of the store: saveLocked() then skips writing and the file
            // keeps its content.
            m_saveRefused = true;
        }
        return;
    }
    const QVariantMap viewers = root.value(kViewers).toMap();
    for (auto it = viewers.begin(); it != viewers.end(); ++it) {
        // A malformed entry is skipped without giving up the rest. As the file is written whole,
        // the next write leaves it out.
        if (it.key().isEmpty() || it.value().typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap fields = it.value().toMap();
        Viewer viewer;
        viewer.firstSeen = fields.value(kFirstSeen).toDateTime();
        viewer.lastSeen = fields.value(kLastSeen).toDateTime();
        const QString handle = fields.value(kHandle).toString();
        if (!handle.isEmpty())
            viewer.handle = handle;
        viewer.muted = fields.value(kMuted).toBool();
        m_viewers.insert(it.key(), viewer);
    }
}

void ViewerStore::setWritable(bool writable)
{
    std::lock_guard lock(m_mutex);
    m_writable = writable;
}

bool ViewerStore::writable() const
{
    std::lock_guard lock(m_mutex);
    return m_writable;
}

void ViewerStore::startProgram()
{
    std::lock_guard lock(m_mutex);
    // Whoever was new until now is known from here on, and loses the newcomer bit with the next
    // comment.
    m_newThisProgram.clear();
    saveLocked();
}

// Finds or creates the entry for id. The reference holds only under the lock and until the hash
// next changes, so callers finish with it before saveLocked(), which may trim.
ViewerStore::Viewer &ViewerStore::entryLocked(const QString &id, const QDateTime &date)
{
    auto it = m_viewers.find(id);
    // The tenth of slack spares a pass over all viewers at each newcomer: with a limit of 100000,
    // trimming waits for 110000 entries and then goes back to 100000.
    if (it == m_viewers.end()) {
        // Bounded in memory too, a tenth over the limit at most between saves.
        if (m_viewers.size() >= qsizetype(m_limit) + m_limit / 10)
            trimLocked();
        // Inserted after the trim, so the new entry cannot be dropped by it, and the iterator is
        // set afresh.
        it = m_viewers.insert(id, Viewer { date, date, std::nullopt, false });
        m_newThisProgram.insert(id);
        m_dirty = true;
    }
    return *it;
}

bool ViewerStore::apply(CommentArrived &arrived)
{
    NicoLiveComment::Data &comment = arrived.comment;
    NicoLiveUser::Data &user = arrived.user;
    if (comment.anonymous) {
        user.acquaintance |= AcquaintanceNewcomer4; // never remembered, so never known
        return true;
    }
    if (!user.userId || user.userId->isEmpty())
        return true;
    // Learning is on unless the setting is present and false. It is read before the lock is taken,
    // so no call into the defaults happens under m_mutex.
    const bool learn = !m_defaults || !m_defaults->objectForKey(PrefKeyStoreHandlesFromComments).isValid()
        || m_defaults->boolForKey(PrefKeyStoreHandlesFromComments);
    const std::optional<QString> named = learn ? ViewerFacts::handleIn(comment.comment) : std::nullopt;

    std::lock_guard lock(m_mutex);
    Viewer &viewer = entryLocked(*user.userId, comment.rawDate);
    // Returns before anything is updated: a muted viewer's lastSeen stands still and no handle is
    // learned.
    if (viewer.muted)
        return false;
    // Only moves forward, so backlog or comments out of order cannot set it back; an invalid date
    // leaves it alone.
    if (comment.rawDate.isValid() && (!viewer.lastSeen.isValid() || comment.rawDate > viewer.lastSeen)) {
        viewer.lastSeen = comment.rawDate;
        m_dirty = true;
    }
    if (named && viewer.handle != named) {
        viewer.handle = named;
        m_dirty = true;
    }
    if (m_newThisProgram.contains(*user.userId))
        user.acquaintance |= AcquaintanceNewcomer4;
    // A handle that came with the event wins over the stored one, which only fills a gap.
    if (viewer.handle && !(user.handlename && !user.handlename->isEmpty()))
        user.handlename = viewer.handle;
    if (user.handlename && !user.handlename->isEmpty())
        user.acquaintance |= AcquaintanceHandleNameKnown;
    return true;
}

// False comes only from a muted viewer's comment. A failed save does not drop the event, and
// ProgramScheduled passes through untouched.
bool ViewerStore::take(ViewerEvent &event)
{
    if (std::holds_alternative<ProgramStarted>(event)) {
        startProgram();
    } else if (auto *comment = std::get_if<CommentArrived>(&event)) {
        return apply(*comment);
    } else if (std::holds_alternative<ProgramEnded>(event)) {
        save();
    }
    return true;
}

std::optional<ViewerStore::Viewer> ViewerStore::viewer(const QString &id) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_viewers.constFind(id);
    if (it == m_viewers.cend())
        return std::nullopt;
    return *it;
}

void ViewerStore::setHandle(const QString &id, std::optional<QString> handle)
{
    if (id.isEmpty())
        return;
    // A blank name means the same as nullopt: the handle is removed. An id not seen before still
    // gets an entry.
    if (handle && handle->trimmed().isEmpty())
        handle.reset();
    {
        std::lock_guard lock(m_mutex);
        const QDateTime now = m_clock ? m_clock->now() : QDateTime::currentDateTimeUtc();
        Viewer &viewer = entryLocked(id, now);
        m_newThisProgram.remove(id); // named by the broadcaster: known from now on
        viewer.handle = handle ? std::optional<QString>(handle->trimmed()) : std::nullopt;
        m_dirty = true;
        saveLocked();
    }
    // Called after the block has released the lock, since changed() takes it again.
    changed();
}

void ViewerStore::setMuted(const QString &id, bool muted)
{
    if (id.isEmpty())
        return;
    {
        std::lock_guard lock(m_mutex);
        const QDateTime now = m_clock ? m_clock->now() : QDateTime::currentDateTimeUtc();
        // Creates the entry if needed, so a viewer can be muted before ever commenting. Unlike
        // setHandle(), this leaves a new viewer a newcomer.
        Viewer &viewer = entryLocked(id, now);
        viewer.muted = muted;
        m_dirty = true;
        saveLocked();
    }
    changed();
}

bool ViewerStore::isMuted(const QString &id) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_viewers.constFind(id);
    return it != m_viewers.cend() && it->muted;
}

QStringList ViewerStore::muted() const
{
    std::lock_guard lock(m_mutex);
    QStringList ids;
    for (auto it = m_viewers.cbegin(); it != m_viewers.cend(); ++it) {
        if (it->muted)
            ids.append(it.key());
    }
    // A hash has no stable order; sorting gives the same list for the same viewers.
    ids.sort();
    return ids;
}

qsizetype ViewerStore::size() const
{
    std::lock_guard lock(m_mutex);
    return m_viewers.size();
}

bool ViewerStore::save()
{
    std::lock_guard lock(m_mutex);
    return saveLocked();
}

void ViewerStore::trimLocked()
{
    // The check also keeps the cut within the vector. With 5 viewers and a limit of 3, the cut is
    // at index 2 and the two entries before it go.
    if (m_viewers.size() > m_limit) {
        // The latest seen stay; the store never grows past its bound, in memory or on disk.
        std::vector<std::pair<QDateTime, QString>> byLastSeen;
        byLastSeen.reserve(std::size_t(m_viewers.size()));
        for (auto it = m_viewers.cbegin(); it != m_viewers.cend(); ++it)
            byLastSeen.emplace_back(it->lastSeen, it.key());
        const auto cut = byLastSeen.end() - m_limit;
        // Only the split matters, so this avoids a full sort. Equal times are settled by id; a
        // handle or a mute has no influence on who stays.
        std::nth_element(byLastSeen.begin(), cut, byLastSeen.end());
        for (auto it = byLastSeen.begin(); it != cut; ++it) {
            m_viewers.remove(it->second);
            // Forgotten here too, so the set holds no ids without an entry. Someone who returns
            // after being trimmed is a newcomer again.
            m_newThisProgram.remove(it->second);
        }
        m_dirty = true;
    }
}

bool ViewerStore::saveLocked()
{
    // Comes before the check of m_dirty because trimming may set it.
    trimLocked();
    // Having nothing to write, or not being allowed to, is no failure. m_dirty is kept, so changes
    // made while read-only are written by a save after setWritable(true).
    if (!m_dirty || !m_writable || m_file.isEmpty() || m_saveRefused)
        return true;
    QVariantMap viewers;
    for (auto it = m_viewers.cbegin(); it != m_viewers.cend(); ++it) {
        // Invalid dates, a missing handle and an unmuted state are left out; load() turns their
        // absence back into the same values.
        QVariantMap fields;
        if (it->firstSeen.isValid())
            fields.insert(kFirstSeen, it->firstSeen.toUTC());
        if (it->lastSeen.isValid())
            fields.insert(kLastSeen, it->lastSeen.toUTC());
        if (it->handle)
            fields.insert(kHandle, *it->handle);
        if (it->muted)
            fields.insert(kMuted, true);
        viewers.insert(it.key(), fields);
    }
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    if (!writePropertyListFile(m_file, QVariantMap { { kViewers, viewers } })) {
        warn(QStringLiteral("cannot write %1; the viewers seen are kept until the next try").arg(m_file));
        return false;
    }
    // Cleared only after a successful write: after a failure the next save tries again with
    // everything in memory.
    m_dirty = false;
    return true;
}

void ViewerStore::setObserver(std::function<void()> observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

void ViewerStore::changed()
{
    // The observer is copied under the lock and called without it, so it may call back into the
    // store. The copy also keeps it alive if setObserver() replaces it meanwhile.
    std::function<void()> observer;
    {
        std::lock_guard lock(m_mutex);
        observer = m_observer;
    }
    if (observer)
        observer();
}

} // namespace varnhold
