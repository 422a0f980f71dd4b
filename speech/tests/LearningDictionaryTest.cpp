/*
 * Exercises the learning dictionary: teach and forget commands in comments, the readings step,
 * saving, history with undo, import and the dictionary file formats. Most tests start from
 * loaded(), which writes learning.plist into a temporary folder and loads it, then compare the
 * spoken text, the entries in memory and the entries on disk. A manual clock fixes the dates in
 * records and in the names of files set aside. Cases within a test often share that folder, so
 * those for which old records matter delete learning-history.plist first. Failure tests install a
 * write-failure hook and clear it again before they end.
 */
#include "LearningDictionary.h"
#include "DictionaryFile.h"
#include <varnhold/foundation/OnigPattern.h>

#include <varnhold/foundation/AtomicFile.h>
#include <varnhold/foundation/PropertyList.h>
#include <varnhold/time/ManualClock.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

using namespace varnhold;

namespace varnhold {
// Records in failure messages.
void PrintTo(const LearningRecord &record, std::ostream *out)
{
    *out << (record.kind == LearningRecord::Kind::Teach ? "teach " : "forget ") << record.word.toStdString() << "="
         << record.reading.toStdString() << " (was " << record.previous.value_or("-").toStdString() << ") by '"
         << record.viewer.toStdString() << "' #" << record.comment << " "
         << record.date.toString(Qt::ISODate).toStdString() << (record.undone ? " undone" : "");
}
} // namespace varnhold

namespace {

// The readings step without the cache: every pattern compiled for this one call.
QString replaceByLearningDictUncached(const LearningEntries &entries, const QString &text)
{
    // Gives a second result to hold against the dictionary's own. It uses the same growth limit,
    // so both paths must agree even where a text is cut short.
    LearningDictionary::Compiled compiled;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        compiled.insert(it.key(), it.value());
    return compiled.apply(text, text.size() + LearningDictionary::kReadingsGrowth, true);
}

// In order: a taught word with its reading, a forgotten word (filled with the reading it had), a
// word to forget that is unknown, and a refused teach.
const LearningMessages kMessages { "[%1=%2]", "[-%1]", "[?%1]", "[refused]" };

// Each test gets a fresh folder. Dictionaries made in a test body are destroyed before the
// fixture's members, so a write made on destruction still finds the folder. The clock is shared,
// so advancing it here changes the time that the dictionary sees.
class LearningDictionaryTest : public ::testing::Test {
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    void writeEntries(const QString &file, const LearningEntries &entries)
    {
        QVariantMap map;
        for (auto it = entries.begin(); it != entries.end(); ++it)
            map.insert(it.key(), it.value());
        // A failed ASSERT returns from this helper alone; the test is marked as failed but runs
        // on.
        ASSERT_TRUE(writePropertyListFile(file, map));
    }
    LearningEntries fileEntries()
    {
        LearningEntries entries;
        const auto value = readPropertyListFile(path("learning.plist"));
        // Called on a temporary map, asKeyValueRange takes the map over, which keeps it alive
        // during the loop. A file that is missing or unreadable gives empty entries here, so an
        // empty result does not show that a file exists.
        for (auto [key, reading] : value.value_or(QVariant()).toMap().asKeyValueRange())
            entries.insert(key, reading.toString());
        return entries;
    }
    // A dictionary loaded from a user file holding `entries`.
    std::unique_ptr<LearningDictionary> loaded(const LearningEntries &entries,
                                               std::chrono::milliseconds writeDelay = std::chrono::milliseconds(0))
    {
        writeEntries(path("learning.plist"), entries);
        // With the default delay of zero a change is on disk when the call returns; tests that
        // read the file right after a teach depend on it. seed.plist is passed but does not exist
        // unless a test writes it.
        auto dictionary = std::make_unique<LearningDictionary>(path("learning.plist"), path("seed.plist"), clock,
                                                               nullptr, writeDelay);
        dictionary->load();
        return dictionary;
    }

    QTemporaryDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

TEST_F(LearningDictionaryTest, TeachCommands)
{
    // Full-width and ASCII signs may be mixed within one command. The first equals sign splits it,
    // so "a=b=c" teaches "b=c" for "a". An empty word or reading is no command and stays in the
    // text. One call handles the first command and its identical copies: after "a=x" the different
    // command "b=y" is spoken as typed and not stored.
    struct Case {
        const char *text;
        const char *spoken;
        LearningEntries entries;
    } cases[] = {
        { "教育（東方＝とうほう）", "[東方=とうほう]", { { "東方", "とうほう" } } },
        { "教育(東方=とうほう)", "[東方=とうほう]", { { "東方", "とうほう" } } },
        { "教育（東方=とうほう)", "[東方=とうほう]", { { "東方", "とうほう" } } },
        { "あ教育(a=b=c)い", "あ[a=b=c]い", { { "a", "b=c" } } },
        { "教育(=b) 教育(a=)", "教育(=b) 教育(a=)", {} },
        { "教育(a=x) 教育(b=y)", "[a=x] 教育(b=y)", { { "a", "x" } } },
        { "教育(a=x) and 教育(a=x)", "[a=x] and [a=x]", { { "a", "x" } } },
        { "教育(old=new)", "[old=new]", { { "old", "new" } } },
        // A word or reading that looks like a placeholder or the other value stays as it is.
        { "教育(Phonetics=%1)", "[Phonetics=%1]", { { "Phonetics", "%1" } } },
        { "教育(%2=よみ)", "[%2=よみ]", { { "%2", "よみ" } } },
        { "no command", "no command", {} },
    };
    for (const Case &c : cases) {
        auto dictionary = loaded({ { "old", "before" }, { "keep", "k" } });
        LearningEntries expected = { { "old", "before" }, { "keep", "k" } };
        // Inserting a map overwrites words already present, which the "old=new" case needs; "keep"
        // shows that the other words stay.
        expected.insert(c.entries);
        EXPECT_EQ(dictionary->learning(QString::fromUtf8(c.text), kMessages), QString::fromUtf8(c.spoken)) << c.text;
        EXPECT_EQ(dictionary->entries(), expected) << c.text;
        EXPECT_EQ(fileEntries(), expected) << c.text;
    }
}

TEST_F(LearningDictionaryTest, ForgetCommands)
{
    // The confirmation speaks the reading that was removed, not the word. Both copies of a
    // repeated command get it, although the word is gone after the first. An unknown word is named
    // in the answer and changes nothing, and empty brackets are no command.
    struct Case {
        const char *text;
        const char *spoken;
        bool removed;
    } cases[] = {
        { "忘却（東方）です", "[-とうほう]です", true },
        { "忘却(東方) 忘却(東方)", "[-とうほう] [-とうほう]", true },
        { "忘却(西方)", "[?西方]", false },
        { "忘却()", "忘却()", false },
    };
    for (const Case &c : cases) {
        auto dictionary = loaded({ { "東方", "とうほう" }, { "x", "y" } });
        EXPECT_EQ(dictionary->forget(QString::fromUtf8(c.text), kMessages), QString::fromUtf8(c.spoken)) << c.text;
        const LearningEntries expected
            = c.removed ? LearningEntries { { "x", "y" } } : LearningEntries { { "東方", "とうほう" }, { "x", "y" } };
        EXPECT_EQ(dictionary->entries(), expected) << c.text;
        EXPECT_EQ(fileEntries(), expected) << c.text;
    }
}

TEST_F(LearningDictionaryTest, Readings)
{
    // Words are applied one after another, in key order, to the text as changed so far: "a"
    // becomes "b" and then "c". For each word the text of its first match is replaced wherever
    // that same text occurs. In "ww ｗｗ ww" the first match is "ww", so the full-width pair stays
    // although the pattern would match it too.
    struct Case {
        LearningEntries entries;
        const char *text;
        const char *spoken;
    } cases[] = {
        // The map's order: "abc" before "b".
        { { { "abc", "X" }, { "b", "Y" } }, "abc b", "X Y" },
        { { { "a", "b" }, { "b", "c" } }, "a", "c" },
        { {}, "abc", "abc" },
        // A word is a pattern; its first match is replaced wherever it occurs.
        { { { "[wｗ]{2,}", "わら" } }, "ww ｗｗ ww", "わら ｗｗ わら" },
        // A word that does not compile leaves the others working.
        { { { "a(", "broken" }, { "草", "くさ" } }, "草a(", "くさa(" },
        // Words whose beginning is optional or an alternative match texts without it.
        { { { "ab?", "X" }, { "a*b", "Y" }, { "c{0,2}d", "Z" } }, "a b d", "X Y Z" },
        { { { "𠮷?x", "X" }, { "\\d+", "N" } }, "x 12", "X N" },
        { { { "x|y", "Z" } }, "y x y", "Z x Z" },
        { { { "東方[ー〜]+", "とうほう" } }, "東方ーー 東方", "とうほう 東方" },
        // A reading that makes a later word match.
        { { { "a", "bc" }, { "bc", "Q" } }, "a", "Q" },
        // A word that matches the empty text replaces nothing.
        { { { "x*", "Z" } }, "abc", "abc" },
    };
    for (const Case &c : cases) {
        auto dictionary = loaded(c.entries);
        // Covers a dictionary that was never loaded and has no file: the text passes through
        // unchanged.
        if (c.entries.isEmpty())
            dictionary = std::make_unique<LearningDictionary>(path("none.plist"), QString(), clock);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(dictionary->replaceByLearningDict(text), QString::fromUtf8(c.spoken)) << c.text;
        EXPECT_EQ(replaceByLearningDictUncached(c.entries, text), QString::fromUtf8(c.spoken)) << c.text;
    }
}

TEST_F(LearningDictionaryTest, CatastrophicWordIsBoundedAndCountsAsNoMatch)
{
    // The "!" keeps "$" from matching after the run of "a", so the pattern would have to try every
    // way of splitting 40 letters into groups, 2^39 of them. The search stops at its limit
    // instead, and firstMatch reports that as no match.
    const QString hostile = QString(40, QLatin1Char('a')) + QLatin1Char('!');
    const auto pattern = OnigPattern::compile("(a+)+$");
    ASSERT_TRUE(pattern);
    EXPECT_EQ(pattern->search(hostile).outcome, OnigPattern::Outcome::LimitReached);
    EXPECT_EQ(pattern->firstMatch(hostile), std::nullopt);

    // "!" sorts before "(", so it is replaced first. The text then still ends in something other
    // than "a", the costly word hits its limit, and the 40 letters come through untouched.
    auto dictionary = loaded({ { "(a+)+$", "evil" }, { "!", "びっくり" } });
    EXPECT_EQ(dictionary->replaceByLearningDict(hostile), QString(40, QLatin1Char('a')) + "びっくり");
}

TEST_F(LearningDictionaryTest, TaughtWordsAndReadingsAreCleanedAndBounded)
{
    // Both strings have exactly the permitted length. The cases take them as they are and with one
    // more character, so a bound that is off by one fails on one side or the other.
    const QString longest(LearningDictionary::kMaxReadingLength, QChar(0x3042));
    const QString longestWord(LearningDictionary::kMaxWordLength, QLatin1Char('w'));
    struct Case {
        QString text;
        QString spoken;
        LearningEntries taught;
    } cases[] = {
        // Controls, bidi overrides, zero-width characters and byte-order marks go.
        { u"教育(ベル\a=べる\x1b)"_qs, "[ベル=べる]", { { "ベル", "べる" } } },
        { u"教育(\u202eabc\u200b=\ufeffx\u2066y\u200d)"_qs, "[abc=xy]", { { "abc", "xy" } } },
        { u"教育(a\u2028b=c\u0085d)"_qs, "[ab=cd]", { { "ab", "cd" } } },
        // Nothing left, or too long: refused, and said so in the command's place.
        { u"あ教育(\u200b=x)い"_qs, "あ[refused]い", {} },
        { u"教育(x=\a\ufeff)"_qs, "[refused]", {} },
        { "教育(x=" + longest + "あ)", "[refused]", {} },
        { "教育(" + longestWord + "w=x)", "[refused]", {} },
        { "教育(x=" + longest + ")", "[x=" + longest + "]", { { "x", longest } } },
        { "教育(" + longestWord + "=x)", "[" + longestWord + "=x]", { { longestWord, "x" } } },
    };
    for (const Case &c : cases) {
        auto dictionary = loaded({ { "草", "くさ" } });
        LearningEntries expected { { "草", "くさ" } };
        // Refused teaches have an empty map here, so for them the dictionary and its file must be
        // just as they were loaded.
        expected.insert(c.taught);
        EXPECT_EQ(dictionary->learning(c.text, kMessages), c.spoken) << c.text.toStdString();
        EXPECT_EQ(dictionary->entries(), expected) << c.text.toStdString();
        EXPECT_EQ(fileEntries(), expected) << c.text.toStdString();
    }
    // A forget finds the word the way it was stored.
    auto dictionary = loaded({ { "abc", "x" } });
    // The zero-width space is cleaned out of the command's word too; otherwise "abc" would not be
    // found and the answer would name an unknown word.
    EXPECT_EQ(dictionary->forget(u"忘却(a\u200bbc)"_qs, kMessages), "[-x]");
}

// Words whose readings hold the next word: a5 -> b*5 -> c*25 ... grows exponentially.
TEST_F(LearningDictionaryTest, ChainedTeachesAreRefusedAndReadingsStayBounded)
{
    // Builds a teach whose reading is the next letter repeated: 'a' with 3 gives the word "a" and
    // the reading "bbb".
    const auto chainTeach = [](char word, int length) {
        return QStringLiteral("教育(%1=%2)").arg(QChar(word), QString(length, QChar(word + 1)));
    };
    // In order, a = 40 b's is taken, and b = 40 c's is refused because a would then grow to 1600
    // letters. c is taken, as no known reading holds it, and so on to "ace". Backwards, f is
    // taken, e is refused because its 40 f's would become 1600 g's, and d is taken because e is
    // unknown, which leads to "bdf".
    struct Case {
        const char *name;
        const char *order;
        const char *learned; // the words taught
    } cases[] = {
        // b's reading would make a's grow: refused; c's reading holds no known word.
        { "in order", "abcdef", "ace" },
        { "backwards", "fedcba", "bdf" },
    };
    for (const Case &c : cases) {
        QFile::remove(path("learning-history.plist"));
        auto dictionary = loaded({ { "草", "くさ" } });
        QString learned;
        for (const char *word = c.order; *word; ++word) {
            // The refusal text is the sign that a teach was not stored; anything else counts as
            // learned.
            if (dictionary->learning(chainTeach(*word, 40), kMessages) != "[refused]")
                learned += QLatin1Char(*word);
        }
        // The backwards case collects its letters as "fdb", while the expected letters are in
        // alphabetical order.
        std::sort(learned.begin(), learned.end());
        EXPECT_EQ(learned, c.learned) << c.name;
        EXPECT_LE(dictionary->replaceByLearningDict("a").size(), LearningDictionary::kMaxReadingLength) << c.name;
    }

    // A chain that does not grow past the bound is taught.
    auto dictionary = loaded({ { "a", "bb" } });
    EXPECT_EQ(dictionary->learning(chainTeach('b', 3), kMessages), "[b=ccc]");
    // Two b's of three c's each make six c's, well within the bound.
    EXPECT_EQ(dictionary->replaceByLearningDict("a"), "cccccc");

    // A chain saved before (or edited in the window) is cut while the readings grow: the
    // text grows by kReadingsGrowth at most, however long the chain.
    LearningEntries chain;
    // The chain goes straight into the file, where the check made on teaching does not see it.
    // Unbounded, "a" would grow by 40 at each of six steps, to more than four thousand million
    // letters.
    for (char word = 'a'; word <= 'f'; ++word)
        chain.insert(QString(QChar(word)), QString(40, QChar(word + 1)));
    dictionary = loaded(chain);
    const QString spoken = dictionary->replaceByLearningDict("xa");
    // The 2 is the length of "xa"; the limit counts growth beyond the text that was given.
    EXPECT_EQ(spoken.size(), 2 + LearningDictionary::kReadingsGrowth);
    EXPECT_TRUE(spoken.startsWith("xggg"));
    EXPECT_EQ(replaceByLearningDictUncached(chain, "xa"), spoken);
    // It does not grow further: g is in every reading of the chain, through the others.
    EXPECT_EQ(dictionary->learning("教育(g=hh)", kMessages), "[refused]");
    // No reading holds "x", so a teach for it is still accepted beside the oversized chain.
    EXPECT_EQ(dictionary->learning("教育(x=hh)", kMessages), "[x=hh]");
}

// "(?<n>x)" and "(y)\1" each compile, but joined they do not: neither stops the others.
TEST_F(LearningDictionaryTest, NoWordsGroupsReachAnother)
{
    // The four words differ in what could leak between joined patterns: a named group, a numbered
    // back reference and a case-insensitive option, beside a plain word that has to keep working.
    LearningEntries entries {
        { "(?<n>x)", "エックス" }, { "(y)\\1", "ワイ" }, { "(?i)q", "キュー" }, { "草", "くさ" }
    };
    // "Qq" becomes "キューq": the option lets "q" match "Q", but the replacement then looks for the
    // exact text of that match, so the small letter stays.
    struct Case {
        const char *text;
        const char *spoken;
    } cases[] = {
        { "x yy 草", "エックス ワイ くさ" },
        { "yy Q z", "ワイ キュー z" },
        { "Qq", "キューq" },
    };
    // Without and with enough words left to take the combined pattern as the first test.
    for (const int filler : { 0, 80 }) {
        LearningEntries many = entries;
        // The filler words need a "z" followed by a digit, which none of the texts has. They add
        // to the number of words without changing a result.
        for (int i = 0; i < filler; ++i)
            many.insert(QStringLiteral("[z]%1").arg(i), "ぜっと");
        auto dictionary = loaded(many);
        for (const Case &c : cases) {
            EXPECT_EQ(dictionary->replaceByLearningDict(QString::fromUtf8(c.text)), QString::fromUtf8(c.spoken))
                << c.text << " with " << filler;
            EXPECT_EQ(replaceByLearningDictUncached(many, QString::fromUtf8(c.text)), QString::fromUtf8(c.spoken))
                << c.text << " with " << filler;
        }
        // Taught from comments they work the same, and go again.
        EXPECT_EQ(dictionary->learning("教育((z)\\1=ずず)", kMessages), "[(z)\\1=ずず]");
        // The new word brings a numbered group of its own and has to work beside the named group
        // in "(?<n>x)".
        EXPECT_EQ(dictionary->replaceByLearningDict("zz x"), "ずず エックス") << filler;
        EXPECT_TRUE(dictionary->removeWord("(y)\\1"));
        // After the removal "yy" must stay as it is; a pattern left over in the cache would still
        // replace it.
        EXPECT_EQ(dictionary->replaceByLearningDict("yy 草"), "yy くさ") << filler;
    }
}

TEST_F(LearningDictionaryTest, ChangesAreWrittenLateTogetherAndOnlyWhenMade)
{
    // A burst of teaches is one write of each file, at the next save (or one delay later).
    auto dictionary = loaded({ { "草", "くさ" } }, std::chrono::hours(1));
    // With a delay of one hour no timed write can fall into the test, so the writes counted below
    // come from explicit steps.
    for (int i = 0; i < 100; ++i)
        dictionary->learning(QStringLiteral("教育(w%1=よみ)").arg(i), kMessages, { "A", quint64(i) });
    EXPECT_EQ(dictionary->writes(), 0u);
    EXPECT_EQ(fileEntries().size(), 1);
    // A new connection's load writes what is pending before it reads the file.
    dictionary->load();
    // One write for learning.plist and one for the history, however many teaches were waiting.
    EXPECT_EQ(dictionary->writes(), 2u);
    // The hundred taught words and the one loaded at the start.
    EXPECT_EQ(fileEntries().size(), 101);
    EXPECT_EQ(dictionary->history().size(), 100u);
    // Nothing changed since: nothing is written.
    EXPECT_TRUE(dictionary->save());
    // Destroyed with nothing pending, the dictionary must leave the file as it is.
    dictionary.reset();
    EXPECT_EQ(fileEntries().size(), 101);

    dictionary = loaded({ { "草", "くさ" } }, std::chrono::milliseconds(20));
    dictionary->setReading("東方", "とうほう");
    QElapsedTimer waited;
    waited.start();
    // The delayed write comes without a further call from the test, so its counter is polled. The
    // five seconds bound the wait on a slow machine; the usual wait is close to the 20 ms delay.
    while (dictionary->writes() == 0 && waited.elapsed() < 5000)
        QThread::msleep(5);
    EXPECT_EQ(dictionary->writes(), 1u) << "the window's edit has no history to write";
    EXPECT_EQ(fileEntries().value("東方"), "とうほう");
    // Destroyed with a change pending: written then.
    dictionary->removeWord("東方");
    // A change made just before is still waiting for its delay here. Without a write on
    // destruction the file would keep the word.
    dictionary.reset();
    EXPECT_FALSE(fileEntries().contains("東方"));

    // A dictionary from the seed is not written into the user's file until it changes.
    writeEntries(path("seed.plist"), { { "草", "くさ" } });
    // Without the user's file load falls back to the seed, whose words then count as unchanged:
    // save reports success and creates nothing.
    QFile::remove(path("learning.plist"));
    LearningDictionary seeded(path("learning.plist"), path("seed.plist"), clock);
    seeded.load();
    EXPECT_TRUE(seeded.save());
    EXPECT_FALSE(QFile::exists(path("learning.plist")));
    EXPECT_EQ(seeded.writes(), 0u);
}

TEST_F(LearningDictionaryTest, SavesThatKeepFailingAreSaidOnce)
{
    auto dictionary = loaded({ { "a", "b" } });
    bool failing = true;
    // The hook reads `failing` by reference, so the test switches failures on and off without
    // installing it again.
    testing_seams::setAtomicWriteFailureHook([&](const QString &) { return failing; });
    // Runs a step with stderr captured and counts the failure messages in it. The text is captured
    // per step, so messages from earlier steps do not count.
    const auto said = [&](const std::function<void()> &run) {
        testing::internal::CaptureStderr();
        run();
        const std::string text = testing::internal::GetCapturedStderr();
        int lines = 0;
        for (std::size_t at = text.find("could not save"); at != std::string::npos;
             at = text.find("could not save", at + 1))
            ++lines;
        return lines;
    };
    // The teaches try to save as they are made and the last line tries once more, so there are
    // several failures for the one message expected.
    const auto threeTeaches = [&] {
        for (int i = 0; i < 3; ++i)
            dictionary->learning(QStringLiteral("教育(w%1=x)").arg(i), kMessages);
        dictionary->save();
    };
    EXPECT_EQ(said(threeTeaches), 1);
    failing = false;
    // The successful save prints nothing and ends the run of failures, which is why the next
    // failure is reported again.
    EXPECT_EQ(said([&] { EXPECT_TRUE(dictionary->save()); }), 0);
    // The loaded word and w0 to w2: the changes that failed to save stayed in memory and are
    // written now.
    EXPECT_EQ(fileEntries().size(), 4);
    // A new run of failures is said again.
    failing = true;
    EXPECT_EQ(said(threeTeaches), 1);
    // Cleared while `failing` still exists. The dictionary was declared earlier and is destroyed
    // later, so a write on its destruction would otherwise call a hook whose variable is gone.
    testing_seams::setAtomicWriteFailureHook(nullptr);
}

TEST_F(LearningDictionaryTest, URLsAndTitles)
{
    struct Case {
        const char *text;
        const char *spoken;
    } cases[] = {
        { "see http://a.example/x?y=1 now", "see [URL] now" },
        { "https://a.example/ and https://a.example/", "[URL] and [URL]" },
        { "https://a.example/ https://b.example/", "[URL] https://b.example/" },
        { "ftp://host/path", "ftp[URL]" },
        { "ttps://x.example/動画です", "[URL]動画です" },
        { "no link: here", "no link: here" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(omitURL(QString::fromUtf8(c.text), "[URL]"), QString::fromUtf8(c.spoken)) << c.text;
    EXPECT_EQ(addLinkTitle("a", "b"), "a b");
}

TEST_F(LearningDictionaryTest, FileSeedAndUnreadableFile)
{
    writeEntries(path("seed.plist"), { { "草", "くさ" } });
    // The held entries show where the words came from: 草 is in the seed alone and "a" in the user
    // file alone. An empty user dictionary counts as none, but its file is not set aside.
    struct Case {
        const char *name;
        std::optional<QByteArray> userFile; // nullopt: no file
        std::optional<LearningEntries> held;
        bool keptAside;
    } cases[] = {
        { "missing file gives the seed", std::nullopt, LearningEntries { { "草", "くさ" } }, false },
        { "empty dictionary gives the seed",
          QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"),
          LearningEntries { { "草", "くさ" } }, false },
        { "corrupt file is kept aside", QByteArray("<plist><dict><key>a</key>"), LearningEntries { { "草", "くさ" } },
          true },
        { "an array is not a dictionary", QByteArray("<plist version=\"1.0\"><array/></plist>"),
          LearningEntries { { "草", "くさ" } }, true },
        { "user's words win", QByteArray("<plist version=\"1.0\"><dict><key>a</key><string>b</string></dict></plist>"),
          LearningEntries { { "a", "b" } }, false },
    };
    for (const Case &c : cases) {
        // Every case has its own folder, so the aside files counted below cannot come from an
        // earlier case.
        QTemporaryDir home;
        const QString file = home.filePath("learning.plist");
        if (c.userFile) {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(*c.userFile);
        }
        LearningDictionary dictionary(file, path("seed.plist"), clock);
        testing::internal::CaptureStderr();
        dictionary.load();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(dictionary.entries(), c.held) << c.name;
        const QStringList aside = QDir(home.path()).entryList({ "learning.plist.unreadable-*" });
        EXPECT_EQ(aside.size(), c.keptAside ? 1 : 0) << c.name;
        if (c.keptAside) {
            // The time in the name comes from the manual clock, which this test does not advance,
            // so it can be compared exactly.
            EXPECT_EQ(aside.value(0), "learning.plist.unreadable-20260101T000000Z") << c.name;
            QFile kept(home.filePath(aside.value(0)));
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            // Setting aside must keep the bytes unchanged, so that a user can still repair the
            // file by hand.
            EXPECT_EQ(kept.readAll(), *c.userFile) << c.name;
            EXPECT_NE(said.find("kept as"), std::string::npos) << c.name;
        }
        // The next save writes the held words, and loading gives them back.
        ASSERT_TRUE(dictionary.setReading("新", "しん"));
        // This dictionary has no seed, so equal entries can only have come from the file just
        // written.
        LearningDictionary again(file, QString(), clock);
        again.load();
        EXPECT_EQ(again.entries(), dictionary.entries()) << c.name;
    }

    LearningDictionary nothing(path("absent.plist"), path("absent-seed.plist"), clock);
    nothing.load();
    // With neither user file nor seed there is no dictionary at all, which is kept apart from an
    // empty one.
    EXPECT_EQ(nothing.entries(), std::nullopt);
    // The teach is answered as usual although there is nothing to store it in; the save then fails
    // and no file appears.
    EXPECT_EQ(nothing.learning("教育(a=b)", kMessages), "[a=b]");
    EXPECT_FALSE(nothing.save());
    EXPECT_FALSE(QFile::exists(path("absent.plist")));
}

TEST_F(LearningDictionaryTest, FailedSaveIsRetriedBoundedAndReported)
{
    auto dictionary = loaded({ { "a", "b" } });
    int attempts = 0;
    // Returning true makes the write fail. The hook runs once for each attempt, which gives the
    // count checked below.
    testing_seams::setAtomicWriteFailureHook([&](const QString &) {
        ++attempts;
        return true;
    });
    testing::internal::CaptureStderr();
    // setReading has to return true for save to run at all, so it accepts the change even though
    // its own write fails. The second round of attempts in the count below depends on that.
    EXPECT_FALSE(dictionary->setReading("c", "d") && dictionary->save());
    const std::string said = testing::internal::GetCapturedStderr();
    testing_seams::setAtomicWriteFailureHook(nullptr);
    // One full round of attempts for the write after setReading and one for the explicit save. An
    // unbounded retry would not come to an end under this hook.
    EXPECT_EQ(attempts, 2 * LearningDictionary::kSaveAttempts);
    EXPECT_NE(said.find("could not save"), std::string::npos) << said;
    // The failed writes leave the old file whole, while the change stays in memory for a later
    // save.
    EXPECT_EQ(fileEntries(), (LearningEntries { { "a", "b" } }));
    EXPECT_EQ(dictionary->entries(), (LearningEntries { { "a", "b" }, { "c", "d" } }));

    // A symbolic link in place of the file is refused, with the reason.
    ASSERT_TRUE(QFile::remove(path("learning.plist")));
    // The link's target does not exist, so a save that followed the link would create it. The
    // check on elsewhere.plist below catches that.
    ASSERT_TRUE(QFile::link(path("elsewhere.plist"), path("learning.plist")));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(dictionary->save());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("symbolic link"), std::string::npos);
    EXPECT_FALSE(QFile::exists(path("elsewhere.plist")));
}

// Who taught what: each case plays commands from comments of viewers ("" has no id), undos
// (of everyone: nullptr) and forget-alls on {草=くさ}, then checks the dictionary, its file,
// and that the records come back from their file.
TEST_F(LearningDictionaryTest, TeachersUndoAndForgetAll)
{
    enum Op { Comment, Undo, ForgetAll, Edit };
    // A step uses the fields its operation needs, and the defaults cover the rest: an undo without
    // a number is expected to succeed.
    struct Step {
        Op op;
        const char *viewer; // Undo: nullptr for everyone
        const char *text = ""; // Comment: its text; Edit: "word=reading" set in the window
        int changed = 1; // Undo: 1 when something was undone; ForgetAll: words changed
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        LearningEntries held;
    } cases[] = {
        { "the latest teach is undone: the replaced reading comes back",
          { { Comment, "A", "教育(東方=とうほう)" }, { Comment, "B", "教育(草=ばか)" }, { Undo, nullptr } },
          { { "草", "くさ" }, { "東方", "とうほう" } } },
        { "undos walk back through two viewers",
          { { Comment, "A", "教育(a=1)" },
            { Comment, "B", "教育(a=2)" },
            { Undo, nullptr },
            { Undo, nullptr },
            { Undo, nullptr, "", 0 } },
          { { "草", "くさ" } } },
        { "an undone forget gives the reading back",
          { { Comment, "A", "忘却(草)" }, { Undo, nullptr } },
          { { "草", "くさ" } } },
        { "a teach and a forget in one comment are undone one by one",
          { { Comment, "A", "教育(x=1) 忘却(草)" }, { Undo, "A" } },
          { { "x", "1" }, { "草", "くさ" } } },
        { "undo for one viewer leaves the others' words",
          { { Comment, "A", "教育(x=1)" }, { Comment, "B", "教育(y=2)" }, { Undo, "A" }, { Undo, "A", "", 0 } },
          { { "y", "2" }, { "草", "くさ" } } },
        { "a viewer's teach that another viewer taught again since is not theirs to undo",
          { { Comment, "A", "教育(x=1)" }, { Comment, "B", "教育(x=1)" }, { Undo, "A", "", 0 } },
          { { "x", "1" }, { "草", "くさ" } } },
        { "a word edited in the window since is left alone",
          { { Comment, "A", "教育(x=1)" }, { Edit, nullptr, "x=9" }, { Undo, nullptr, "", 0 } },
          { { "x", "9" }, { "草", "くさ" } } },
        { "forget all taught by a viewer, back to the readings from before them",
          { { Comment, "T", "教育(草=ばか)" },
            { Comment, "T", "教育(a=1)" },
            { Comment, "A", "教育(b=2)" },
            { Comment, "T", "教育(c=3)" },
            { Comment, "T", "教育(c=4)" },
            { Comment, "A", "教育(a=5)" },
            { ForgetAll, "T", "", 2 },
            { ForgetAll, "T", "", 0 } },
          { { "a", "5" }, { "b", "2" }, { "草", "くさ" } } },
        { "a viewer without an id: undone alone, never forgotten all at once",
          { { Comment, "", "教育(z=1)" }, { Comment, "", "教育(w=2)" }, { ForgetAll, "", "", 0 }, { Undo, "" } },
          { { "z", "1" }, { "草", "くさ" } } },
    };
    for (const Case &c : cases) {
        // The cases share one folder. Records left from the case before would be loaded again and
        // give undo something that this case did not do.
        QFile::remove(path("learning-history.plist"));
        auto dictionary = loaded({ { "草", "くさ" } });
        quint64 no = 0;
        for (const Step &step : c.steps) {
            // Moves the time on, so that records of different steps differ in their dates.
            clock->advance(60);
            const QString text = QString::fromUtf8(step.text);
            switch (step.op) {
            case Comment: {
                const LearningSource source { QString::fromUtf8(step.viewer), ++no };
                // The output of learning goes into forget, so one comment can teach and forget.
                // The teach is recorded first, which is why a single undo takes back the forget
                // and leaves the taught word.
                dictionary->forget(dictionary->learning(text, kMessages, source), kMessages, source);
                break;
            }
            case Undo: {
                // A null viewer becomes an empty filter and means everyone, while "" selects the
                // comments without an id.
                const ViewerFilter viewer = step.viewer ? ViewerFilter(QString::fromUtf8(step.viewer)) : std::nullopt;
                EXPECT_EQ(dictionary->undoLatest(viewer).has_value(), step.changed == 1) << c.name;
                break;
            }
            case ForgetAll:
                // In the T case 草 goes back to くさ, and c, taught twice by T, is removed, as it had
                // no reading before. That makes 2 words. "a" is left alone, since another viewer
                // has taught it since, and a second call finds nothing to change.
                EXPECT_EQ(dictionary->forgetAllTaughtBy(QString::fromUtf8(step.viewer)), step.changed) << c.name;
                break;
            case Edit:
                // Splits at the first equals sign, so "x=9" sets the reading "9" for "x".
                dictionary->setReading(text.section('=', 0, 0), text.section('=', 1));
                break;
            }
        }
        EXPECT_EQ(dictionary->entries(), c.held) << c.name;
        EXPECT_EQ(fileEntries(), c.held) << c.name;
        LearningDictionary reloaded(path("learning.plist"), QString(), clock);
        reloaded.load();
        // Compares whole records, so marks for undone teaches have to survive the file as well.
        EXPECT_EQ(reloaded.history(), dictionary->history()) << c.name;
    }
}

TEST_F(LearningDictionaryTest, RecordsNameTheViewerTheCommentAndTheTime)
{
    auto dictionary = loaded({ { "草", "くさ" } });
    const QDateTime start = clock->now().toUTC();
    dictionary->learning("教育(草=わら)", kMessages, { "12345", 7 });
    clock->advance(90);
    dictionary->forget("忘却(草)", kMessages, { "", 8 });
    dictionary->forget("忘却(草)", kMessages, { "", 9 }); // unknown now: nothing to record
    dictionary->learning("教育(x=y)", kMessages); // no comment at all
    using Kind = LearningRecord::Kind;
    // A teach keeps the reading it replaced, here くさ, or none for a new word. A forget keeps the
    // reading it removed and has no previous one. The forget for comment 9 found no word and left
    // no record. The last teach came without a source, which gives an empty viewer and comment
    // number 0.
    const LearningRecords expected {
        { Kind::Teach, "草", "わら", QString("くさ"), "12345", 7, start, false },
        { Kind::Forget, "草", "わら", std::nullopt, "", 8, start.addSecs(90), false },
        { Kind::Teach, "x", "y", std::nullopt, "", 0, start.addSecs(90), false },
    };
    EXPECT_EQ(dictionary->history(), expected);
    // 草 was taught but forgotten afterwards, so "x" alone still has a teacher.
    EXPECT_EQ(teachersOf(*dictionary->entries(), dictionary->history()).keys(), QStringList { "x" });

    // A new run reads them back; learning.plist keeps its own format.
    LearningDictionary again(path("learning.plist"), QString(), clock);
    again.load();
    EXPECT_EQ(again.history(), expected);
    EXPECT_EQ(fileEntries(), (LearningEntries { { "x", "y" } }));

    // The history keeps the latest records only.
    LearningRecords many;
    // Ten records more than the limit push out comments 0 to 9, so the list starts at 10 and ends
    // at the limit plus 9.
    for (quint64 i = 0; i < kLearningHistoryLimit + 10; ++i)
        appendLearningRecord(many, { Kind::Teach, "w", "r", std::nullopt, "v", i, start, false });
    EXPECT_EQ(many.size(), kLearningHistoryLimit);
    EXPECT_EQ(many.front().comment, 10u);
    // And a longer file gives its latest records.
    many.insert(many.begin(), 5, many.front());
    // Five extra records at the front make the list too long again. Reading it has to drop from
    // the front: the size is the limit and the last record is the same as before.
    const auto read = learningHistoryFromPropertyList(learningHistoryToPropertyList(many), nullptr);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), kLearningHistoryLimit);
    EXPECT_EQ(read->back().comment, kLearningHistoryLimit + 9);
}

TEST_F(LearningDictionaryTest, UnreadableHistoryIsKeptAsideAndSpeechGoesOn)
{
    // A file that is no history at all is moved away and the records start empty. If just one
    // record is malformed, the good ones are kept, the file stays in place and a copy of it goes
    // aside.
    struct Case {
        const char *name;
        QByteArray file;
        std::size_t recordsKept; // of the file's, after the load
        bool moved; // the file is moved aside (else copied aside)
    } cases[] = {
        { "not a property list", "<plist><dict><key>Records", 0, true },
        { "not a history", "<plist version=\"1.0\"><array/></plist>", 0, true },
        { "one record not well formed",
          "<plist version=\"1.0\"><dict><key>Records</key><array><dict><key>Kind</key><string>teach</string>"
          "<key>Word</key><string>a</string><key>Reading</key><string>b</string><key>Comment</key><integer>3"
          "</integer><key>Date</key><date>2026-01-01T00:00:00Z</date></dict><string>junk</string></array></dict>"
          "</plist>",
          1, false },
    };
    for (const Case &c : cases) {
        QTemporaryDir home;
        const QString history = home.filePath("learning-history.plist");
        {
            // The inner scope closes the file, so its bytes are on disk before the dictionary
            // reads it.
            QFile out(history);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.file);
        }
        writeEntries(home.filePath("learning.plist"), { { "草", "くさ" } });
        LearningDictionary dictionary(home.filePath("learning.plist"), QString(), clock);
        testing::internal::CaptureStderr();
        dictionary.load();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("kept as"), std::string::npos) << c.name << said;
        const QStringList aside = QDir(home.path()).entryList({ "learning-history.plist.unreadable-*" });
        ASSERT_EQ(aside.size(), 1) << c.name;
        QFile kept(home.filePath(aside.value(0)));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.file) << c.name;
        EXPECT_EQ(QFile::exists(history), !c.moved) << c.name;
        EXPECT_EQ(dictionary.history().size(), c.recordsKept) << c.name;

        // Teaching, readings and both saves go on.
        EXPECT_EQ(dictionary.learning("教育(東方=とうほう)", kMessages, { "A", 1 }), "[東方=とうほう]") << c.name;
        EXPECT_EQ(dictionary.replaceByLearningDict("草 東方"), "くさ とうほう") << c.name;
        LearningDictionary again(home.filePath("learning.plist"), QString(), clock);
        again.load();
        // The teach above adds one record to those kept, and both have to be in the file that a
        // new dictionary reads.
        EXPECT_EQ(again.history().size(), c.recordsKept + 1) << c.name;
        EXPECT_EQ(again.entries()->value("東方"), "とうほう") << c.name;
    }
}

