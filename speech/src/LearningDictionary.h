#pragma once
// The learning dictionary: written words (Oniguruma patterns, as viewers teach them) and
// their readings, the user's file learning.plist, the seed it falls back to, and the text
// steps that use it (teach, forget, readings), with the URL omission beside them.
//
// The readings step keeps the combined pattern and one compiled pattern per word until
// the dictionary changes, so a comment costs searches, not compilations.
//
// Every command obeyed from a comment is also recorded with the viewer, the comment and the
// time (LearningHistory.h), in a file of its own beside learning.plist, so that the
// dictionary window can show who taught a word and undo it.
//
// Threads: every lookup, change, enumeration, load and save holds one lock, so the comment
// thread (teach, forget, readings) and the main thread (connection start and end, the
// dictionary window) may call any operation at any time.

#include "LearningHistory.h"

#include <varnhold/foundation/OnigPattern.h>

#include <QMap>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace varnhold {

class Clock;
class ProblemReporter;

// The confirmations spoken in place of a command. Tokens: "Word" and "Phonetics" in the
// first, "Phonetics" in the second, "Word" in the third.
struct LearningMessages {
    QString learningDone;
    QString forgetDone;
    QString forgetUnknown;
};

class LearningDictionary {
public:
    // How often a failed save is tried in all.
    static constexpr int kSaveAttempts = 3;

    // `file` is the user's learning.plist, `seed` the bundle's seed (either may be empty);
    // `clock` dates the name of an unreadable file that is moved aside; `problems`, when
    // given, is told what went wrong with the file (else standard error is).
    LearningDictionary(QString file, QString seed, std::shared_ptr<Clock> clock,
                       std::shared_ptr<ProblemReporter> problems = nullptr);

    // Replaces the dictionary with the file's entries, or the seed's when the file gives
    // none. A file that exists but cannot be read is moved aside first
    // ("learning.plist.unreadable-<date>"), so that no save overwrites the user's words.
    // The first load also reads the history, whose unreadable file is moved aside the same
    // way (the history then starts empty).
    void load();
    // Writes the whole dictionary to the file, atomically, and the history when it holds
    // news not yet written; a failure is tried again up to kSaveAttempts in all and then
    // reported on standard error. False when the dictionary was not saved.
    bool save();

    // The first teach command in `text` is obeyed: stored, recorded as taught from
    // `source`, saved and replaced (everywhere it occurs) by its confirmation. Text without
    // one comes back unchanged.
    QString learning(const QString &text, const LearningMessages &messages, const LearningSource &source = {});
    // The same for the first forget command. An unknown word changes nothing and is
    // confirmed with messages.forgetUnknown.
    QString forget(const QString &text, const LearningMessages &messages, const LearningSource &source = {});
    // Applies the readings, word after word in the dictionary's order.
    QString replaceByLearningDict(const QString &text);

    // For the dictionary window. Nullopt while no dictionary is held.
    std::optional<LearningEntries> entries() const;
    // Stores (or replaces) a reading and saves; false when no dictionary is held or the
    // word or reading is empty.
    bool setReading(const QString &word, const QString &reading);
    // Removes a word and saves; false when it was not there.
    bool removeWord(const QString &word);
    // The records of the commands obeyed, oldest first.
    LearningRecords history() const;
    // Undoes the latest command (of one viewer) that is still in effect, and saves; the
    // word, or nullopt when there was nothing to undo.
    std::optional<QString> undoLatest(const ViewerFilter &viewer = std::nullopt);
    // Takes back, in one step, every reading whose latest teach came from `viewer` (a
    // non-empty id) and still stands: each word gets back the reading it had before that
    // viewer taught it, or goes. The number of words changed.
    int forgetAllTaughtBy(const QString &viewer);
    // Changes at every load: a window showing the dictionary refills when it moves.
    std::uint64_t generation() const;

    const QString &file() const { return m_file; }

    // Called after every load and change (on the thread that made it, with the lock held:
    // the observer only hands the news on). Empty to stop.
    void setObserver(std::function<void()> observer);

private:
    struct Compiled {
        std::unique_ptr<OnigPattern> combined;
        std::vector<std::pair<std::unique_ptr<OnigPattern>, QString>> words;
        // The words (indices into `words`) whose every match begins with two known UTF-16
        // units, by those units; those that begin with one known unit, by it; and the words
        // that may begin with anything. A word whose beginning is not in the text cannot
        // match it, and is not searched.
        std::unordered_map<std::uint32_t, std::vector<int>> byFirstUnits;
        std::unordered_map<char16_t, std::vector<int>> byFirstUnit;
        std::vector<int> anywhere;
    };
    static std::vector<int> candidates(const Compiled &compiled, const QString &text, int after);
    bool saveLocked();
    void saveHistoryLocked();
    bool writeLocked(const QString &path, const QVariant &value);
    void record(LearningRecord::Kind kind, const QString &word, const QString &reading, std::optional<QString> previous,
                const LearningSource &source);
    void loadHistoryLocked();
    void changedLocked();
    const Compiled &compiledLocked();
    std::optional<LearningEntries> readEntries(const QString &path, bool userFile);
    // False when the file could not be kept (saving over it is then refused).
    bool keepAside(const QString &path, bool move, const QString &why);
    void warn(const QString &line);

    const QString m_file;
    const QString m_historyFile;
    const QString m_seed;
    const std::shared_ptr<Clock> m_clock;
    const std::shared_ptr<ProblemReporter> m_problems;
    // The last problem said: a lasting one is said once, not at every save.
    QString m_lastWarning;

    mutable std::mutex m_lock;
    std::optional<LearningEntries> m_entries;
    std::optional<Compiled> m_compiled;
    std::uint64_t m_generation = 0;
    std::function<void()> m_observer;
    // Set when an unreadable file could not be moved aside: saving would overwrite it.
    bool m_saveRefused = false;
    LearningRecords m_history;
    bool m_historyLoaded = false;
    bool m_historyUnsaved = false;
    bool m_historySaveRefused = false;
};

// The step of the pipeline that puts `message` in place of the first URL (and its exact
// repeats).
QString omitURL(const QString &text, const QString &message);
// The text, one space, the title.
QString addLinkTitle(const QString &text, const QString &title);

// The readings step as it is without the cache: every pattern compiled for this one call.
// Same output as LearningDictionary::replaceByLearningDict; kept to measure the cache.
QString replaceByLearningDictUncached(const LearningEntries &entries, const QString &text);

} // namespace varnhold
