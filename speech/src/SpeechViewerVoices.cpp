/*
 * Answers which voice a viewer has from a table in memory, loaded from a property list on first
 * use and written back whole after a change. find, set and all take m_lock and call loadLocked
 * themselves, so callers need no loading step. loadLocked also decides, through m_writeRefused,
 * whether writeLocked may touch the file later. saw and seen work under the same lock on a
 * separate bounded list that stays in memory.
 */
#include "SpeechViewerVoices.h"

#include "LearningDictionary.h"

#include <varnhold/foundation/PropertyList.h>
#include <varnhold/time/Clock.h>

#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

namespace varnhold {
namespace {

const QString kNotRead = QStringLiteral("NotRead");
const QString kMethod = QStringLiteral("Method");
const QString kVoice = QStringLiteral("Voice");
const QString kHandle = QStringLiteral("Handle");

std::optional<ViewerVoice> voiceFrom(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    ViewerVoice voice;
    voice.notRead = map.value(kNotRead).toBool();
    voice.method = map.value(kMethod).toString();
    voice.voice = map.value(kVoice).toString();
    voice.handle = map.value(kHandle).toString();
    return voice;
}

} // namespace

SpeechViewerVoices::SpeechViewerVoices(QString file, std::shared_ptr<Clock> clock,
                                       std::function<void(const QString &)> warn)
    : m_file(std::move(file))
    , m_clock(std::move(clock))
    , m_warn(std::move(warn))
{
}

void SpeechViewerVoices::loadLocked()
{
    if (m_loaded)
        return;
    // Set before the read, so a file that fails is tried once and later calls go on with the empty
    // table.
    m_loaded = true;
    if (m_file.isEmpty() || !QFileInfo::exists(m_file))
        return;
    QString error;
    const std::optional<QVariant> value = readPropertyListFile(m_file, &error);
    if (value && value->typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value->toMap();
        // QVariantMap iterates in key order, so of a file with more than kMaxViewers entries the
        // ones sorting first are kept.
        for (auto it = map.begin(); it != map.end() && m_voices.size() < kMaxViewers; ++it) {
            if (const std::optional<ViewerVoice> voice = voiceFrom(it.value()); voice && !it.key().isEmpty())
                m_voices.emplace(it.key(), *voice);
        }
        return;
    }
    const QString aside = unreadableAsideName(m_file, m_clock ? m_clock->now() : QDateTime::currentDateTimeUtc());
    const QString why = error.isEmpty() ? QStringLiteral("is not a table of viewers") : error;
    // QFile::rename does not replace an existing file, so an earlier aside copy of the same name
    // survives and this takes the refusal branch. After a successful rename the path is free, and
    // the next set creates a new file there.
    if (QFile::rename(m_file, aside)) {
        if (m_warn)
            m_warn(QStringLiteral("%1 %2; kept as %3").arg(m_file, why, aside));
    } else {
        m_writeRefused = true;
        if (m_warn)
            m_warn(QStringLiteral("%1 %2 and could not be kept aside; it will not be overwritten").arg(m_file, why));
    }
}

bool SpeechViewerVoices::writeLocked()
{
    if (m_writeRefused || m_file.isEmpty())
        return false;
    QVariantMap map;
    for (const auto &[viewer, voice] : m_voices) {
        QVariantMap entry;
        // Defaults are left out, since voiceFrom reads a missing key as false or empty. A voice
        // name without a method is dropped as well.
        if (voice.notRead)
            entry.insert(kNotRead, true);
        if (!voice.method.isEmpty()) {
            entry.insert(kMethod, voice.method);
            entry.insert(kVoice, voice.voice);
        }
        if (!voice.handle.isEmpty())
            entry.insert(kHandle, voice.handle);
        map.insert(viewer, entry);
    }
    // writePropertyListFile replaces the file in one step.
    if (writePropertyListFile(m_file, map))
        return true;
    if (m_warn)
        m_warn(QStringLiteral("%1 could not be written").arg(m_file));
    return false;
}

std::optional<ViewerVoice> SpeechViewerVoices::find(const QString &viewer)
{
    std::lock_guard lock(m_lock);
    loadLocked();
    const auto found = m_voices.find(viewer);
    if (found == m_voices.end())
        return std::nullopt;
    return found->second;
}

bool SpeechViewerVoices::set(const QString &viewer, const ViewerVoice &voice)
{
    if (viewer.isEmpty())
        return false;
    std::lock_guard lock(m_lock);
    loadLocked();
    // At kMaxViewers a known viewer can still be changed or removed; a new one is refused before
    // anything is written.
    if (voice.isDefault())
        m_voices.erase(viewer);
    else if (m_voices.contains(viewer) || m_voices.size() < kMaxViewers)
        m_voices[viewer] = voice;
    else
        return false;
    return writeLocked();
}

std::map<QString, ViewerVoice> SpeechViewerVoices::all()
{
    std::lock_guard lock(m_lock);
    loadLocked();
    return m_voices;
}

void SpeechViewerVoices::saw(const QString &viewer, const QString &handle, const QString &comment,
                             const QDateTime &date)
{
    if (viewer.isEmpty())
        return;
    std::lock_guard lock(m_lock);
    SeenViewer entry { viewer, handle, comment.left(200), date };
    // A viewer already listed moves to the front. The old handle is copied before the erase,
    // because the stored iterator dies with its node; a comment without a handle thus keeps the
    // earlier one. Erasing a std::list node leaves the iterators of the other viewers valid.
    if (const auto same = m_seenById.constFind(viewer); same != m_seenById.constEnd()) {
        if (entry.handle.isEmpty())
            entry.handle = same.value()->handle;
        m_seen.erase(same.value());
    }
    m_seen.push_front(std::move(entry));
    m_seenById.insert(viewer, m_seen.begin());
    if (m_seen.size() > kMaxSeen) {
        // The index entry goes first, since its key is read from the node that pop_back destroys.
        m_seenById.remove(m_seen.back().id);
        m_seen.pop_back();
    }
}

std::vector<SeenViewer> SpeechViewerVoices::seen() const
{
    std::lock_guard lock(m_lock);
    return { m_seen.begin(), m_seen.end() };
}

} // namespace varnhold
