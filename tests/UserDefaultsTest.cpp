/*
 * Checks UserDefaults from typed reads of values in memory to the property list file that keeps
 * them. Changes go into memory at once and reach the file later, through the delayed writer,
 * synchronize() or the destructor; the tests tell these apart by choosing the delay and by
 * watching writes through a hook. That hook and Qt's message handler are global to the process, so
 * a test that installs one has to take it out again before the objects it refers to are gone.
 * Tests that need a file work in their own temporary directory.
 */
#include <varnhold/foundation/AtomicFile.h>
#include <varnhold/foundation/PropertyList.h>
#include <varnhold/foundation/UserDefaults.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "NestedPropertyLists.h"
#include "StrictXml.h"

#include <cmath>
#include <future>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

using namespace varnhold;
using namespace varnhold::testkit;

// Registered defaults and stored values are separate layers: storing under A hides its default,
// and removing A uncovers it again.
TEST(UserDefaults, StoredValuesStandAboveRegisteredDefaults)
{
    UserDefaults defaults;
    defaults.registerDefaults({ { QStringLiteral("A"), QStringLiteral("default") }, { QStringLiteral("B"), true } });
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("A")), QStringLiteral("default"));
    defaults.setString(QStringLiteral("mine"), QStringLiteral("A"));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("A")), QStringLiteral("mine"));
    defaults.removeObjectForKey(QStringLiteral("A"));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("A")), QStringLiteral("default"));
    // A still reads as "default" here, yet it must be absent from the stored layer, which is what
    // persistentValues() reports.
    EXPECT_FALSE(defaults.persistentValues().contains(QStringLiteral("A")));
}

TEST(UserDefaults, TypedReadsConvertAndFallBack)
{
    UserDefaults d;
    d.setObject(QStringLiteral("YES"), QStringLiteral("yes"));
    // Text is read as a number from its start as far as it goes: "12.7abc" gives 12.7, and 12 as
    // an integer. "YES" is true as a flag but 0 as a number.
    d.setObject(QStringLiteral("12.7abc"), QStringLiteral("numtext"));
    // Reals are cut toward zero, not rounded, so 3.9 reads as the integer 3.
    d.setObject(3.9, QStringLiteral("real"));
    d.setObject(true, QStringLiteral("flag"));
    d.setObject(qlonglong(-4), QStringLiteral("int"));
    d.setObject(QVariantList { 1, 2 }, QStringLiteral("list"));

    struct Case {
        const char *key;
        bool b;
        qint64 i;
        double f;
    } cases[] = {
        { "yes", true, 0, 0.0 },   { "numtext", true, 12, 12.7 }, { "real", true, 3, 3.9 },  { "flag", true, 1, 1.0 },
        { "int", true, -4, -4.0 }, { "missing", false, 0, 0.0 },  { "list", false, 0, 0.0 },
    };
    // A list has no scalar reading and must give the same false, 0 and 0.0 as a missing key.
    for (const Case &c : cases) {
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(d.boolForKey(key), c.b) << c.key;
        EXPECT_EQ(d.integerForKey(key), c.i) << c.key;
        EXPECT_DOUBLE_EQ(d.doubleForKey(key), c.f) << c.key;
    }
    // Unlike the numeric reads, a string read can tell "no value" from a value: it is empty for a
    // missing key or a list, while the integer -4 comes back as text.
    EXPECT_FALSE(d.stringForKey(QStringLiteral("missing")));
    EXPECT_FALSE(d.stringForKey(QStringLiteral("list")));
    EXPECT_EQ(d.stringForKey(QStringLiteral("int")), QStringLiteral("-4"));
    EXPECT_TRUE(d.arrayForKey(QStringLiteral("list")));
    EXPECT_FALSE(d.dictionaryForKey(QStringLiteral("list")));
    EXPECT_FLOAT_EQ(d.floatForKey(QStringLiteral("real")), 3.9f);
}

