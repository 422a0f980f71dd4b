#pragma once
// Who taught what: every teach and forget command obeyed from a comment, with the viewer's
// user id, the comment number and the time, kept beside learning.plist in
// "learning-history.plist" (an XML property list: a dictionary whose "Records" array holds
// one dictionary per command, oldest first). learning.plist keeps its own format.
//
// Undoing works on the dictionary as it is now: only the latest record of a word can be
// undone, and only while the word still holds what that record left (a teach: its reading;
// a forget: no entry), so an edit made since is never overwritten.
//
// Plain values and functions; the learning dictionary holds them under its lock.

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <optional>
#include <vector>

namespace varnhold {

using LearningEntries = QMap<QString, QString>;

// The comment a command came from. An empty viewer means the viewer gave no user id.
struct LearningSource {
    QString viewer;
    quint64 comment = 0;
};

struct LearningRecord {
    enum class Kind { Teach, Forget };
    Kind kind = Kind::Teach;
    QString word;
    // The reading taught, or the one forgotten.
    QString reading;
    // A teach: the reading it replaced, if the word had one.
    std::optional<QString> previous;
    QString viewer;
    quint64 comment = 0;
    QDateTime date;
    bool undone = false;
    // The records of one import share a batch: one undo takes them all back.
    QString batch;

    bool operator==(const LearningRecord &) const = default;
};

using LearningRecords = std::vector<LearningRecord>;

// At most this many records are kept, the oldest going first: every command writes the
// whole file (about 15 ms at this size), on the comment thread.
constexpr std::size_t kLearningHistoryLimit = 2000;

// The history's file beside the dictionary file `learningFile` (empty for an empty path).
QString learningHistoryFile(const QString &learningFile);

QVariant learningHistoryToPropertyList(const LearningRecords &records);
// Nullopt when `value` is not a history at all; records that are not well formed are left
// out and `dropped` is set.
std::optional<LearningRecords> learningHistoryFromPropertyList(const QVariant &value, bool *dropped);

// Appends and drops the oldest records beyond kLearningHistoryLimit.
void appendLearningRecord(LearningRecords &records, LearningRecord record);

// Which viewers an undo considers: all of them (nullopt) or one (an empty id: those
// without one).
using ViewerFilter = std::optional<QString>;

// Undoes the latest record (of the filtered viewer, of teaches only when `teachesOnly`)
// that is still in effect: a taught word gets back the reading it replaced, or goes; a
// forgotten word gets its reading back. The record is marked undone; so is every other
// record of its batch still in effect, undone with it. Returns the word, or nullopt when
// nothing could be undone.
std::optional<QString> undoLatestLearning(LearningEntries &entries, LearningRecords &records,
                                          const ViewerFilter &viewer, bool teachesOnly = false);

// For every word whose reading was taught by a comment (the word's latest record is a
// teach still in effect): that record.
QHash<QString, LearningRecord> teachersOf(const LearningEntries &entries, const LearningRecords &records);

} // namespace varnhold
