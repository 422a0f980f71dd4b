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

const QString kTeachPattern = QStringLiteral("教育[(（]([^=＝]+)[=＝]([^）)]+)[）)]");
const QString kForgetPattern = QStringLiteral("忘却[(（]([^）)]+)[）)]");
const QString kURLPattern = QStringLiteral("((h?ttp)?(s?)?(://[-_.!~*'()a-zA-Z0-9;/?:@&=+$,%#]+))");

const OnigPattern &teachPattern()
{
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
    const unsigned long extra = static_cast<unsigned long>(words) * 4;
    return { OnigPattern::kDefaultLimits.inMatch + extra, OnigPattern::kDefaultLimits.inSearch + extra * 16 };
}

// The units (at most two) every match of `word` begins with, when the pattern says so
// plainly: it starts with characters that are not special and not made optional by a
// quantifier after them. An alternative anywhere in the pattern gives none.
QString requiredBeginning(const QString &word)
{
    static const QString special = QStringLiteral("\\^$.|?*+()[]{}");
    static const QString optional = QStringLiteral("?*{");
    if (word.contains(QLatin1Char('|')))
        return QString();
    QString beginning;
    qsizetype i = 0;
    while (i < word.size() && beginning.size() < 2) {
        if (special.contains(word.at(i)))
            break;
        const qsizetype length = word.at(i).isHighSurrogate() && i + 1 < word.size() ? 2 : 1;
        if (i + length < word.size() && optional.contains(word.at(i + length)))
            break;
        beginning += word.mid(i, length);
        i += length;
    }
    return beginning.left(2);
}

std::uint32_t pairKey(char16_t first, char16_t second)
{
    return (std::uint32_t(first) << 16) | second;
}

QString combinedPatternOf(const QStringList &words)
{
    return QStringLiteral("(%1)").arg(words.join(QLatin1Char('|')));
}

// The words applied one after another to the text, each with its compiled pattern.
template<typename Words> QString applyWords(QString text, const Words &words)
{
    for (const auto &[pattern, reading] : words) {
        if (const auto groups = pattern->firstMatch(text))
            text = replacedEverywhere(text, groups->at(0), reading);
    }
    return text;
}

} // namespace

LearningDictionary::LearningDictionary(QString file, QString seed, std::shared_ptr<Clock> clock,
                                       std::shared_ptr<ProblemReporter> problems)
    : m_file(std::move(file))
    , m_historyFile(learningHistoryFile(m_file))
    , m_seed(std::move(seed))
    , m_clock(std::move(clock))
    , m_problems(std::move(problems))
{
}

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

bool LearningDictionary::keepAside(const QString &path, bool move, const QString &why)
{
    const QDateTime now = m_clock ? m_clock->now() : QDateTime::currentDateTimeUtc();
    const QString stamp = now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = QStringLiteral("%1.unreadable-%2").arg(path, stamp);
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = QStringLiteral("%1.unreadable-%2-%3").arg(path, stamp).arg(n);
    const bool kept = move ? QFile::rename(path, aside) : QFile::copy(path, aside);
    if (kept)
        warn(QStringLiteral("%1 %2; kept as %3").arg(path, why, aside));
    else
        warn(QStringLiteral("%1 %2 and could not be kept aside; it will not be overwritten").arg(path, why));
    return kept;
}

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

void LearningDictionary::load()
{
    std::lock_guard lock(m_lock);
    m_saveRefused = false;
    std::optional<LearningEntries> entries = readEntries(m_file, true);
    if (!entries || entries->isEmpty())
        entries = readEntries(m_seed, false);
    m_entries = std::move(entries);
    if (!m_historyLoaded)
        loadHistoryLocked();
    m_compiled.reset();
    ++m_generation;
    changedLocked();
}

bool LearningDictionary::save()
{
    std::lock_guard lock(m_lock);
    if (m_historyUnsaved)
        saveHistoryLocked();
    return saveLocked();
}

void LearningDictionary::saveHistoryLocked()
{
    if (m_historyFile.isEmpty())
        return;
    if (m_historySaveRefused) {
        warn(QStringLiteral("not saving over %1, which could not be kept aside").arg(m_historyFile));
        return;
    }
    m_historyUnsaved = !writeLocked(m_historyFile, learningHistoryToPropertyList(m_history));
}