// Converting a double outside the range of qint64 is undefined in C++, so the limits have to be
// applied before the cast. 2^63 is the tightest case: it is one above the largest qint64 and must
// read as that maximum, while -2^63 fits exactly. NaN has no nearest limit and reads as 0.
TEST(UserDefaults, OutOfRangeNumbersReadAsTheNearestLimit)
{
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    constexpr qint64 least = std::numeric_limits<qint64>::min();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        QVariant value;
        qint64 integer;
        double real;
    } cases[] = {
        { "-1e308", -1e308, least, -1e308 },
        { "1e308", 1e308, most, 1e308 },
        { "NaN", std::numeric_limits<double>::quiet_NaN(), 0, 0.0 },
        { "infinity", inf, most, std::numeric_limits<double>::max() },
        { "-infinity", -inf, least, -std::numeric_limits<double>::max() },
        { "2^63", 9223372036854775808.0, most, 9223372036854775808.0 },
        { "-2^63", -9223372036854775808.0, least, -9223372036854775808.0 },
        { "text 1e999", QStringLiteral("1e999"), most, std::numeric_limits<double>::max() },
        { "text -1e308", QStringLiteral("-1e308"), least, -1e308 },
        { "text nan", QStringLiteral("nan"), 0, 0.0 },
        { "unsigned max", QVariant::fromValue(std::numeric_limits<qulonglong>::max()), most, 1.8446744073709552e19 },
    };
    UserDefaults d;
    for (const Case &c : cases) {
        d.setObject(c.value, QStringLiteral("Threshold"));
        EXPECT_EQ(d.integerForKey(QStringLiteral("Threshold")), c.integer) << c.name;
        // Compared exactly, since infinity must become the largest finite double. The unsigned
        // maximum, 2^64 - 1, has no exact double and rounds to 2^64, written here as
        // 1.8446744073709552e19.
        EXPECT_EQ(d.doubleForKey(QStringLiteral("Threshold")), c.real) << c.name;
        // 1e308 is finite as a double but far beyond a float, so a plain narrowing would not pass
        // here.
        EXPECT_TRUE(std::isfinite(d.floatForKey(QStringLiteral("Threshold")))) << c.name;
    }
}

namespace {

// Counts the writes of the settings file (the seam sees each one before it commits) and,
// while `failing` is set, makes them fail.
struct WriteCounter {
    WriteCounter()
    {
        // The hook keeps a pointer to this object, so declare the counter before the UserDefaults
        // it watches: it is then destroyed last and still counts the write made by their
        // destructor. Returning true makes the write fail.
        testing_seams::setAtomicWriteFailureHook([this](const QString &) {
            ++writes;
            return failing.load();
        });
    }
    ~WriteCounter() { testing_seams::setAtomicWriteFailureHook(nullptr); }
    // Atomic because the hook runs on whichever thread does the writing, while the test reads the
    // count from its own.
    std::atomic<int> writes { 0 };
    std::atomic<bool> failing { false };
};

// The messages logged while it lives.
struct LoggedMessages {
    LoggedMessages()
    {
        messages().clear();
        // Qt takes a plain function pointer here, so the lambda cannot capture the object; the
        // messages go to a static list instead, which the constructor empties first.
        previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { messages().append(text); });
    }
    ~LoggedMessages() { qInstallMessageHandler(previous); }
    static QStringList &messages()
    {
        static QStringList list;
        return list;
    }
    // Counts the messages that contain the text, not how often it occurs in them.
    int count(const char *text) const { return int(messages().filter(QLatin1String(text)).size()); }
    QtMessageHandler previous;
};

// A write delay longer than these tests run, so that a write comes from synchronize() or the
// destructor and not from the timer.
constexpr auto kNever = std::chrono::hours(1);

} // namespace

TEST(UserDefaults, ChangesAreWrittenTogetherOnSynchronizeAndAtDestruction)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Varnhold/Varnhold.plist"));
    WriteCounter counter;
    {
        UserDefaults d(path, kNever);
        d.registerDefaults({ { QStringLiteral("Registered"), 1 } });
        for (int i = 0; i < 500; ++i)
            d.setInteger(i, QStringLiteral("Count"));
        EXPECT_EQ(d.integerForKey(QStringLiteral("Count")), 499);
        // 500 changes are held in memory: the reads see the last one, but nothing has been written
        // and the file does not exist yet.
        EXPECT_EQ(counter.writes.load(), 0);
        EXPECT_FALSE(QFile::exists(path));

        EXPECT_TRUE(d.synchronize());
        EXPECT_EQ(counter.writes.load(), 1);
        EXPECT_EQ(readPropertyListFile(path)->toMap().value(QStringLiteral("Count")).toLongLong(), 499);
        EXPECT_TRUE(d.synchronize()); // nothing new: no write
        EXPECT_EQ(counter.writes.load(), 1);

        // Left unsaved on purpose: the block ends here, and the destructor has to make the second
        // write.
        d.setString(QStringLiteral("値"), QStringLiteral("Key"));
    }
    EXPECT_EQ(counter.writes.load(), 2);
    UserDefaults reloaded(path);
    EXPECT_EQ(reloaded.stringForKey(QStringLiteral("Key")), QStringLiteral("値"));
    EXPECT_EQ(reloaded.integerForKey(QStringLiteral("Count")), 499);
    // Registered defaults are never written.
    EXPECT_FALSE(readPropertyListFile(path)->toMap().contains(QStringLiteral("Registered")));
}