TEST_F(LearningDictionaryTest, LoadMovesTheGeneration)
{
    auto dictionary = loaded({ { "a", "b" } });
    const auto before = dictionary->generation();
    ASSERT_TRUE(dictionary->setReading("c", "d"));
    EXPECT_EQ(dictionary->generation(), before);
    // Changes the file behind the dictionary's back. The edit before it is already saved, so load
    // has nothing pending that it would write over these entries.
    writeEntries(path("learning.plist"), { { "x", "y" } });
    dictionary->load();
    // A single edit leaves the generation alone, while a load that replaces the entries has to
    // move it.
    EXPECT_NE(dictionary->generation(), before);
    EXPECT_EQ(dictionary->entries(), (LearningEntries { { "x", "y" } }));
    EXPECT_TRUE(dictionary->removeWord("x"));
    EXPECT_FALSE(dictionary->removeWord("x"));
}

} // namespace

namespace {

TEST_F(LearningDictionaryTest, ImportPreviewsMergesCleansAndIsUndoneInOneStep)
{
    auto dictionary = loaded({ { "a", "エー" }, { "b", "ビー" } });
    // One word for each outcome: "a" is the same as before, "b" has a new reading, "c" is new once
    // cleaned, and "d" has a reading one character too long.
    const LearningEntries incoming { { "a", "エー" },
                                     { "b", "ビイ" },
                                     { "c\u200B", "シー" }, // cleaned to "c"
                                     { "d", QString(LearningDictionary::kMaxReadingLength + 1, 'x') } };
    // False asks for the preview: the words are sorted into the four lists, but neither stored nor
    // written.
    const auto preview = dictionary->importEntries(incoming, false);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->added, QStringList { "c" });
    EXPECT_EQ(preview->changed, QStringList { "b" });
    EXPECT_EQ(preview->unchanged, QStringList { "a" });
    EXPECT_EQ(preview->refused, QStringList { "d" });
    EXPECT_FALSE(preview->written);
    EXPECT_EQ(dictionary->entries()->size(), 2);

