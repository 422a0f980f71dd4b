/*
 * Keeps the words that comments teach with their readings, puts the readings into texts, and
 * stores both the dictionary and a history of its changes. load() fills m_entries; while that is
 * empty, changes are not stored and texts pass unreplaced. A change updates m_entries, the
 * compiled patterns and, where it is recorded, m_history under m_lock, then counts itself in
 * changedFilesLocked. Once the lock is released, afterChange() either saves at once or wakes the
 * writer thread. Methods ending in Locked expect m_lock to be held, and save() takes m_writeMutex
 * before m_lock.
 */
#include "LearningDictionary.h"

#include <varnhold/PluginServices.h>
#include <varnhold/foundation/AtomicFile.h>
#include <varnhold/foundation/PropertyList.h>
#include <varnhold/time/Clock.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cstdio>

namespace varnhold {
namespace {

// Group 1 is the word, group 2 the reading, with half-width or full-width signs. The word ends at
// the first equals sign, so 教育(a=b=c) teaches the word a with the reading b=c.
const QString kTeachPattern = QStringLiteral("教育[(（]([^=＝]+)[=＝]([^）)]+)[）)]");
const QString kForgetPattern = QStringLiteral("忘却[(（]([^）)]+)[）)]");
const QString kURLPattern = QStringLiteral("((h?ttp)?(s?)?(://[-_.!~*'()a-zA-Z0-9;/?:@&=+$,%#]+))");
// What every match of each pattern holds: a text without it is passed over without a search.
constexpr QStringView kTeachWord = u"教育";
constexpr QStringView kForgetWord = u"忘却";
constexpr QStringView kURLSeparator = u"://";

const OnigPattern &teachPattern()
{
    // Compiled at the first call and kept from then on. The initialisation of a local static runs
    // once even if two threads arrive together.
    static const std::unique_ptr<OnigPattern> pattern = OnigPattern::compile(kTeachPattern);
    return *pattern;
}

const OnigPattern &forgetPattern()
{
    static const std::unique_ptr<OnigPattern> pattern = OnigPattern::compile(kForgetPattern);
    return *pattern;
}

const OnigPattern &urlPattern()
{
    static const std::unique_ptr<OnigPattern> pattern = OnigPattern::compile(kURLPattern);
    return *pattern;
}

// Every occurrence of `what` in `text`, literally, by `with`. An empty `what` (a word
// pattern that matched nothing but the empty text) changes nothing.
QString replacedEverywhere(QString text, const QString &what, const QString &with)
{
    if (what.isEmpty())
        return text;
    return text.replace(what, with, Qt::CaseSensitive);
}

// The same, cut at `limit` units while it is built: a reading holding words whose readings
// hold words again grows a text exponentially, and must not be built whole first.
QString replacedEverywhereWithin(const QString &text, const QString &what, const QString &with, qsizetype limit)
{
    if (what.isEmpty())
        return text;
    // A replacement that is no longer than the word cannot make the text grow, so it may be built
    // whole and cut afterwards.
    if (with.size() <= what.size())
        return replacedEverywhere(text, what, with).left(limit);
    QString result;
    qsizetype from = 0;
    // The length is tested before each replacement, so the result can pass the limit by one gap
    // and one reading before it is cut. With a for bbb in "aXa" and a limit of 5, it grows to
    // bbbXbbb and is cut to bbbXb.
    for (qsizetype at = text.indexOf(what, 0); at >= 0 && result.size() < limit; at = text.indexOf(what, from)) {
        result.append(QStringView(text).mid(from, at - from));
        result.append(with);
        from = at + what.size();
    }
    if (result.size() < limit)
        result.append(QStringView(text).mid(from));
    result.truncate(limit);
    return result;
}

// The combined pattern's search is only a first test: one that gives up at its limit does
// not rule the words out. Its work grows with the number of words it tries at each place.
constexpr std::size_t kCombinedTestAbove = 64;

// A string of its own for what enters or leaves the dictionary: Qt shares string data
// between copies and counts the holders with atomics inside its library, which a thread
// checker cannot see; strings never shared with another thread need no such count.
QString ownCopy(const QString &text)
{
    return QString(text.constData(), text.size());
}

OnigPattern::Limits combinedLimits(std::size_t words)
{
    // A larger dictionary gets more room to search: 100 words give 400 more steps for a match and
    // 6400 more for a search.
    const unsigned long extra = static_cast<unsigned long>(words) * 4;
    return { OnigPattern::kDefaultLimits.inMatch + extra, OnigPattern::kDefaultLimits.inSearch + extra * 16 };
}

// The units (at most two) every match of `word` begins with, when the pattern says so
// plainly: it starts with characters that are not special and not made optional by a
// quantifier after them. An alternative anywhere in the pattern gives none.
QString requiredBeginning(const QString &word)
{
    // Examples: "abc" gives "ab"; "ab*" gives "a", since the b may be absent; "a?b" and "^a" give
    // nothing. A word without a known beginning is tried on every text, so an empty result costs
    // time but loses no match, while a wrong beginning would hide the word.
    static const QString special = QStringLiteral("\\^$.|?*+()[]{}");
    static const QString optional = QStringLiteral("?*{");
    if (word.contains(QLatin1Char('|')))
        return QString();
    QString beginning;
    qsizetype i = 0;
    while (i < word.size() && beginning.size() < 2) {
        if (special.contains(word.at(i)))
            break;
        // A quantifier after a surrogate pair applies to the whole character, so both halves are
        // taken together. One unit followed by a pair makes three, which is why the result is cut
        // to two at the end.
        const qsizetype length = word.at(i).isHighSurrogate() && i + 1 < word.size() ? 2 : 1;
        if (i + length < word.size() && optional.contains(word.at(i + length)))
            break;
        beginning += word.mid(i, length);
        i += length;
    }
    return beginning.left(2);
}

// The pair "ab" becomes 0x00610062. With a non-zero first unit the key is above 0xffff, so pairs
// and single units can share one list of keys without colliding.
std::uint32_t pairKey(char16_t first, char16_t second)
{
    return (std::uint32_t(first) << 16) | second;
}

// Groups, back-references, subexpression calls and inline options all need "(" or "\": a
// word without either cannot reach, or be reached by, another word's groups when the words
// are joined into one pattern.
bool isPlainWord(const QString &word)
{
    return !word.contains(QLatin1Char('(')) && !word.contains(QLatin1Char('\\'));
}

// Tabs and line breaks are control characters and go too, so a taught word or reading fits on a
// line of a text dictionary. Format characters include zero-width ones, which would make two words
// that look alike differ.
bool isUnwantedInTaughtText(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return QChar::isNonCharacter(c);
    }
}

} // namespace

