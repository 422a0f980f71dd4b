// The comment thread teaches, forgets and reads while the window adds, deletes, lists,
// shows who taught what, undoes and forgets a viewer's words, and the connection reloads and
// saves, and the writer thread writes what changed a few milliseconds later: one lock keeps
// every operation whole (run under the tsan preset).

#include "LearningDictionary.h"

#include <varnhold/foundation/PropertyList.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace varnhold;

TEST(LearningDictionaryThreads, CommentThreadAndWindowShareTheDictionary)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("learning.plist");
    ASSERT_TRUE(writePropertyListFile(file, QVariantMap { { "草", "くさ" } }));
    LearningDictionary dictionary(file, QString(), nullptr, nullptr, std::chrono::milliseconds(2));
    dictionary.load();
    const LearningMessages messages { "%1=%2", "-%1", "?%1", "!" };
    constexpr int kRounds = 300;

    std::thread commentThread([&] {
        for (int i = 0; i < kRounds; ++i) {
            const QString word = QStringLiteral("w%1").arg(i % 17);
            const LearningSource source { QStringLiteral("viewer%1").arg(i % 3), quint64(i) };
            dictionary.learning(QStringLiteral("教育(%1=よみ%2)").arg(word).arg(i), messages, source);
            dictionary.replaceByLearningDict(QStringLiteral("草 %1 w3 win%2").arg(word).arg(i));
            if (i % 3 == 0)
                dictionary.forget(QStringLiteral("忘却(%1)").arg(word), messages, source);
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        dictionary.setReading(QStringLiteral("v%1").arg(i % 11), QStringLiteral("ぶい"));
        if (i % 2 == 0)
            dictionary.removeWord(QStringLiteral("v%1").arg((i + 5) % 11));
        const auto entries = dictionary.entries();
        ASSERT_TRUE(entries.has_value());
        EXPECT_TRUE(entries->contains("草") || i % 50 == 0);
        if (i % 7 == 0)
            teachersOf(*entries, dictionary.history());
        if (i % 10 == 0)
            dictionary.undoLatest(i % 20 == 0 ? ViewerFilter() : ViewerFilter(QStringLiteral("viewer1")));
        if (i % 25 == 0)
            dictionary.forgetAllTaughtBy(QStringLiteral("viewer2"));
        if (i % 50 == 0) {
            dictionary.save();
            dictionary.load();
        }
    }
    commentThread.join();

    // What is held is what was saved last.
    ASSERT_TRUE(dictionary.save());
    LearningDictionary reread(file, QString(), nullptr);
    reread.load();
    EXPECT_EQ(reread.entries(), dictionary.entries());
    EXPECT_EQ(reread.history(), dictionary.history());
    EXPECT_TRUE(reread.entries()->contains("草"));
}