TEST(UserDefaults, TheSettingsFileIsWellFormedXmlWhateverASettingHolds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Varnhold/Varnhold.plist"));
    {
        UserDefaults d(path, kNever);
        // Control characters such as \a, \x1b and \x01 are not allowed in XML 1.0 even when
        // escaped, nor are U+FFFF and a lone surrogate. They must be dropped from keys and values
        // alike while the rest stays: "Name\x01" is saved as "Name", and the list entry as "ok".
        d.setString(QStringLiteral("handle\a\x1b"), QStringLiteral("Name\x01"));
        d.setObject(QVariantList { QStringLiteral("\uFFFF") + QChar(0xDC00) + QStringLiteral("ok") },
                    QStringLiteral("List"));
        ASSERT_TRUE(d.synchronize());
    }
    // Read through readPropertyListStrictly instead of readPropertyListFile, so the library's own
    // reader does not judge the library's own writer.
    const StrictReading strict = readPropertyListStrictly(path);
    ASSERT_TRUE(strict.ok) << strict.error.toStdString();
    EXPECT_EQ(strict.json, R"({"List": ["ok"], "Name": "handle"})");
}

TEST(UserDefaults, TheWriterWritesABurstOfChangesOnceAfterTheDelay)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Varnhold.plist"));
    std::promise<void> written;
    std::atomic<int> writes { 0 };
    testing_seams::setAtomicWriteFailureHook([&](const QString &) {
        // A promise can be set only once and throws the second time, so later writes are merely
        // counted.
        if (++writes == 1)
            written.set_value();
        return false;
    });
    UserDefaults d(path, std::chrono::milliseconds(50));
    for (int i = 0; i < 200; ++i)
        d.setInteger(i, QStringLiteral("Count"));
    // Nothing here calls synchronize() first, so the write that makes the future ready must come
    // from the delayed writer. The generous limit keeps a slow machine from failing the test.
    ASSERT_EQ(written.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(d.synchronize()); // waits for the writer's write, then has nothing left to write
    // The hook refers to local variables and must be gone before they are.
    testing_seams::setAtomicWriteFailureHook(nullptr);
    EXPECT_LE(writes.load(), 3); // one, unless the 200 changes took longer than the delay
    EXPECT_EQ(readPropertyListFile(path)->toMap().value(QStringLiteral("Count")).toLongLong(), 199);
}

TEST(UserDefaults, ReadsAndChangesGoOnWhileTheFileIsWritten)
{
    QTemporaryDir dir;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Holds the write open halfway: it first reports that the write has begun, then blocks until
    // the test lets go.
    testing_seams::setAtomicWriteFailureHook([&](const QString &) {
        entered.set_value();
        released.wait();
        return false;
    });
    UserDefaults d(dir.filePath(QStringLiteral("Varnhold.plist")), kNever);
    d.setInteger(1, QStringLiteral("K"));
    std::thread writer([&d] { d.synchronize(); });
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

    // Runs on its own thread so that a set or read that waits for the file shows up as a timeout
    // instead of hanging the test.
    auto reader = std::async(std::launch::async, [&d] {
        d.setInteger(2, QStringLiteral("K"));
        return d.integerForKey(QStringLiteral("K"));
    });
    const bool answered = reader.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Released whether or not the reader answered, because the writer would otherwise never finish
    // and join() would block. That is why the outcome is stored first and checked only after the
    // clean-up.
    release.set_value();
    writer.join();
    // Setting K to 2 during the write leaves a change for the destructor of d to save. With the
    // hook still in place, that write would set the entered promise a second time.
    testing_seams::setAtomicWriteFailureHook(nullptr);
    EXPECT_TRUE(answered) << "objectForKey waited for the file write";
    EXPECT_EQ(reader.get(), 2);
}