// Drops the unwanted characters and keeps the rest in order; the result may be empty, which
// callers check. Characters are judged as whole code points: looked at singly, each half of an
// emoji's surrogate pair would count as a surrogate and be dropped. A half without its partner is
// removed.
QString cleanTaughtText(const QString &text)
{
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        qsizetype length = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            length = 2;
        }
        if (!isUnwantedInTaughtText(c))
            clean.append(QStringView(text).mid(i, length));
        i += length - 1;
    }
    return clean;
}

// Reads no file; load() does that. m_historyFile is worked out from the member m_file, so m_file
// has to be declared before it. With a write delay of zero or less no writer thread is started and
// each change is saved by the thread that made it.
LearningDictionary::LearningDictionary(QString file, QString seed, std::shared_ptr<Clock> clock,
                                       std::shared_ptr<ProblemReporter> problems, std::chrono::milliseconds writeDelay)
    : m_file(std::move(file))
    , m_historyFile(learningHistoryFile(m_file))
    , m_seed(std::move(seed))
    , m_clock(std::move(clock))
    , m_problems(std::move(problems))
    , m_writeDelay(writeDelay)
{
}

// The flag is set under the lock so that the writer cannot miss it between testing its condition
// and going to sleep. A stopping writer returns without saving, so the last save() here writes
// what was still waiting. It comes after the join, when the writer is gone.
LearningDictionary::~LearningDictionary()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
    save();
}

// Repeats of the latest line are dropped. m_lastWarning is guarded by m_lock, which the callers
// hold, so the reporter also runs under that lock and should not call back into this object.
void LearningDictionary::warn(const QString &line)
{
    if (line == m_lastWarning)
        return;
    m_lastWarning = line;
    if (m_problems)
        m_problems->report(line);
    else
        std::fprintf(stderr, "Speech: %s\n", line.toLocal8Bit().constData());
}

// The stamp has whole seconds, so a second file set aside within the same second gets "-2" at its
// end, the next "-3".
QString unreadableAsideName(const QString &path, const QDateTime &now)
{
    const QString stamp = now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = QStringLiteral("%1.unreadable-%2").arg(path, stamp);
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = QStringLiteral("%1.unreadable-%2-%3").arg(path, stamp).arg(n);
    return aside;
}

// Moves a file that could not be used at all, or copies one that was used in part and stays in
// place. On false the caller must refuse later saves, since a save would destroy the sole copy of
// what could not be read.
bool LearningDictionary::keepAside(const QString &path, bool move, const QString &why)
{
    const QString aside = unreadableAsideName(path, m_clock ? m_clock->now() : QDateTime::currentDateTimeUtc());
    const bool kept = move ? QFile::rename(path, aside) : QFile::copy(path, aside);
    if (kept)
        warn(QStringLiteral("%1 %2; kept as %3").arg(path, why, aside));
    else
        warn(QStringLiteral("%1 %2 and could not be kept aside; it will not be overwritten").arg(path, why));
    return kept;
}

