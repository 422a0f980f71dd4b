#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace varnhold;

TEST(UserDefaults, StoredValuesStandAboveRegisteredDefaults)
{
    UserDefaults defaults;
    defaults.registerDefaults({ { QStringLiteral("A"), QStringLiteral("default") }, { QStringLiteral("B"), true } });
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("A")), QStringLiteral("default"));
    defaults.setString(QStringLiteral("mine"), QStringLiteral("A"));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("A")), QStringLiteral("mine"));
    defaults.removeObjectForKey(QStringLiteral("A"));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("A")), QStringLiteral("default"));
    EXPECT_FALSE(defaults.persistentValues().contains(QStringLiteral("A")));
}

TEST(UserDefaults, TypedReadsConvertAndFallBack)
{
    UserDefaults d;
    d.setObject(QStringLiteral("YES"), QStringLiteral("yes"));
    d.setObject(QStringLiteral("12.7abc"), QStringLiteral("numtext"));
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
    for (const Case &c : cases) {
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(d.boolForKey(key), c.b) << c.key;
        EXPECT_EQ(d.integerForKey(key), c.i) << c.key;
        EXPECT_DOUBLE_EQ(d.doubleForKey(key), c.f) << c.key;
    }
    EXPECT_FALSE(d.stringForKey(QStringLiteral("missing")));
    EXPECT_FALSE(d.stringForKey(QStringLiteral("list")));
    EXPECT_EQ(d.stringForKey(QStringLiteral("int")), QStringLiteral("-4"));
    EXPECT_TRUE(d.arrayForKey(QStringLiteral("list")));
    EXPECT_FALSE(d.dictionaryForKey(QStringLiteral("list")));
    EXPECT_FLOAT_EQ(d.floatForKey(QStringLiteral("real")), 3.9f);
}

TEST(UserDefaults, PersistsAtomicallyAndReloads)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Varnhold/Varnhold.plist"));
    {
        UserDefaults d(path);
        d.registerDefaults({ { QStringLiteral("Registered"), 1 } });
        d.setString(QStringLiteral("値"), QStringLiteral("Key"));
        EXPECT_TRUE(d.lastWriteSucceeded());
    }
    UserDefaults reloaded(path);
    EXPECT_EQ(reloaded.stringForKey(QStringLiteral("Key")), QStringLiteral("値"));
    // Registered defaults are never written.
    EXPECT_FALSE(readPropertyListFile(path)->toMap().contains(QStringLiteral("Registered")));

    testing_seams::setAtomicWriteFailureHook([](const QString &) { return true; });
    reloaded.setString(QStringLiteral("lost?"), QStringLiteral("Key"));
    testing_seams::setAtomicWriteFailureHook(nullptr);
    EXPECT_FALSE(reloaded.lastWriteSucceeded());
    EXPECT_EQ(readPropertyListFile(path)->toMap().value(QStringLiteral("Key")).toString(), QStringLiteral("値"));
}

TEST(UserDefaults, ACorruptFileIsKeptAsideNotOverwritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Varnhold.plist"));
    ASSERT_TRUE(writeFileAtomically(path, "this is not a property list"));
    UserDefaults d(path);
    EXPECT_TRUE(d.persistentValues().isEmpty());
    d.setBool(true, QStringLiteral("New"));
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 2);
    for (const QString &name : files) {
        if (name.startsWith(QLatin1String("Varnhold.plist.corrupt-"))) {
            QFile aside(dir.filePath(name));
            ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
            EXPECT_EQ(aside.readAll(), QByteArray("this is not a property list"));
        }
    }
}

TEST(UserDefaults, ObserversHearChangesFromAnyThread)
{
    UserDefaults d;
    std::atomic<int> calls { 0 };
    const int id = d.addObserver(QStringLiteral("K"), [&](const QString &key, const QVariant &value) {
        EXPECT_EQ(key, QStringLiteral("K"));
        EXPECT_TRUE(value.isValid());
        ++calls;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&d, t] {
            for (int i = 0; i < 50; ++i) {
                d.setInteger(i, QStringLiteral("K"));
                d.setInteger(t, QStringLiteral("Other"));
            }
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(calls.load(), 200);
    d.removeObserver(id);
    d.setInteger(1, QStringLiteral("K"));
    EXPECT_EQ(calls.load(), 200);
}
