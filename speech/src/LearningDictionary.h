#pragma once
// The learning dictionary: written words (Oniguruma patterns, as viewers teach them) and
// their readings, the user's file learning.plist, the seed it falls back to, and the text
// steps that use it (teach, forget, readings), with the URL omission beside them.
//
// The readings step keeps one compiled pattern per word, changed word by word with the
// dictionary, so a comment costs searches, not compilations. Words are patterns, but no
// word's groups reach another: the combined first test holds only the words without groups
// or back-references of their own, and every other word is searched alone.
//
// Bounds against hostile teaching: a taught word or reading is cleaned of control, format
// and zero-width characters and bounded in length; the readings step grows a text by at
// most kReadingsGrowth characters (the cut applies while it replaces); and a teach that
// would make a chain of readings grow past kMaxReadingLength is refused.
//
// Writes: a change is written one write delay after the first change not yet written,
// together with every change made meanwhile, by a writer thread of this object; save()
// writes what is pending at once (connection start and end, the plug-in's destruction).
// Only what changed is written. A delay of zero writes at every change, on its thread.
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
#include <QStringList>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace varnhold {

class Clock;
class ProblemReporter;

// The confirmations spoken in place of a command. Placeholders (QString::arg, filled in one
// pass): %1 the word and %2 its reading in the first, %1 the reading in the second, %1 the
// word in the third; the fourth, said for a teach that is refused, has none (the refused
// word may be anything).
struct LearningMessages {
    QString learningDone;
    QString forgetDone;
    QString forgetUnknown;
    QString learningRefused;
};

// A taught word or reading without the characters that have no place in one: controls,
// format characters (bidi overrides, zero-width characters, byte-order marks), line and
// paragraph separators, lone surrogates and noncharacters.
QString cleanTaughtText(const QString &text);

class LearningDictionary {
public:
    // How often a failed save is tried in all.
    static constexpr int kSaveAttempts = 3;
    // A taught word and reading (in UTF-16 units, after cleaning) longer than these are
    // refused.
    static constexpr qsizetype kMaxWordLength = 100;
    static constexpr qsizetype kMaxReadingLength = 200;
    // How much longer the readings make a text, at most.
    static constexpr qsizetype kReadingsGrowth = 1000;

    // `file` is the user's learning.plist, `seed` the bundle's seed (either may be empty);
    // `clock` dates the name of an unreadable file that is moved aside; `problems`, when
    // given, is told what went wrong with the file (else standard error is). `writeDelay`:
    // how late a change may be written (zero: at once).
    LearningDictionary(QString file, QString seed, std::shared_ptr<Clock> clock,
                       std::shared_ptr<ProblemReporter> problems = nullptr,
                       std::chrono::milliseconds writeDelay = std::chrono::milliseconds(0));
    // Writes what is pending.
    ~LearningDictionary();
    LearningDictionary(const LearningDictionary &) = delete;
    LearningDictionary &operator=(const LearningDictionary &) = delete;

    // Replaces the dictionary with the file's entries, or the seed's when the file gives
    // none. A file that exists but cannot be read is moved aside first
    // ("learning.plist.unreadable-<date>"), so that no save overwrites the user's words.
    // The first load also reads the history, whose unreadable file is moved aside the same
    // way (the history then starts empty). Changes not yet written are written first.
    void load();
    // Writes now what changed and is not written yet: the whole dictionary to its file,
    // atomically, and the history. A failed write is tried again up to kSaveAttempts in all;
    // a run of failed saves is reported once (on standard error without `problems`). False
    // when no dictionary is held or it is not saved.
    bool save();
    // The files written so far (each write of either file counts once).
    std::uint64_t writes() const;

    // The first teach command in `text` is obeyed: its word and reading cleaned, stored,
    // recorded as taught from `source`, saved and replaced (everywhere it occurs) by its
    // confirmation. A word or reading that is empty after cleaning or too long, or a reading
    // that would make a chain of readings read as more than kMaxReadingLength, is refused: the command is replaced by
    // messages.learningRefused and nothing changes. Text without one comes back unchanged.
    QString learning(const QString &text, const LearningMessages &messages, const LearningSource &source = {});
    // The same for the first forget command. An unknown word changes nothing and is
    // confirmed with messages.forgetUnknown.
    QString forget(const QString &text, const LearningMessages &messages, const LearningSource &source = {});
    // Applies the readings, word after word in the dictionary's order; the result is at most
    // kReadingsGrowth units longer than `text`.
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
    // What an import of `incoming` does: its words and readings cleaned and bounded as a
    // teach is, a word that would make a chain of readings too long refused.
    struct ImportOutcome {
        QStringList added;
        QStringList changed;
        QStringList unchanged;
        // The word as the file gives it.
        QStringList refused;
        // More new or changed words than kMaxImportChanges: nothing is stored.
        bool tooMany = false;
        bool written = false;
    };
    // At most this many new or changed words at once, so that one undo takes an import back.
    static constexpr qsizetype kMaxImportChanges = qsizetype(kLearningHistoryLimit) / 2;
    // With `apply` false only says what it would do. Applied, the new and changed readings
    // are stored, recorded in the history as one import (undoLatest takes all of it back)
    // and saved. Nullopt while no dictionary is held.
    std::optional<ImportOutcome> importEntries(const LearningEntries &incoming, bool apply);
    // Changes at every load: a window showing the dictionary refills when it moves.
    std::uint64_t generation() const;