// A missing file gives nothing and no warning. An unreadable user file is moved aside first; if
// that fails, m_saveRefused keeps save() from replacing it. Problems with the seed are passed over
// in silence, as it is not a file that gets saved over.
std::optional<LearningEntries> LearningDictionary::readEntries(const QString &path, bool userFile)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    QString error;
    const std::optional<QVariant> value = readPropertyListFile(path, &error);
    if (!value || value->typeId() != QMetaType::QVariantMap) {
        if (userFile
            && !keepAside(path, true, error.isEmpty() ? QStringLiteral("is not a dictionary of readings") : error))
            m_saveRefused = true;
        return std::nullopt;
    }
    LearningEntries entries;
    bool dropped = false;
    const QVariantMap map = value->toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.value().typeId() == QMetaType::QString && !it.key().isEmpty())
            entries.insert(it.key(), it.value().toString());
        else
            dropped = true;
    }
    // Entries that are not readings would be gone after the next save: keep the file.
    if (dropped && userFile && !keepAside(path, false, QStringLiteral("holds entries that are not readings")))
        m_saveRefused = true;
    return entries;
}

// Runs once per object: the flag is set before anything can fail, and a later load() keeps the
// history in memory. An unreadable file leaves the history empty, and it is overwritten later only
// if it could be moved aside.
void LearningDictionary::loadHistoryLocked()
{
    m_historyLoaded = true;
    if (m_historyFile.isEmpty() || !QFileInfo::exists(m_historyFile))
        return;
    QString error;
    const std::optional<QVariant> value = readPropertyListFile(m_historyFile, &error);
    bool dropped = false;
    std::optional<LearningRecords> records
        = value ? learningHistoryFromPropertyList(*value, &dropped) : std::optional<LearningRecords>();
    if (!records) {
        if (!keepAside(m_historyFile, true, error.isEmpty() ? QStringLiteral("is not a learning history") : error))
            m_historySaveRefused = true;
        return;
    }
    if (dropped && !keepAside(m_historyFile, false, QStringLiteral("holds records that are not well formed")))
        m_historySaveRefused = true;
    m_history = std::move(*records);
}

// Replaces the entries in memory with those of the file, or with the seed's when the file is
// missing, unusable or empty. The refusal to save is lifted first, because readEntries() decides
// it anew for the file as it is now.
void LearningDictionary::load()
{
    // What was changed before is in the file the load reads.
    save();
    std::lock_guard lock(m_lock);
    m_saveRefused = false;
    std::optional<LearningEntries> entries = readEntries(m_file, true);
    if (!entries || entries->isEmpty())
        entries = readEntries(m_seed, false);
    m_entries = std::move(entries);
    // The file (or the seed, which is written only once it is changed) holds what is held.
    m_entriesWritten = m_entriesChange;
    if (!m_historyLoaded)
        loadHistoryLocked();
    // The patterns belong to the old entries; compiledLocked() builds new ones at the next use.
    m_compiled.reset();
    ++m_generation;
    changedLocked();
}

// Each file has a change count that save() compares with the count last written, so an unchanged
// file is not written again. m_change covers both files and is what the writer thread waits on.
// The thread is started by the first change that needs it.
void LearningDictionary::changedFilesLocked(bool entries, bool history)
{
    if (entries)
        ++m_entriesChange;
    if (history)
        ++m_historyChange;
    // The delay runs from the first change that no save has picked up. With a delay of 500 ms,
    // changes at 0, 200 and 400 ms are written together at about 500 ms.
    if (m_change == m_attemptedChange)
        m_firstUnwritten = std::chrono::steady_clock::now();
    ++m_change;
    if (m_writeDelay.count() > 0 && !m_writer.joinable() && !m_stopping)
        m_writer = std::thread([this] { writerLoop(); });
}

// Call this after releasing m_lock, since save() takes it.
void LearningDictionary::afterChange()
{
    if (m_writeDelay.count() <= 0)
        save();
    else
        m_wake.notify_all();
}

void LearningDictionary::writerLoop()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        // Compared with the change last attempted, not the one last written: a failed save then
        // waits for the next change instead of being tried again in a tight loop.
        m_wake.wait(lock, [this] { return m_stopping || m_change != m_attemptedChange; });
        // Changes during the wait join this write; they do not put it off.
        m_wake.wait_until(lock, m_firstUnwritten + m_writeDelay, [this] { return m_stopping; });
        if (m_stopping)
            return;
        // save() takes m_writeMutex and then m_lock, so it has to be called without the lock.
        lock.unlock();
        save();
        lock.lock();
    }
}

LearningRecords LearningDictionary::historyCopyLocked() const
{
    LearningRecords copy;
    copy.reserve(m_history.size());
    for (const LearningRecord &entry : m_history) {
        LearningRecord own = entry;
        own.word = ownCopy(entry.word);
        own.reading = ownCopy(entry.reading);
        if (entry.previous)
            own.previous = ownCopy(*entry.previous);
        own.viewer = ownCopy(entry.viewer);
        copy.push_back(std::move(own));
    }
    return copy;
}