bool LearningDictionary::saveLocked()
{
    if (!m_entries || m_file.isEmpty())
        return false;
    if (m_saveRefused) {
        warn(QStringLiteral("not saving over %1, which could not be kept aside").arg(m_file));
        return false;
    }
    QVariantMap map;
    for (auto it = m_entries->begin(); it != m_entries->end(); ++it)
        map.insert(it.key(), it.value());
    return writeLocked(m_file, map);
}

bool LearningDictionary::writeLocked(const QString &path, const QVariant &value)
{
    const std::optional<QByteArray> bytes = serializePropertyList(value);
    if (!bytes)
        return false;
    AtomicWriteOptions options;
    options.sync = false;
    AtomicWriteResult result;
    for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
        result = writeFileAtomically(path, *bytes, options);
        if (result) {
            m_lastWarning.clear();
            return true;
        }
    }
    warn(QStringLiteral("could not save %1 (%2 attempts): %3").arg(path).arg(kSaveAttempts).arg(result.error));
    return false;
}

void LearningDictionary::record(LearningRecord::Kind kind, const QString &word, const QString &reading,
                                std::optional<QString> previous, const LearningSource &source)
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
    appendLearningRecord(m_history, std::move(entry));
    saveHistoryLocked();
}

QString LearningDictionary::learning(const QString &text, const LearningMessages &messages,
                                     const LearningSource &source)
{
    const std::optional<QStringList> groups = teachPattern().firstMatch(text);
    if (!groups)
        return text;
    const QString &command = groups->at(0);
    const QString &word = groups->at(1);
    const QString &reading = groups->at(2);
    const QString confirmation = messages.learningDone.arg(word, reading);
    {
        std::lock_guard lock(m_lock);
        if (m_entries) {
            const auto found = m_entries->constFind(word);
            std::optional<QString> previous;
            if (found != m_entries->cend())
                previous = found.value();
            m_entries->insert(ownCopy(word), ownCopy(reading));
            m_compiled.reset();
            record(LearningRecord::Kind::Teach, word, reading, previous, source);
            changedLocked();
            saveLocked();
        }
    }
    return replacedEverywhere(text, command, confirmation);
}

QString LearningDictionary::forget(const QString &text, const LearningMessages &messages, const LearningSource &source)
{
    const std::optional<QStringList> groups = forgetPattern().firstMatch(text);
    if (!groups)
        return text;
    const QString &command = groups->at(0);
    const QString &word = groups->at(1);
    QString confirmation;
    {
        std::lock_guard lock(m_lock);
        const auto found = m_entries ? m_entries->find(word) : LearningEntries::iterator();
        if (m_entries && found != m_entries->end()) {
            confirmation = messages.forgetDone.arg(found.value());
            record(LearningRecord::Kind::Forget, word, found.value(), std::nullopt, source);
            m_entries->erase(found);
            m_compiled.reset();
            changedLocked();
            saveLocked();
        } else {
            confirmation = messages.forgetUnknown.arg(word);
        }
    }
    return replacedEverywhere(text, command, confirmation);
}

const LearningDictionary::Compiled &LearningDictionary::compiledLocked()
{
    if (m_compiled)
        return *m_compiled;
    Compiled compiled;
    QStringList compiling;
    for (auto it = m_entries->begin(); it != m_entries->end(); ++it) {
        if (auto pattern = OnigPattern::compile(it.key())) {
            const int index = int(compiled.words.size());
            const QString beginning = requiredBeginning(it.key());
            // A pair's key must stay above 0xffff: one beginning with U+0000 counts as one unit.
            if (beginning.size() == 2 && beginning.at(0).unicode() != 0)
                compiled.byFirstUnits[pairKey(beginning.at(0).unicode(), beginning.at(1).unicode())].push_back(index);
            else if (!beginning.isEmpty())
                compiled.byFirstUnit[beginning.at(0).unicode()].push_back(index);
            else
                compiled.anywhere.push_back(index);
            compiled.words.emplace_back(std::move(pattern), it.value());
            compiling.append(it.key());
        }
    }
    if (!compiling.isEmpty())
        compiled.combined = OnigPattern::compile(combinedPatternOf(compiling));
    m_compiled = std::move(compiled);
    return *m_compiled;
}

