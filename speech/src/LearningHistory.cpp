/*
 * Turns the records of teach and forget commands into a property list and back, bounds their
 * number, and works out from them what can be undone and who taught a word. It keeps no changing
 * state and takes no lock: the functions work on the entries and records passed in, so the caller
 * must keep both from changing meanwhile. Records stand oldest first. Undo and the search for
 * teachers share one walk from the newest record back, and trust a record only while the
 * dictionary still is as that record left it.
 */
#include "LearningHistory.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace varnhold {
namespace {

// These strings are the file's format: with another spelling here, files already written no longer
// read back. The last two are values of Kind, not keys.
const QString kRecords = QStringLiteral("Records");
const QString kKind = QStringLiteral("Kind");
const QString kWord = QStringLiteral("Word");
const QString kReading = QStringLiteral("Reading");
const QString kPrevious = QStringLiteral("Previous");
const QString kViewer = QStringLiteral("Viewer");
const QString kComment = QStringLiteral("Comment");
const QString kDate = QStringLiteral("Date");
const QString kUndone = QStringLiteral("Undone");
const QString kBatch = QStringLiteral("Batch");
const QString kTeach = QStringLiteral("teach");
const QString kForget = QStringLiteral("forget");

// The type is checked before toString() because QVariant would also turn a number or a date into
// text.
bool isString(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

// Nullopt when the kind is unknown, the word is empty or a required value has the wrong type. An
// empty reading is accepted, and an optional value of the wrong type counts as absent.
std::optional<LearningRecord> recordFrom(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    LearningRecord record;
    const QString kind = map.value(kKind).toString();
    if (kind == kTeach)
        record.kind = LearningRecord::Kind::Teach;
    else if (kind == kForget)
        record.kind = LearningRecord::Kind::Forget;
    else
        return std::nullopt;
    const QVariant word = map.value(kWord);
    const QVariant reading = map.value(kReading);
    const QVariant comment = map.value(kComment);
    const QVariant date = map.value(kDate);
    // The number is written unsigned, but either signedness is accepted when it is read.
    if (!isString(word) || word.toString().isEmpty() || !isString(reading)
        || (comment.typeId() != QMetaType::LongLong && comment.typeId() != QMetaType::ULongLong)
        || date.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    record.word = word.toString();
    record.reading = reading.toString();
    record.comment = comment.toULongLong();
    record.date = date.toDateTime().toUTC();
    if (const QVariant previous = map.value(kPrevious); isString(previous))
        record.previous = previous.toString();
    if (const QVariant viewer = map.value(kViewer); isString(viewer))
        record.viewer = viewer.toString();
    record.undone = map.value(kUndone).toBool();
    if (const QVariant batch = map.value(kBatch); isString(batch))
        record.batch = batch.toString();
    return record;
}

QVariant propertyListOf(const LearningRecord &record)
{
    QVariantMap map { { kKind, record.kind == LearningRecord::Kind::Teach ? kTeach : kForget },
                      { kWord, record.word },
                      { kReading, record.reading },
                      { kComment, qulonglong(record.comment) },
                      { kDate, record.date } };
    // Written even when the previous reading is an empty string: a missing key means that the word
    // had no reading before, and undo then removes the word.
    if (record.previous)
        map.insert(kPrevious, *record.previous);
    if (!record.viewer.isEmpty())
        map.insert(kViewer, record.viewer);
    if (record.undone)
        map.insert(kUndone, true);
    if (!record.batch.isEmpty())
        map.insert(kBatch, record.batch);
    return map;
}

// The record still holds: the dictionary is as it left the word.
bool inEffect(const LearningRecord &record, const LearningEntries &entries)
{
    // Comparing the reading keeps undo from overwriting a later change: a record that taught "b"
    // no longer holds once the word reads "c".
    const auto found = entries.constFind(record.word);
    if (record.kind == LearningRecord::Kind::Forget)
        return found == entries.cend();
    return found != entries.cend() && found.value() == record.reading;
}

// Calls `visit` with the index of every word's latest record that is not undone, newest
// first, until it returns true.
template<typename Visit> void latestOfEveryWord(const LearningRecords &records, Visit visit)
{
    QSet<QString> seen;
    for (std::size_t i = records.size(); i-- > 0;) {
        const LearningRecord &record = records[i];
        if (record.undone || seen.contains(record.word))
            continue;
        // Marked before the visit, so a newer record hides the older ones of its word even when
        // the visitor passes it over. An undone record hides nothing, so the one before it counts
        // again.
        seen.insert(record.word);
        if (visit(i))
            return;
    }
}

} // namespace

QString learningHistoryFile(const QString &learningFile)
{
    // The name is fixed, so dictionaries in the same directory would share one history.
    if (learningFile.isEmpty())
        return QString();
    return QFileInfo(learningFile).dir().filePath(QStringLiteral("learning-history.plist"));
}

QVariant learningHistoryToPropertyList(const LearningRecords &records)
{
    QVariantList list;
    list.reserve(qsizetype(records.size()));
    for (const LearningRecord &record : records)
        list.append(propertyListOf(record));
    return QVariantMap { { kRecords, list } };
}

// Nullopt when the outer shape is wrong; a single bad record is only left out. `dropped` may be
// null and is never set to false here, so the caller initialises it.
std::optional<LearningRecords> learningHistoryFromPropertyList(const QVariant &value, bool *dropped)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant list = value.toMap().value(kRecords);
    if (list.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    // Only the latest records are kept: the older ones of a longer file are not read.
    const QVariantList items = list.toList();
    LearningRecords records;
    // The subtraction is signed, so a short list gives a negative number and starts at 0; one with
    // 5 records too many starts at 5.
    for (qsizetype i = std::max<qsizetype>(0, items.size() - qsizetype(kLearningHistoryLimit)); i < items.size(); ++i) {
        if (std::optional<LearningRecord> record = recordFrom(items.at(i)))
            records.push_back(std::move(*record));
        else if (dropped)
            *dropped = true;
    }
    return records;
}

void appendLearningRecord(LearningRecords &records, LearningRecord record)
{
    records.push_back(std::move(record));
    // Erasing at the front moves every index, so none may be kept across an append.
    if (records.size() > kLearningHistoryLimit)
        records.erase(records.begin(), records.begin() + std::ptrdiff_t(records.size() - kLearningHistoryLimit));
}

std::optional<QString> undoLatestLearning(LearningEntries &entries, LearningRecords &records,
                                          const ViewerFilter &viewer, bool teachesOnly)
{
    std::optional<std::size_t> chosen;
    latestOfEveryWord(records, [&](std::size_t i) {
        const LearningRecord &record = records[i];
        if ((viewer && record.viewer != *viewer) || (teachesOnly && record.kind != LearningRecord::Kind::Teach)
            || !inEffect(record, entries))
            return false;
        chosen = i;
        return true;
    });
    if (!chosen)
        return std::nullopt;
    const auto undo = [&entries](LearningRecord &record) {
        // A forget record holds in `reading` what the word read before it was removed, so undo
        // puts that back.
        if (record.kind == LearningRecord::Kind::Forget)
            entries.insert(record.word, record.reading);
        else if (record.previous)
            entries.insert(record.word, *record.previous);
        else
            entries.remove(record.word);
        record.undone = true;
    };
    LearningRecord &record = records[*chosen];
    const QString batch = record.batch;
    undo(record);
    if (!batch.isEmpty()) {
        std::vector<std::size_t> others;
        // The rest of the batch is taken back whatever `viewer` and `teachesOnly` say, but a word
        // changed since by a later command keeps its present state.
        latestOfEveryWord(records, [&](std::size_t i) {
            if (records[i].batch == batch && inEffect(records[i], entries))
                others.push_back(i);
            return false;
        });
        for (const std::size_t i : others)
            undo(records[i]);
    }
    return record.word;
}

// A word whose reading differs from its latest record that is not undone gets no teacher.
QHash<QString, LearningRecord> teachersOf(const LearningEntries &entries, const LearningRecords &records)
{
    QHash<QString, LearningRecord> teachers;
    latestOfEveryWord(records, [&](std::size_t i) {
        const LearningRecord &record = records[i];
        if (record.kind == LearningRecord::Kind::Teach && inEffect(record, entries))
            teachers.insert(record.word, record);
        return false;
    });
    return teachers;
}

} // namespace varnhold