// Copies what has changed under m_lock, writes it without the lock, then takes the lock again to
// note the outcome. False means that there is no dictionary or no path, that saving is refused, or
// that the entries could not be written. A failure of the history file alone is reported as a
// warning and still gives true.
bool LearningDictionary::save()
{
    // Held for the whole save, so that a slower save with older contents cannot finish after a
    // newer one and overwrite it.
    std::lock_guard writing(m_writeMutex);
    std::optional<QVariantMap> entries;
    std::optional<LearningRecords> history;
    std::uint64_t entriesChange = 0;
    std::uint64_t historyChange = 0;
    {
        std::lock_guard lock(m_lock);
        m_attemptedChange = m_change;
        if (!m_entries || m_file.isEmpty())
            return false;
        if (m_historyChange != m_historyWritten && !m_historyFile.isEmpty()) {
            if (m_historySaveRefused)
                warn(QStringLiteral("not saving over %1, which could not be kept aside").arg(m_historyFile));
            else
                history = historyCopyLocked();
            historyChange = m_historyChange;
        }
        if (m_entriesChange != m_entriesWritten) {
            if (m_saveRefused) {
                warn(QStringLiteral("not saving over %1, which could not be kept aside").arg(m_file));
                return false;
            }
            entries.emplace();
            for (auto it = m_entries->cbegin(); it != m_entries->cend(); ++it)
                entries->insert(ownCopy(it.key()), ownCopy(it.value()));
            // The count is taken together with the copy. If it is 5 here and a change makes it 6
            // during the write, 5 is noted as written, and the next save still sees a difference.
            entriesChange = m_entriesChange;
        }
    }
    // Written without the lock: a slow disk does not hold up the comment thread.
    QStringList failed;
    QString error;
    if (history && !writeFile(m_historyFile, learningHistoryToPropertyList(*history), &error))
        failed.append(m_historyFile);
    const bool entriesWritten = !entries || writeFile(m_file, *entries, &error);
    if (!entriesWritten)
        failed.append(m_file);

    std::lock_guard lock(m_lock);
    if (history && failed.indexOf(m_historyFile) < 0)
        m_historyWritten = historyChange;
    if (entries && entriesWritten)
        m_entriesWritten = entriesChange;
    if (failed.isEmpty()) {
        m_saveFailure.clear();
        // After a real write the same warning may be given again; a save with nothing to write
        // proves nothing about the disk.
        if (history || entries)
            m_lastWarning.clear();
        return true;
    }
    // Said when a run of failures starts (or its reason changes), not at every change.
    const QString failure = QStringLiteral("could not save %1 (%2 attempts): %3")
                                .arg(failed.join(QStringLiteral(" and ")))
                                .arg(kSaveAttempts)
                                .arg(error);
    if (failure != m_saveFailure)
        warn(failure + QStringLiteral("; the readings stay in memory and are saved with the next change"));
    m_saveFailure = failure;
    return entriesWritten;
}

// Counts the files for which a write was tried, not the single attempts, so one save can add two.
std::uint64_t LearningDictionary::writes() const
{
    std::lock_guard lock(m_lock);
    return m_writes;
}

// Must be called without m_lock, which it takes for the counter. Attempts follow each other
// without a pause, and the error is that of the last one. A value that cannot be serialised fails
// at once and is not counted.
bool LearningDictionary::writeFile(const QString &path, const QVariant &value, QString *error)
{
    const std::optional<QByteArray> bytes = serializePropertyList(value);
    if (!bytes) {
        *error = QStringLiteral("a value cannot be stored in a property list");
        return false;
    }
    AtomicWriteOptions options;
    options.sync = false;
    AtomicWriteResult result;
    for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
        result = writeFileAtomically(path, *bytes, options);
        if (result)
            break;
    }
    {
        std::lock_guard lock(m_lock);
        ++m_writes;
    }
    if (!result)
        *error = result.error;
    return result.ok;
}

// Needs m_lock. For a taught word, previous is the reading it replaces, or empty when the word is
// new; for a forgotten word, reading is the one that was removed. The batch name is shared by all
// records of one import.
void LearningDictionary::record(LearningRecord::Kind kind, const QString &word, const QString &reading,
                                std::optional<QString> previous, const LearningSource &source, const QString &batch)
{
    LearningRecord entry;
    entry.kind = kind;
    entry.word = ownCopy(word);
    entry.reading = ownCopy(reading);
    if (previous)
        entry.previous = ownCopy(*previous);
    entry.viewer = ownCopy(source.viewer);
    entry.comment = source.comment;
    // Whole seconds: what the file keeps.
    const QDateTime now = m_clock ? m_clock->now() : QDateTime::currentDateTimeUtc();
    entry.date = QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), Qt::UTC);
    entry.batch = batch;
    appendLearningRecord(m_history, std::move(entry));
}