    const auto done = dictionary->importEntries(incoming, true);
    ASSERT_TRUE(done && done->written);
    const LearningEntries merged { { "a", "エー" }, { "b", "ビイ" }, { "c", "シー" } };
    EXPECT_EQ(*dictionary->entries(), merged);
    ASSERT_TRUE(dictionary->save());
    EXPECT_EQ(fileEntries(), merged);

    // A teach after the import is undone first; the next undo takes the whole import back.
    dictionary->learning("教育(e=イー)", kMessages);
    // Undo names the word it took back, and the latest change goes first even when it is a single
    // teach after a large import.
    EXPECT_EQ(dictionary->undoLatest(), std::optional<QString>("e"));
    EXPECT_TRUE(dictionary->undoLatest());
    const LearningEntries before { { "a", "エー" }, { "b", "ビー" } };
    // One undo restored the reading of "b" and removed "c" together.
    EXPECT_EQ(*dictionary->entries(), before);
    // The import's records survive a reload of the history.
    const LearningRecords history = loaded(merged)->history();
    // "b" and "c" make the two records marked with a batch; the unchanged "a" and the refused "d"
    // leave none. loaded() rewrites learning.plist but not the history, so these come from the
    // history file, even though the import was undone.
    EXPECT_EQ(std::count_if(history.begin(), history.end(), [](const LearningRecord &r) { return !r.batch.isEmpty(); }),
              2);
}