std::vector<int> LearningDictionary::candidates(const Compiled &compiled, const QString &text, int after)
{
    std::vector<int> found;
    const auto take = [&](const std::vector<int> &words) {
        for (const int index : words) {
            if (index > after)
                found.push_back(index);
        }
    };
    take(compiled.anywhere);
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    std::vector<std::uint32_t> keys;
    keys.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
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
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

QString LearningDictionary::replaceByLearningDict(const QString &text)
{
    std::lock_guard lock(m_lock);
    if (!m_entries)
        return text;
    const Compiled &compiled = compiledLocked();
    if (!compiled.combined)
        return text;
    std::vector<int> words = candidates(compiled, text, -1);
    if (words.empty())
        return text;
    // The combined pattern is the first test when many words are left; a few are searched
    // more cheaply one by one, with the same result.
    if (words.size() > kCombinedTestAbove
        && compiled.combined->search(text, combinedLimits(compiled.words.size())).outcome
            == OnigPattern::Outcome::NoMatch)
        return text;
    // In the dictionary's order; after a replacement the new text may hold new first units.
    QString result = text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto &[pattern, reading] = compiled.words[words[i]];
        const auto groups = pattern->firstMatch(result);
        if (!groups || groups->at(0).isEmpty())
            continue;
        result = replacedEverywhere(result, groups->at(0), reading);
        words = candidates(compiled, result, words[i]);
        i = std::size_t(-1);
    }
    return result;
}

QString replaceByLearningDictUncached(const LearningEntries &entries, const QString &text)
{
    if (entries.isEmpty())
        return text;
    std::unique_ptr<OnigPattern> combined = OnigPattern::compile(combinedPatternOf(entries.keys()));
    std::size_t words = entries.size();
    if (!combined) {
        // Only the words that compile, as the cache builds it.
        QStringList compiling;
        for (const QString &word : entries.keys()) {
            if (OnigPattern::compile(word))
                compiling.append(word);
        }
        if (compiling.isEmpty())
            return text;
        combined = OnigPattern::compile(combinedPatternOf(compiling));
        words = compiling.size();
    }
    if (!combined || combined->search(text, combinedLimits(words)).outcome == OnigPattern::Outcome::NoMatch)
        return text;
    QString result = text;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const std::unique_ptr<OnigPattern> pattern = OnigPattern::compile(it.key());
        if (!pattern)
            continue;
        if (const auto groups = pattern->firstMatch(result))
            result = replacedEverywhere(result, groups->at(0), it.value());
    }
    return result;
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
    for (auto it = m_entries->cbegin(); it != m_entries->cend(); ++it)
        copy.insert(copy.cend(), ownCopy(it.key()), ownCopy(it.value()));
    return copy;
}

bool LearningDictionary::setReading(const QString &word, const QString &reading)
{
    if (word.isEmpty() || reading.isEmpty())
        return false;
    std::lock_guard lock(m_lock);
    if (!m_entries)
        return false;
    m_entries->insert(ownCopy(word), ownCopy(reading));
    m_compiled.reset();
    changedLocked();
    saveLocked();
    return true;
}

bool LearningDictionary::removeWord(const QString &word)
{
    std::lock_guard lock(m_lock);
    if (!m_entries || !m_entries->remove(word))
        return false;
    m_compiled.reset();
    changedLocked();
    saveLocked();
    return true;
}

LearningRecords LearningDictionary::history() const
{
    std::lock_guard lock(m_lock);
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

std::optional<QString> LearningDictionary::undoLatest(const ViewerFilter &viewer)
{
    std::lock_guard lock(m_lock);
    if (!m_entries)
        return std::nullopt;
    std::optional<QString> word = undoLatestLearning(*m_entries, m_history, viewer);
    if (!word)
        return std::nullopt;
    m_compiled.reset();
    saveHistoryLocked();
    changedLocked();
    saveLocked();
    return ownCopy(*word);
}

int LearningDictionary::forgetAllTaughtBy(const QString &viewer)
{
    if (viewer.isEmpty())
        return 0;
    std::lock_guard lock(m_lock);
    if (!m_entries)
        return 0;
    QSet<QString> words;
    // A viewer who taught a word several times in a row is undone back to the reading
    // from before the first of them.
    while (const std::optional<QString> word = undoLatestLearning(*m_entries, m_history, viewer, true))
        words.insert(*word);
    if (words.isEmpty())
        return 0;
    m_compiled.reset();
    saveHistoryLocked();
    changedLocked();
    saveLocked();
    return int(words.size());
}

void LearningDictionary::setObserver(std::function<void()> observer)
{
    std::lock_guard lock(m_lock);
    m_observer = std::move(observer);
}

void LearningDictionary::changedLocked()
{
    if (m_observer)
        m_observer();
}

std::uint64_t LearningDictionary::generation() const
{
    std::lock_guard lock(m_lock);
    return m_generation;
}

QString omitURL(const QString &text, const QString &message)
{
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