// Sorts the incoming words into added, changed, unchanged and refused, and stores them when apply
// is set. Without apply the caller gets the same lists as a preview. Both passes run under one
// lock, so the dictionary cannot change between them. Returns nothing when no dictionary is
// loaded.
std::optional<LearningDictionary::ImportOutcome> LearningDictionary::importEntries(const LearningEntries &incoming,
                                                                                   bool apply)
{
    ImportOutcome outcome;
    {
        std::lock_guard lock(m_lock);
        if (!m_entries)
            return std::nullopt;
        if (!m_historyLoaded)
            loadHistoryLocked();
        const QDateTime now = m_clock ? m_clock->now() : QDateTime::currentDateTimeUtc();
        const QString batch = QStringLiteral("import-%1").arg(now.toUTC().toString(Qt::ISODateWithMs));
        // A first pass counts; a second stores, when asked and not too much.
        const auto pass = [&](bool store) {
            // Starts afresh, as the second pass would otherwise add to the lists of the first.
            // That pass can also sort differently, because it sees the entries it has already
            // stored: two incoming words that become equal once cleaned are both added in the
            // first pass, but not in the second.
            outcome = ImportOutcome();
            for (auto it = incoming.begin(); it != incoming.end(); ++it) {
                const QString word = cleanTaughtText(it.key());
                const QString reading = cleanTaughtText(it.value());
                // Lengths are measured after cleaning. The chain test comes last because it is by
                // far the most work.
                if (word.isEmpty() || reading.isEmpty() || word.size() > kMaxWordLength
                    || reading.size() > kMaxReadingLength || growsChainLocked(word, reading)) {
                    outcome.refused.append(it.key());
                    continue;
                }
                const auto found = m_entries->constFind(word);
                if (found != m_entries->cend() && found.value() == reading) {
                    outcome.unchanged.append(word);
                    continue;
                }
                (found == m_entries->cend() ? outcome.added : outcome.changed).append(word);
                if (!store)
                    continue;
                // Copied before the insert below, which overwrites the value that found points to.
                std::optional<QString> previous;
                if (found != m_entries->cend())
                    previous = found.value();
                m_entries->insert(ownCopy(word), ownCopy(reading));
                compiledLocked().insert(word, reading);
                record(LearningRecord::Kind::Teach, word, reading, previous, {}, batch);
            }
        };
        pass(false);
        // Words that already have the incoming reading do not count. Above the limit nothing at
        // all is stored, rather than a part.
        outcome.tooMany = outcome.added.size() + outcome.changed.size() > kMaxImportChanges;
        if (apply && !outcome.tooMany && !(outcome.added.isEmpty() && outcome.changed.isEmpty())) {
            pass(true);
            changedFilesLocked(true, true);
            changedLocked();
            outcome.written = true;
        }
    }
    if (outcome.written)
        afterChange();
    return outcome;
}

// Tells whether teaching this reading would make it, or a reading that leads to it, longer than
// kMaxReadingLength once fully replaced. The new reading is put into the compiled words on trial,
// measured and taken out again; m_entries is not touched. If a has the reading bb and b is to be
// read cc, a is a holder of b, and its reading would come out as cccc, 4 units.
bool LearningDictionary::growsChainLocked(const QString &word, const QString &reading)
{
    Compiled &compiled = compiledLocked();
    // The words whose readings hold the word, or hold a word that does, and so on: their
    // readings change with this one. A bounded number of them is looked at.
    constexpr std::size_t kHoldersLooked = 256;
    // The set also ends cycles: words whose readings hold each other are each followed once. The
    // bound is tested between passes over the dictionary, so one pass may go beyond it.
    QSet<QString> holders;
    std::vector<QString> frontier { word };
    while (!frontier.empty() && std::size_t(holders.size()) < kHoldersLooked) {
        const QString held = frontier.back();
        frontier.pop_back();
        const std::unique_ptr<OnigPattern> pattern = OnigPattern::compile(held);
        if (!pattern)
            continue;
        // A reading without these units cannot match, which spares a pattern search for most
        // entries.
        const QString beginning = requiredBeginning(held);
        for (auto it = m_entries->cbegin(); it != m_entries->cend(); ++it) {
            if (it.key() == word || holders.contains(it.key())
                || (!beginning.isEmpty() && !it.value().contains(beginning)))
                continue;
            if (const auto groups = pattern->firstMatch(it.value()); groups && !groups->at(0).isEmpty()) {
                holders.insert(it.key());
                frontier.push_back(it.key());
            }
        }
    }
    const std::optional<QString> previous
        = m_entries->contains(word) ? std::optional<QString>(m_entries->value(word)) : std::nullopt;
    // From here to the restoring step below there must be no early return, or the trial reading
    // would stay in the patterns that later texts use.
    compiled.insert(word, reading);
    const auto tooLong = [&](const QString &text) {
        // The result is cut at the given limit, so kReadingsGrowth must not be smaller than
        // kMaxReadingLength, or a runaway reading could be cut short enough to pass. The combined
        // test is off because a trial insert of a new plain word discards that pattern, and
        // rebuilding it for each check would be costly.
        return compiled.apply(text, text.size() + kReadingsGrowth, false).size() > kMaxReadingLength;
    };
    bool grows = tooLong(reading);
    for (auto it = holders.cbegin(); !grows && it != holders.cend(); ++it)
        grows = tooLong(m_entries->value(*it));
    if (previous)
        compiled.insert(word, *previous);
    else
        compiled.remove(word);
    return grows;
}