TEST_F(LearningDictionaryTest, ImportOfTooManyWordsStoresNothing)
{
    auto dictionary = loaded({ { "a", "エー" } });
    LearningEntries many;
    // The loop includes the limit itself and so makes one word too many.
    for (int i = 0; i <= LearningDictionary::kMaxImportChanges; ++i)
        many.insert(QStringLiteral("w%1").arg(i), QStringLiteral("r"));
    const auto outcome = dictionary->importEntries(many, true);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->tooMany);
    EXPECT_FALSE(outcome->written);
    // Storing is all or nothing: the words within the limit are not taken either.
    EXPECT_EQ(dictionary->entries()->size(), 1);
}

TEST_F(LearningDictionaryTest, DictionaryFilesInBothFormats)
{
    struct Case {
        const char *name;
        QByteArray text;
        std::optional<LearningEntries> entries;
        const char *error;
    };
    const Case cases[] = {
        { "lines, CRLF, a BOM and blank lines", "\xEF\xBB\xBF東方\tとうほう\r\n\n草\tくさ\n",
          LearningEntries { { "東方", "とうほう" }, { "草", "くさ" } }, "" },
        { "no tab", "a\tb\nbad line\n", std::nullopt, "line 2" },
        { "two tabs", "a\tb\tc\n", std::nullopt, "line 1" },
        { "an empty reading", "x\tb\ny\t\n", std::nullopt, "line 2" },
        { "not UTF-8", "a\t\xFF\xFE\n", std::nullopt, "UTF-8" },
    };
    for (const Case &c : cases) {
        const DictionaryFileRead read = parseDictionaryText(c.text);
        EXPECT_EQ(read.entries, c.entries) << c.name;
        EXPECT_TRUE(read.error.contains(QString::fromUtf8(c.error))) << c.name << ": " << read.error.toStdString();
    }
    // Written and read back: our plist format and the text format; a word with a tab does
    // not fit a text line and is left out (and counted).
    const LearningEntries entries { { "東方", "とうほう" }, { "a\tb", "x" } };
    // Starts at a value that no count can have, so the 0 expected after the plist shows that the
    // writer sets it.
    int skipped = -1;
    ASSERT_EQ(writeDictionaryFile(path("out.plist"), entries, &skipped), QString());
    EXPECT_EQ(skipped, 0);
    EXPECT_EQ(readDictionaryFile(path("out.plist")).entries, entries);
    // The file's suffix selects the format for writing and for reading.
    ASSERT_EQ(writeDictionaryFile(path("out.txt"), entries, &skipped), QString());
    EXPECT_EQ(skipped, 1);
    EXPECT_EQ(readDictionaryFile(path("out.txt")).entries, (LearningEntries { { "東方", "とうほう" } }));
    // A property list whose entry is not a reading is refused, naming it.
    ASSERT_TRUE(writePropertyListFile(path("bad.plist"), QVariantMap { { "n", 3 } }));
    EXPECT_TRUE(readDictionaryFile(path("bad.plist")).error.contains("\"n\""));
}

} // namespace