TEST(UserDefaults, AFailedWriteKeepsTheOldFileAndIsSaidOnceUntilAWriteWorks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Varnhold.plist"));
    WriteCounter counter;
    LoggedMessages log;
    UserDefaults d(path, kNever);
    d.setString(QStringLiteral("old"), QStringLiteral("Key"));
    ASSERT_TRUE(d.synchronize());

    counter.failing = true;
    // Two failures in a row must give a single message. In the meantime memory goes on to "newer"
    // while the file still holds "old".
    for (const char *value : { "new", "newer" }) {
        d.setString(QString::fromLatin1(value), QStringLiteral("Key"));
        EXPECT_FALSE(d.synchronize());
        EXPECT_FALSE(d.lastWriteSucceeded());
    }
    EXPECT_EQ(log.count("could not write settings file"), 1) << log.messages().join('\n').toStdString();
    EXPECT_EQ(readPropertyListFile(path)->toMap().value(QStringLiteral("Key")).toString(), QStringLiteral("old"));
    EXPECT_EQ(d.stringForKey(QStringLiteral("Key")), QStringLiteral("newer"));

    counter.failing = false;
    // No value has changed since the failure, so this write happens only if a failed write leaves
    // its changes pending.
    EXPECT_TRUE(d.synchronize());
    EXPECT_TRUE(d.lastWriteSucceeded());
    EXPECT_EQ(log.count("written again"), 1);
    EXPECT_EQ(readPropertyListFile(path)->toMap().value(QStringLiteral("Key")).toString(), QStringLiteral("newer"));
}

TEST(UserDefaults, AnUnreadableFileIsSetAsideWithTheReason)
{
    // The reason is looked for as a part of the logged message. One nested array parses well but
    // is no dictionary at its root; 257 levels is the first depth past the limit of 256, and
    // 50,000 is deep enough that unchecked recursion could exhaust the stack.
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *reason;
    } cases[] = {
        { "not a property list", "this is not a property list", "not a well-formed XML property list" },
        { "an array", nestedArraysXml(1), "not a dictionary" },
        { "50,000 nested arrays (XML)", nestedArraysXml(50000), "nested deeper than 256 levels" },
        { "50,000 nested arrays (binary)", nestedArraysBinary(50000), "nested deeper than 256 levels" },
        { "257 nested arrays", nestedArraysXml(257), "nested deeper than 256 levels" },
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Varnhold.plist"));
        ASSERT_TRUE(writeFileAtomically(path, c.bytes));
        // Optional so that the object can be built inside the logging block, which captures the
        // messages of loading, and still be used after it.
        std::optional<UserDefaults> d;
        {
            LoggedMessages log;
            d.emplace(path, kNever);
            EXPECT_EQ(log.count(c.reason), 1) << c.name << ": " << log.messages().join('\n').toStdString();
        }
        EXPECT_TRUE(d->persistentValues().isEmpty()) << c.name;
        // The settings must stay usable after a bad load; the change also gives synchronize()
        // something to write.
        d->setBool(true, QStringLiteral("New"));
        ASSERT_TRUE(d->synchronize());
        const QStringList files = QDir(dir.path()).entryList(QDir::Files);
        // The new settings file and the one set aside; a second file proves that the bad one was
        // not overwritten.
        ASSERT_EQ(files.size(), 2) << c.name;
        const QString aside = files.filter(QStringLiteral("Varnhold.plist.corrupt-")).value(0);
        QFile kept(dir.filePath(aside));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << c.name;
        // The bytes must be untouched, so that the user can still recover something from them.
        EXPECT_EQ(kept.readAll(), c.bytes) << c.name;
    }
}

TEST(UserDefaults, ObserversHearChangesFromAnyThread)
{
    UserDefaults d;
    std::atomic<int> calls { 0 };
    const int id = d.addObserver(QStringLiteral("K"), [&](const QString &key, const QVariant &value) {
        EXPECT_EQ(key, QStringLiteral("K"));
        EXPECT_TRUE(value.isValid());
        // Up to four threads can be in this callback at once, hence the atomic counter.
        ++calls;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&d, t] {
            for (int i = 0; i < 50; ++i) {
                // Each change counts, even when another thread has just stored the same number: 4
                // threads times 50 changes give 200 calls. The changes to "Other" must not reach
                // this observer.
                d.setInteger(i, QStringLiteral("K"));
                d.setInteger(t, QStringLiteral("Other"));
            }
        });
    for (auto &thread : threads)
        thread.join();
    // Read straight after the joins, so the calls must have been made by the time the setting
    // threads end, not queued for later.
    EXPECT_EQ(calls.load(), 200);
    d.removeObserver(id);
    d.setInteger(1, QStringLiteral("K"));
    EXPECT_EQ(calls.load(), 200);
}