// Handles the first teaching command in the text and puts a reply in its place; identical copies
// of that command get the same reply, while a different second command stays as it is. Text
// without a command comes back unchanged.
QString LearningDictionary::learning(const QString &text, const LearningMessages &messages,
                                     const LearningSource &source)
{
    if (!text.contains(kTeachWord))
        return text;
    const std::optional<QStringList> groups = teachPattern().firstMatch(text);
    if (!groups)
        return text;
    const QString &command = groups->at(0);
    const QString word = cleanTaughtText(groups->at(1));
    const QString reading = cleanTaughtText(groups->at(2));
    bool refused
        = word.isEmpty() || reading.isEmpty() || word.size() > kMaxWordLength || reading.size() > kMaxReadingLength;
    bool changed = false;
    if (!refused) {
        std::lock_guard lock(m_lock);
        if (m_entries) {
            // Tested under the same lock as the insert, so that no other change can lengthen a
            // chain in between.
            refused = growsChainLocked(word, reading);
            if (!refused) {
                const auto found = m_entries->constFind(word);
                std::optional<QString> previous;
                if (found != m_entries->cend())
                    previous = found.value();
                m_entries->insert(ownCopy(word), ownCopy(reading));
                compiledLocked().insert(word, reading);
                record(LearningRecord::Kind::Teach, word, reading, previous, source);
                changedFilesLocked(true, true);
                changedLocked();
                changed = true;
            }
        }
    }
    if (changed)
        afterChange();
    if (refused)
        return replacedEverywhere(text, command, messages.learningRefused);
    // Both places are filled in one step, so a taught word that itself contains "%2" is not filled
    // in again.
    return replacedEverywhere(text, command, messages.learningDone.arg(word, reading));
}

// Works like learning(), for the first forget command. An unknown word gets its own reply, and
// nothing is recorded or saved for it.
QString LearningDictionary::forget(const QString &text, const LearningMessages &messages, const LearningSource &source)
{
    if (!text.contains(kForgetWord))
        return text;
    const std::optional<QStringList> groups = forgetPattern().firstMatch(text);
    if (!groups)
        return text;
    const QString &command = groups->at(0);
    const QString word = cleanTaughtText(groups->at(1));
    QString confirmation;
    bool changed = false;
    {
        std::lock_guard lock(m_lock);
        const auto found = m_entries ? m_entries->find(word) : LearningEntries::iterator();
        if (m_entries && found != m_entries->end()) {
            // The reply and the record both use the reading, so they come before the erase, which
            // makes found invalid.
            confirmation = messages.forgetDone.arg(found.value());
            record(LearningRecord::Kind::Forget, word, found.value(), std::nullopt, source);
            m_entries->erase(found);
            // If no patterns are built yet there is nothing to correct: they will be made from the
            // entries without this word.
            if (m_compiled)
                m_compiled->remove(word);
            changedFilesLocked(true, true);
            changedLocked();
            changed = true;
        } else {
            confirmation = messages.forgetUnknown.arg(word);
        }
    }
    if (changed)
        afterChange();
    return replacedEverywhere(text, command, confirmation);
}

// A known word just gets its new reading, as its pattern and its place in the lists depend on the
// word alone. A new word goes into exactly one of three lists, by its first two units, its first
// unit, or anywhere. A word that is not a valid pattern is left out: it stays in the dictionary
// but replaces nothing.
void LearningDictionary::Compiled::insert(const QString &word, const QString &reading)
{
    if (const auto found = words.find(word); found != words.end()) {
        found->second.reading = ownCopy(reading);
        return;
    }
    std::unique_ptr<OnigPattern> pattern = OnigPattern::compile(word);
    if (!pattern)
        return;
    const bool plain = isPlainWord(word);
    const auto [it, inserted]
        = words.emplace(ownCopy(word), CompiledWord { std::move(pattern), ownCopy(reading), plain });
    // The lists point at the elements of words, so a word must leave its list before its element
    // is erased.
    const WordEntry *entry = &*it;
    const QString beginning = requiredBeginning(word);
    // One bit per UTF-16 unit, in blocks of 64. For あ, U+3042, that is block 193, bit 2.
    if (!beginning.isEmpty())
        firstUnits[beginning.at(0).unicode() >> 6] |= std::uint64_t(1) << (beginning.at(0).unicode() & 63);
    // A pair's key must stay above 0xffff: one beginning with U+0000 counts as one unit.
    if (beginning.size() == 2 && beginning.at(0).unicode() != 0)
        byFirstUnits[pairKey(beginning.at(0).unicode(), beginning.at(1).unicode())].push_back(entry);
    else if (!beginning.isEmpty())
        byFirstUnit[beginning.at(0).unicode()].push_back(entry);
    else
        anywhere.push_back(entry);
    if (plain) {
        combined.reset();
        combinedBuilt = false;
    }
}