    const QString &file() const { return m_file; }

    // Called after every load and change (on the thread that made it, with the lock held:
    // the observer only hands the news on). Empty to stop.
    void setObserver(std::function<void()> observer);

    // The compiled words of a dictionary, in its order, and what the readings step needs to
    // pass over those that cannot match. Public so that tests and benchmarks can build one from bare entries.
    struct CompiledWord {
        std::unique_ptr<OnigPattern> pattern;
        QString reading;
        // No group, back-reference or option of its own: it may go into the combined pattern.
        bool plain = false;
    };
    using WordEntry = std::pair<const QString, CompiledWord>;
    struct Compiled {
        // The words that compile.
        std::map<QString, CompiledWord> words;
        // The words whose every match begins with two known UTF-16 units, by those units;
        // those that begin with one known unit, by it; and the words that may begin with
        // anything. A word whose beginning is not in the text cannot match it, and is not
        // searched.
        std::unordered_map<std::uint32_t, std::vector<const WordEntry *>> byFirstUnits;
        std::unordered_map<char16_t, std::vector<const WordEntry *>> byFirstUnit;
        std::vector<const WordEntry *> anywhere;
        // Every first unit of those beginnings (kept when a word goes: a unit marked in vain
        // costs only a look in the maps), so that most of a text is passed over at once.
        std::array<std::uint64_t, 1024> firstUnits {};
        bool mayBeginWith(char16_t unit) const { return firstUnits[unit >> 6] & (std::uint64_t(1) << (unit & 63)); }
        // The plain words joined, built when first needed after a change; none when it does
        // not compile (every word is then searched alone).
        std::unique_ptr<OnigPattern> combined;
        bool combinedBuilt = false;

        void insert(const QString &word, const QString &reading);
        void remove(const QString &word);
        // The readings applied to `text`; the result is cut at `limit` units while it grows.
        QString apply(const QString &text, qsizetype limit, bool combinedTest);
    };

private:
    static std::vector<const WordEntry *> candidates(const Compiled &compiled, const QString &text,
                                                     const QString *after);
    // Marks the dictionary (and the history) as changed, for the writer.
    void changedFilesLocked(bool entries, bool history);
    // After a change, outside the lock: writes now (no delay) or wakes the writer.
    void afterChange();
    void writerLoop();
    bool writeFile(const QString &path, const QVariant &value, QString *error);
    void record(LearningRecord::Kind kind, const QString &word, const QString &reading, std::optional<QString> previous,
                const LearningSource &source, const QString &batch = QString());
    LearningRecords historyCopyLocked() const;
    void loadHistoryLocked();
    void changedLocked();
    Compiled &compiledLocked();
    // True when, with `reading` stored under `word`, the new reading or a reading that holds
    // the word (itself or through other words) reads as more than kMaxReadingLength units.
    bool growsChainLocked(const QString &word, const QString &reading);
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

    const std::chrono::milliseconds m_writeDelay;

    mutable std::mutex m_lock;
    std::optional<LearningEntries> m_entries;
    std::optional<Compiled> m_compiled;
    std::uint64_t m_generation = 0;
    std::function<void()> m_observer;
    // Set when an unreadable file could not be moved aside: saving would overwrite it.
    bool m_saveRefused = false;
    LearningRecords m_history;
    bool m_historyLoaded = false;
    bool m_historySaveRefused = false;
    // Changes are counted; each file holds its content as of its written count.
    std::uint64_t m_entriesChange = 0;
    std::uint64_t m_entriesWritten = 0;
    std::uint64_t m_historyChange = 0;
    std::uint64_t m_historyWritten = 0;
    // For the writer: all changes, and those a write has already taken up.
    std::uint64_t m_change = 0;
    std::uint64_t m_attemptedChange = 0;
    std::chrono::steady_clock::time_point m_firstUnwritten;
    bool m_stopping = false;
    std::condition_variable m_wake;
    std::thread m_writer; // started by the first change to write later
    // One write at a time; taken before m_lock, never while holding it.
    std::mutex m_writeMutex;
    // The failure of the saves since the last one that worked (said once); empty when the
    // last save worked.
    QString m_saveFailure;
    std::uint64_t m_writes = 0;
};

// Where an unreadable file at `path` is kept: "<path>.unreadable-<date>", numbered when
// that name is taken.
QString unreadableAsideName(const QString &path, const QDateTime &now);

// The step of the pipeline that puts `message` in place of the first URL (and its exact
// repeats).
QString omitURL(const QString &text, const QString &message);
// The text, one space, the title.
QString addLinkTitle(const QString &text, const QString &title);

} // namespace varnhold