// Looks in the list that insert() chose, so the two must pick it by the same test. The bit in
// firstUnits stays set, because other words may begin with the same unit; a bit without a word
// costs a fruitless lookup and nothing more.
void LearningDictionary::Compiled::remove(const QString &word)
{
    const auto found = words.find(word);
    if (found == words.end())
        return;
    const WordEntry *entry = &*found;
    const auto drop = [entry](std::vector<const WordEntry *> &list) {
        list.erase(std::remove(list.begin(), list.end(), entry), list.end());
    };
    const QString beginning = requiredBeginning(word);
    if (beginning.size() == 2 && beginning.at(0).unicode() != 0) {
        const auto bucket = byFirstUnits.find(pairKey(beginning.at(0).unicode(), beginning.at(1).unicode()));
        if (bucket != byFirstUnits.end())
            drop(bucket->second);
    } else if (!beginning.isEmpty()) {
        const auto bucket = byFirstUnit.find(beginning.at(0).unicode());
        if (bucket != byFirstUnit.end())
            drop(bucket->second);
    } else {
        drop(anywhere);
    }
    if (found->second.plain) {
        combined.reset();
        combinedBuilt = false;
    }
    words.erase(found);
}

// Builds the patterns at the first use after a reset; later changes are applied to them one by
// one. Needs m_lock and a loaded dictionary, since it reads m_entries without a check.
LearningDictionary::Compiled &LearningDictionary::compiledLocked()
{
    if (m_compiled)
        return *m_compiled;
    m_compiled.emplace();
    for (auto it = m_entries->cbegin(); it != m_entries->cend(); ++it)
        m_compiled->insert(it.key(), it.value());
    return *m_compiled;
}

// Finds the words that might match in the text, without running their patterns: those without a
// known beginning, and those whose first one or two units occur in it. With after given, just the
// words sorted behind it are returned.
std::vector<const LearningDictionary::WordEntry *>
LearningDictionary::candidates(const Compiled &compiled, const QString &text, const QString *after)
{
    std::vector<const WordEntry *> found;
    const auto take = [&](const std::vector<const WordEntry *> &words) {
        for (const WordEntry *entry : words) {
            if (!after || *after < entry->first)
                found.push_back(entry);
        }
    };
    take(compiled.anywhere);
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    std::vector<std::uint32_t> keys;
    keys.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // No word begins here (a pair keyed from a U+0000 unit names the next unit alone,
        // which is looked at as itself).
        if (!compiled.mayBeginWith(units[i]))
            continue;
        // Each position gives up to two keys, so "abc" can yield a, ab, b, bc and c. Sorting and
        // removing repeats makes sure that a list is taken once, however often its beginning
        // occurs.
        keys.push_back(units[i]);
        if (i + 1 < text.size())
            keys.push_back(pairKey(units[i], units[i + 1]));
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const std::uint32_t key : keys) {
        // Single units are below 0x10000, pairs with a non-zero first unit above it.
        if (key <= 0xffff) {
            if (const auto words = compiled.byFirstUnit.find(char16_t(key)); words != compiled.byFirstUnit.end())
                take(words->second);
        } else if (const auto words = compiled.byFirstUnits.find(key); words != compiled.byFirstUnits.end()) {
            take(words->second);
        }
    }
    // In the dictionary's order.
    std::sort(found.begin(), found.end(), [](const WordEntry *a, const WordEntry *b) { return a->first < b->first; });
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// Replaces words by their readings in dictionary order, each word at most once. A reading may thus
// bring in words that sort later, but not earlier ones: with a read x and b read a, the text b
// becomes a and stays so. This also ends the work when a reading holds its own word. The result is
// cut at limit when a reading is longer than what it replaces.
QString LearningDictionary::Compiled::apply(const QString &text, qsizetype limit, bool combinedTest)
{
    std::vector<const WordEntry *> found = candidates(*this, text, nullptr);
    if (found.empty())
        return text;
    // The combined pattern is the first test when many words are left; a few are searched
    // more cheaply one by one, with the same result. Words with groups of their own stay
    // out of it and are searched alone whatever it says.
    if (combinedTest && found.size() > kCombinedTestAbove) {
        if (!combinedBuilt) {
            QStringList plain;
            // Built from the whole dictionary, not just from the words found here, so it serves
            // other texts until a plain word is added or removed.
            for (const auto &[word, compiled] : words) {
                if (compiled.plain)
                    plain.append(word);
            }
            if (!plain.isEmpty())
                combined = OnigPattern::compile(QStringLiteral("(%1)").arg(plain.join(QLatin1Char('|'))));
            combinedBuilt = true;
        }
        // If the joined pattern did not compile, the test is skipped and the words are searched
        // singly.
        if (combined && combined->search(text, combinedLimits(words.size())).outcome == OnigPattern::Outcome::NoMatch) {
            found.erase(std::remove_if(found.begin(), found.end(), [](const WordEntry *e) { return e->second.plain; }),
                        found.end());
            if (found.empty())
                return text;
        }
    }
    // In the dictionary's order; after a replacement the new text may hold new first units.
    QString result = text;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const WordEntry *entry = found[i];
        const auto groups = entry->second.pattern->firstMatch(result);
        // An empty match would leave nothing to replace. Otherwise the matched text is replaced
        // literally: the word "a." in "ab ac" matches ab first, so ac stays.
        if (!groups || groups->at(0).isEmpty())
            continue;
        result = replacedEverywhereWithin(result, groups->at(0), entry->second.reading, limit);
        found = candidates(*this, result, &entry->first);
        // The list is new, so the loop has to start over; the increment wraps this value round to
        // 0.
        i = std::size_t(-1);
    }
    return result;
}

// The lock is held for the whole replacement, as the patterns are shared and may be built on the
// way. The limit allows the text to grow by kReadingsGrowth units.
QString LearningDictionary::replaceByLearningDict(const QString &text)
{
    std::lock_guard lock(m_lock);
    if (!m_entries)
        return text;
    return compiledLocked().apply(text, text.size() + kReadingsGrowth, true);
}

std::optional<LearningEntries> LearningDictionary::entries() const
{
    std::lock_guard lock(m_lock);
    if (!m_entries)
        return std::nullopt;
    // A map (and strings) of its own: a shared one would be changed in place once the
    // caller's copy is the only other holder, and Qt checks that count without ordering it
    // against the caller's reads.
    LearningEntries copy;
    // The source is sorted, so each entry belongs at the end, and the hint spares a search for its
    // place.
    for (auto it = m_entries->cbegin(); it != m_entries->cend(); ++it)
        copy.insert(copy.cend(), ownCopy(it.key()), ownCopy(it.value()));
    return copy;
}

// Stores the word directly, without a history record. Nothing is cleaned, measured or tested for
// chains here, so the texts are kept as the caller passes them.
bool LearningDictionary::setReading(const QString &word, const QString &reading)
{
    if (word.isEmpty() || reading.isEmpty())
        return false;
    {
        std::lock_guard lock(m_lock);
        if (!m_entries)
            return false;
        m_entries->insert(ownCopy(word), ownCopy(reading));
        if (m_compiled)
            m_compiled->insert(word, reading);
        changedFilesLocked(true, false);
        changedLocked();
    }
    afterChange();
    return true;
}

bool LearningDictionary::removeWord(const QString &word)
{
    {
        std::lock_guard lock(m_lock);
        // A word that was not there changes nothing, so no save follows and the observer is not
        // called.
        if (!m_entries || !m_entries->remove(word))
            return false;
        if (m_compiled)
            m_compiled->remove(word);
        changedFilesLocked(true, false);
        changedLocked();
    }
    afterChange();
    return true;
}

LearningRecords LearningDictionary::history() const
{
    std::lock_guard lock(m_lock);
    return historyCopyLocked();
}

// Takes back the latest recorded change that the filter accepts and returns its word, or nothing
// when there is none. Entries and history change together, so both files are marked for saving.
std::optional<QString> LearningDictionary::undoLatest(const ViewerFilter &viewer)
{
    std::optional<QString> word;
    {
        std::lock_guard lock(m_lock);
        if (!m_entries)
            return std::nullopt;
        word = undoLatestLearning(*m_entries, m_history, viewer);
        if (!word)
            return std::nullopt;
        word = ownCopy(*word);
        // The patterns are dropped as a whole and built again from the entries at the next use.
        m_compiled.reset();
        changedFilesLocked(true, true);
        changedLocked();
    }
    afterChange();
    return word;
}

// Returns the number of different words, not of undone records: a word the viewer taught three
// times counts once. All of it is one change for the observer and for saving. An empty name undoes
// nothing.
int LearningDictionary::forgetAllTaughtBy(const QString &viewer)
{
    if (viewer.isEmpty())
        return 0;
    QSet<QString> words;
    {
        std::lock_guard lock(m_lock);
        if (!m_entries)
            return 0;
        // A viewer who taught a word several times in a row is undone back to the reading
        // from before the first of them.
        while (const std::optional<QString> word = undoLatestLearning(*m_entries, m_history, viewer, true))
            words.insert(*word);
        if (words.isEmpty())
            return 0;
        m_compiled.reset();
        changedFilesLocked(true, true);
        changedLocked();
    }
    afterChange();
    return int(words.size());
}

void LearningDictionary::setObserver(std::function<void()> observer)
{
    std::lock_guard lock(m_lock);
    m_observer = std::move(observer);
}

// The observer runs under m_lock and before the change is saved. It should do no more than take
// note, since calling a method here that takes the lock would block.
void LearningDictionary::changedLocked()
{
    if (m_observer)
        m_observer();
}

// Rises with each load(), not with single changes, which the observer is told about.
std::uint64_t LearningDictionary::generation() const
{
    std::lock_guard lock(m_lock);
    return m_generation;
}

QString omitURL(const QString &text, const QString &message)
{
    if (!text.contains(kURLSeparator))
        return text;
    const std::optional<QStringList> groups = urlPattern().firstMatch(text);
    if (!groups)
        return text;
    return replacedEverywhere(text, groups->at(0), message);
}

QString addLinkTitle(const QString &text, const QString &title)
{
    return text + QLatin1Char(' ') + title;
}

} // namespace varnhold
