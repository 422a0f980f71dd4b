// The comment pipeline end to end through the built bundle: which comments are spoken,
// with which engine, voice and connection kind, and what is said (null audio).

#include "Builders.h"
#include "BuiltPlugins.h"
#include "ScopedEnvironment.h"
#include "TemporaryProfile.h"
#include "TestServices.h"

#include "SpeechViewerVoices.h"

#include <varnhold/PluginLoader.h>
#include <varnhold/audio/SoundPlayerFactory.h>
#include <varnhold/foundation/Bundle.h>
#include <varnhold/foundation/Paths.h>
#include <varnhold/foundation/PropertyList.h>
#include <varnhold/foundation/ThreadRole.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/ui/MenuItem.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace varnhold;
using namespace varnhold::testkit;

namespace {

// One utterance as the plug-in reports it. The defaulted comparison lets a test compare whole
// lists, so an extra utterance fails as surely as a wrong one.
struct Spoken {
    QString method, voice;
    // The kind of connection the comment came through, not whether the comment's author is the
    // owner.
    bool owner;
    QString text;
    bool operator==(const Spoken &) const = default;
};

// Lets a failed comparison print readable values, such as "AquesTalk/f1 listener 12 hello".
std::ostream &operator<<(std::ostream &out, const Spoken &s)
{
    return out << s.method.toStdString() << "/" << s.voice.toStdString() << (s.owner ? " owner " : " listener ")
               << s.text.toStdString();
}

// Loads the built plug-in with a null sound player and a callback that records each reported
// utterance. A test changes settings in services.defaults, hands a comment to deliver, and
// compares what the callback collected during that one delivery.
class SpeechPipelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        services.extra.sounds = makeNullSoundPlayerFactory();
        // Set before the plug-in is loaded, since the services are handed over at loading. The
        // callback can run on the comment thread while the test thread owns the list, hence the
        // lock.
        services.extra.utterances
            = [this](const QString &method, const QString &voice, bool owner, const QString &text) {
                  std::lock_guard lock(mutex);
                  spoken.push_back({ method, voice, owner, text });
              };
        loaded = loadBuiltPlugin("Speech", services.services());
        ASSERT_TRUE(loaded.instance);
        // Registered values answer for keys that nothing has set, so a test can return to a
        // default by removing the key.
        services.defaults->registerDefaults(loaded.instance->defaultsDictionary(loaded.bundle).value());
        // Each class of comment gets a voice of its own: f1 for listeners, m1 for the owner, f2
        // for VIPs and "official" for official comments. The voice in a result therefore tells
        // which class the comment was put in.
        const QVariantMap settings { { "SpeechCommentTemplate", "#name# #comment#" },
                                     { "SpeechNameTemplate", "#no#" },
                                     { "SpeechListenerMethod", "AquesTalk" },
                                     { "SpeechListenersVoice", "f1" },
                                     { "SpeechOwnerMethod", "AquesTalk" },
                                     { "SpeechOwnerVoice", "m1" },
                                     { "SpeechVIPMethod", "AquesTalk" },
                                     { "SpeechVIPVoice", "f2" },
                                     { "SpeechOfficalMethod", "AquesTalk" },
                                     { "SpeechOfficialVoice", "official" } };
        for (auto [key, value] : settings.asKeyValueRange())
            services.defaults->setObject(value, key);
    }
    void TearDown() override
    {
        // The instance is missing when loading failed in SetUp. Disconnecting here happens while
        // mutex and spoken still exist; they are declared after loaded, so they are destroyed
        // before it, and the callback uses both.
        if (loaded.instance)
            loaded.instance->disconnect();
    }

    // Delivers the comment on a thread marked as the comment thread, as the host does.
    std::vector<Spoken> deliver(const std::shared_ptr<NicoLiveComment> &comment, bool owner = false)
    {
        {
            // The lock is held only for clearing. Kept across the join below, it would block a
            // callback on the comment thread while this thread waits for that same thread to end.
            std::lock_guard lock(mutex);
            spoken.clear();
        }
        std::thread thread([&] {
            markCurrentThread(ThreadRole::Comment);
            loaded.instance->processCommentWithClass(nullptr, comment, owner);
        });
        // Waiting makes the delivery synchronous: what the comment thread reported is in the list
        // before it is copied.
        thread.join();
        std::lock_guard lock(mutex);
        // The copy is made before the lock is released, so the caller's list no longer depends on
        // the shared one.
        return spoken;
    }
    // What the AquesTalk voices say of their own: in Japanese, whatever the user's language.
    QString text(const char *key) const
    {
        return loaded.bundle->localizedString(key, QString(), "Speech", { QStringLiteral("ja") });
    }

    // Declared first, so the temporary profile is in place before the services and the plug-in are
    // created, and outlives them.
    TemporaryProfile profile;
    TestServices services;
    LoadedPlugin loaded;
    std::mutex mutex;
    std::vector<Spoken> spoken;
};

TEST_F(SpeechPipelineTest, NothingIsSpokenBeforeTheMenuOrWhenSwitchedOff)
{
    // A fresh object whose menu the host has not asked for yet.
    QString reason;
    auto fresh = loadPluginBundle(builtPluginsFolder() + "/Speech.plugin", services.services(), &reason);
    ASSERT_TRUE(fresh) << reason.toStdString();
    // After the swap deliver and TearDown work on the fresh plug-in. The one SetUp loaded now
    // belongs to the local variable and goes when the test body ends.
    std::swap(loaded, *fresh);
    loaded.instance->startConnection(nullptr, nullptr, false);
    EXPECT_TRUE(deliver(CommentBuilder().text("教育(abc=えーびーしー)").build()).empty());
    auto item = loaded.instance->pluginMenuItem();
    // The name template "#no#" gives 3 and the comment template puts the text after it: "3 abc".
    // That abc is read as written also shows that the teach command delivered before the menu was
    // asked for had no effect.
    EXPECT_EQ(deliver(CommentBuilder().text("abc").userFirstComment(3).build()),
              (std::vector<Spoken> { { "AquesTalk", "f1", false, "3 abc" } }));
    // The first menu item is a switch: performed once it silences the plug-in, performed again it
    // brings the speech back.
    ASSERT_TRUE(item->submenu()->items()[0]->perform());
    EXPECT_TRUE(deliver(CommentBuilder().text("教育(abc=えー)").build()).empty());
    ASSERT_TRUE(item->submenu()->items()[0]->perform());
    // Again "3 abc": the teach command sent while switched off was not learned either. at(0)
    // throws on an empty list, so silence fails the test instead of reading past the end.
    EXPECT_EQ(deliver(CommentBuilder().text("abc").userFirstComment(3).build()).at(0).text, "3 abc");
}

TEST_F(SpeechPipelineTest, ClassesSwitchesAndTemplates)
{
    loaded.instance->pluginMenuItem();
    loaded.instance->startConnection(nullptr, nullptr, false);
    // One delivery with the settings that differ from the fixture's for its duration.
    struct Case {
        const char *name;
        std::shared_ptr<NicoLiveComment> comment;
        bool ownerConnection;
        QVariantMap settings;
        // Empty when the comment must produce no utterance at all.
        std::optional<Spoken> spoken;
    };
    // The templates explain the texts. With "#name# #comment#" and "#no#", first comment 12 saying
    // hello gives "12 hello"; a handle name used for acquaintance 1 gives "Ann hello". The owner's
    // name is left out but the template's space stays, hence " hi". With "#no#:#comment#" as name
    // template, the text "#name# #no#" goes in twice and is not expanded again: "7:#name# #no#", a
    // space, then "#name# #no#". A maximum length of 4 keeps "abcd" of "abcdefgh" and adds the
    // message.
    const Case cases[] = {
        { "listener",
          CommentBuilder().text("hello").userFirstComment(12).build(),
          false,
          {},
          Spoken { "AquesTalk", "f1", false, "12 hello" } },
        { "acquaintance 4 uses the name template",
          CommentBuilder().text("hello").acquaintance(4).handlename("Ann").userFirstComment(12).build(),
          false,
          {},
          Spoken { "AquesTalk", "f1", false, "12 hello" } },
        { "known handle name",
          CommentBuilder().text("hello").acquaintance(1).handlename("Ann").build(),
          false,
          {},
          Spoken { "AquesTalk", "f1", false, "Ann hello" } },
        { "owner's comment without its name",
          CommentBuilder().text("hi").premium(3).owner().userFirstComment(1).build(),
          true,
          {},
          Spoken { "AquesTalk", "m1", true, " hi" } },
        { "VIP",
          CommentBuilder().text("v").premium(7).userFirstComment(2).build(),
          false,
          {},
          Spoken { "AquesTalk", "f2", false, "2 v" } },
        { "official 6 is not a cruise comment",
          CommentBuilder().text("o").premium(6).userFirstComment(2).build(),
          false,
          {},
          Spoken { "AquesTalk", "official", false, "2 o" } },
        { "cruise skipped", CommentBuilder().text("c").premium(2).build(), false, {}, std::nullopt },
        { "cruise spoken when allowed",
          CommentBuilder().text("c").premium(2).userFirstComment(4).build(),
          false,
          { { "SpeechSkipCruiseComment", false } },
          Spoken { "AquesTalk", "official", false, "4 c" } },
        { "other premium values are listeners",
          CommentBuilder().text("x").premium(-1).userFirstComment(5).build(),
          false,
          {},
          Spoken { "AquesTalk", "f1", false, "5 x" } },
        { "slash skipped", CommentBuilder().text("/hb ifseetno 1").build(), false, {}, std::nullopt },
        { "full-width slash spoken",
          CommentBuilder().text("／x").userFirstComment(1).build(),
          false,
          {},
          Spoken { "AquesTalk", "f1", false, "1 ／x" } },
        { "anonymous skipped",
          CommentBuilder().text("a").anonymous().build(),
          false,
          { { "SpeechSkipAnonymousComment", true } },
          std::nullopt },
        { "owner connection switched off",
          CommentBuilder().text("a").build(),
          true,
          { { "SpeechEnableSpeechOwner", false } },
          std::nullopt },
        { "digest after the text",
          CommentBuilder().text("see").digest("Title").userFirstComment(1).build(),
          false,
          { { "SpeechCommentTemplate", "#comment#" } },
          Spoken { "AquesTalk", "f1", false, "see Title" } },
        { "digest off",
          CommentBuilder().text("see").digest("Title").build(),
          false,
          { { "SpeechCommentTemplate", "#comment#" },
            { "SpeechAddLinkTitle", false },
            { "SpeechAddVideoTitle", false } },
          Spoken { "AquesTalk", "f1", false, "see" } },
        { "placeholders in the text stay",
          CommentBuilder().text("#name# #no#").userFirstComment(7).build(),
          false,
          { { "SpeechNameTemplate", "#no#:#comment#" } },
          Spoken { "AquesTalk", "f1", false, "7:#name# #no# #name# #no#" } },
        { "unknown method is silent",
          CommentBuilder().text("a").build(),
          false,
          { { "SpeechListenerMethod", "apple" } },
          std::nullopt },
        { "long utterances are cut when asked",
          CommentBuilder().text("abcdefgh").build(),
          false,
          { { "SpeechCommentTemplate", "#comment#" }, { "SpeechMaxUtteranceLength", 4 } },
          Spoken { "AquesTalk", "f1", false, "abcd" + QString(text("TruncatedMessage")) } },
        { "an empty utterance is not spoken",
          CommentBuilder().text("  ").build(),
          false,
          { { "SpeechCommentTemplate", "#comment#" } },
          std::nullopt },
    };
    for (const Case &c : cases) {
        // The cases share one plug-in and one set of defaults, so each value is saved before it is
        // replaced; otherwise one case's settings would leak into the next.
        QVariantMap saved;
        for (auto [key, value] : c.settings.asKeyValueRange()) {
            saved.insert(key, services.defaults->objectForKey(key));
            services.defaults->setObject(value, key);
        }
        // The connection was started once, before the loop, so each case also relies on changed
        // settings taking effect at the next comment without reconnecting.
        const auto spoken = deliver(c.comment, c.ownerConnection);
        if (c.spoken)
            EXPECT_EQ(spoken, std::vector<Spoken> { *c.spoken }) << c.name;
        else
            EXPECT_TRUE(spoken.empty()) << c.name;
        // Reached even when the check above failed, because EXPECT records a failure without
        // leaving the function.
        for (auto [key, value] : c.settings.asKeyValueRange())
            services.defaults->setObject(saved.value(key), key);
    }
}

TEST_F(SpeechPipelineTest, CommentsFarBehindAreDroppedAndCounted)
{
    loaded.instance->startConnection(nullptr, nullptr, false);
    services.defaults->setString("#comment#", "SpeechCommentTemplate");
    // A comment may be up to 30 seconds behind: 31 and 100 seconds are dropped below, exactly 30
    // is still spoken.
    services.defaults->setInteger(30, "SpeechSkipBehindSeconds");
    // Taken once from the services' clock, so the ages below are all measured from the same
    // moment.
    const double now = services.clock->nowSeconds();
    EXPECT_TRUE(deliver(CommentBuilder().text("old").dateSeconds(now - 31).build()).empty());
    EXPECT_TRUE(deliver(CommentBuilder().text("older").dateSeconds(now - 100).build()).empty());
    // Two comments have been dropped by now, and the message carries that number.
    const QString skipped = QString(text("SkippedMessage")).arg(2);
    // The count is announced in front of the first comment spoken after the gap.
    EXPECT_EQ(deliver(CommentBuilder().text("now").dateSeconds(now - 30).build()).at(0).text, skipped + " now");
    // No announcement this time: the count starts over once it has been said.
    EXPECT_EQ(deliver(CommentBuilder().text("next").dateSeconds(now).build()).at(0).text, "next");
    // Off by default: a comment however late is spoken.
    services.defaults->removeObjectForKey("SpeechSkipBehindSeconds");
    EXPECT_EQ(deliver(CommentBuilder().text("late").dateSeconds(now - 3600).build()).at(0).text, "late");
}

TEST_F(SpeechPipelineTest, TeachForgetURLAndTheFile)
{
    loaded.instance->pluginMenuItem();
    loaded.instance->startConnection(nullptr, nullptr, false);
    services.defaults->setString("#comment#", "SpeechCommentTemplate");
    const QString file = profile.path("home/.local/share/Varnhold/learning.plist");
    // A connection without commands leaves the user's file alone (the seed is not written).
    EXPECT_EQ(deliver(CommentBuilder().text("草").build()).at(0).text, "くさ");
    loaded.instance->disconnect();
    // The reading of 草 above came from the built-in seed, so it works without a file and leaves
    // none behind.
    EXPECT_FALSE(QFile::exists(file));

    // The changes reach the file at the latest at the disconnection.
    auto said = deliver(CommentBuilder().text("教育(東方=とうほう) 東方").no(5).userId("viewer-1").build());
    // The command and the text after it make a single utterance. The size is asserted first
    // because indexing an empty vector is undefined.
    ASSERT_EQ(said.size(), 1u);
    // Both arguments are とうほう because readings apply to the whole utterance, the message included:
    // the word 東方 named in it is already spoken with the reading just learned. The 東方 after the
    // command changes for the same reason.
    EXPECT_EQ(said[0].text, text("LearningDoneMessage").arg("とうほう", "とうほう") + " とうほう");
    // The file may be written as late as the disconnection, so it is read only after this call.
    loaded.instance->disconnect();
    EXPECT_EQ(readPropertyListFile(file)->toMap().value("東方"), "とうほう");

    said = deliver(CommentBuilder().text("忘却(東方) http://a.example/x 東方").no(6).build());
    ASSERT_EQ(said.size(), 1u);
    // The order of the comment is kept: the command becomes its message, the address becomes the
    // URL message, and the last 東方 is left as written because its reading is already gone.
    EXPECT_EQ(said[0].text,
              QString(text("ForgetDoneMessage")).arg("とうほう") + " " + text("URLSkipMessage") + " 東方");
    loaded.instance->disconnect();
    EXPECT_FALSE(readPropertyListFile(file)->toMap().contains("東方"));
    // Both recorded beside it, with the viewer (the second gave no id) and the comment.
    const QVariantList records = readPropertyListFile(profile.path("home/.local/share/Varnhold/learning-history.plist"))
                                     .value_or(QVariant())
                                     .toMap()
                                     .value("Records")
                                     .toList();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].toMap().value("Viewer"), "viewer-1");
    // The comment's own number, 5 here and 6 for the second, as the builder set it.
    EXPECT_EQ(records[0].toMap().value("Comment"), 5);
    EXPECT_EQ(records[1].toMap().value("Kind"), "forget");
    // Without a user id the key is absent, not stored as an empty string.
    EXPECT_FALSE(records[1].toMap().contains("Viewer"));
    EXPECT_EQ(records[1].toMap().value("Comment"), 6);

    // Not allowed from anonymous comments by default: spoken as written.
    said = deliver(CommentBuilder().text("教育(a=b)").anonymous().build());
    ASSERT_EQ(said.size(), 1u);
    // The refused command gets no confirmation and is not removed; it is read out as ordinary
    // text.
    EXPECT_EQ(said[0].text, "教育(a=b)");

    // The seed's readings apply to the whole utterance; a connection start reloads the file.
    EXPECT_EQ(deliver(CommentBuilder().text("草").build()).at(0).text, "くさ");
    // The file is changed directly, bypassing the plug-in, which keeps its own readings in memory
    // until the next connection starts.
    QVariantMap edited = readPropertyListFile(file)->toMap();
    edited.insert("草", "わら");
    ASSERT_TRUE(writePropertyListFile(file, edited));
    loaded.instance->startConnection(nullptr, nullptr, false);
    EXPECT_EQ(deliver(CommentBuilder().text("草").build()).at(0).text, "わら");
}

// "URL omitted", "Learned X read as Y" and the rest are said in the voice's language: an
// AquesTalk voice speaks Japanese, a system voice its locale's language; a voice of unknown
// language says the user's. The languages are read once per connection.
TEST_F(SpeechPipelineTest, SpokenMessagesFollowTheVoicesLanguage)
{
    // Declared before the variable that points at it, so the folder outlives its use. One Japanese
    // and one English voice give the two languages to tell apart.
    QTemporaryDir voices;
    for (const auto &[voice, locale] : { std::pair { "Kaze", "ja_JP" }, std::pair { "Morgan", "en_US" } }) {
        const QString plist = voices.filePath(QStringLiteral("%1.SpeechVoice/Contents/Info.plist").arg(voice));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(plist).absolutePath()));
        ASSERT_TRUE(writePropertyListFile(
            plist, QVariantMap { { "VoiceAttributes", QVariantMap { { "VoiceLocaleIdentifier", locale } } } }));
    }
    ScopedEnvironment voicesFolder("VARNHOLD_VOICES_FOLDER", voices.path().toUtf8());
    // /bin/true succeeds at once without a sound, so the system voices can be chosen on a machine
    // that has no speech command.
    ScopedEnvironment say("VARNHOLD_SAY_COMMAND", QByteArray("/bin/true"));
    // The user's language has to be set before the connection starts, because that is when the
    // languages are read.
    ScopedEnvironment english("LC_ALL", QByteArray("en_US.UTF-8"));
    loaded.instance->pluginMenuItem();
    loaded.instance->startConnection(nullptr, nullptr, false);
    services.defaults->setString("#comment#", "SpeechCommentTemplate");

    // Selects a listener voice and sends a comment made only of parts answered by messages: an
    // address, and a command to forget a word that was never taught. The result is therefore
    // entirely in the language under test.
    const auto said = [&](const char *method, const char *voice) {
        services.defaults->setString(method, "SpeechListenerMethod");
        services.defaults->setString(voice, "SpeechListenersVoice");
        return deliver(CommentBuilder().text("http://a.example/ 忘却(無い)").build()).at(0).text;
    };
    // Builds the expected utterance from the bundle's own table for the given language, so the
    // test does not repeat the wording.
    const auto in = [&](const char *language) {
        const auto text
            = [&](const char *key) { return loaded.bundle->localizedString(key, QString(), "Speech", { language }); };
        return text("URLSkipMessage") + " " + text("ForgetUnknownMessage").arg("無い");
    };
    // If both languages had the same wording, the comparisons below could not tell which one was
    // spoken.
    ASSERT_NE(in("ja"), in("en"));
    // Nobody has no folder among the voices, so its language is unknown and the user's, English at
    // this point, is expected.
    struct Case {
        const char *method, *voice, *language;
    } cases[] = {
        { "AquesTalk", "f1", "ja" },
        { "Apple", "Kaze", "ja" },
        { "Apple", "Morgan", "en" },
        { "Apple", "Nobody", "en" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(said(c.method, c.voice), in(c.language)) << c.voice;

    // Overrides the English locale above. The two objects are destroyed in reverse order, so the
    // earlier values come back one after the other.
    ScopedEnvironment japanese("LC_ALL", QByteArray("ja_JP.UTF-8"));
    EXPECT_EQ(said("Apple", "Nobody"), in("en")) << "read at the connection's start";
    // A new connection reads the languages again: the unknown voice now follows the Japanese user,
    // while Morgan keeps the English of its own locale.
    loaded.instance->startConnection(nullptr, nullptr, false);
    EXPECT_EQ(said("Apple", "Nobody"), in("ja"));
    EXPECT_EQ(said("Apple", "Morgan"), in("en"));
}

} // namespace

namespace {

TEST_F(SpeechPipelineTest, WordsNeverReadSkipOrAreReplaced)
{
    loaded.instance->startConnection(nullptr, nullptr, false);
    services.defaults->setString("#comment#", "SpeechCommentTemplate");
    // A plain word, a pattern, a blank line, a line that does not compile (ignored) and a
    // pattern with a back-reference (searched alone, not in the combined first test).
    services.defaults->setString("ばか\n\n[0-9]{3}-[0-9]{4}\n(unclosed\n(ー)\\1\\1", "SpeechNGWords");
    // The word list stays the same for all cases; only the action and the comment change.
    struct Case {
        // 0 skips a comment that contains a listed word, 1 speaks it with the matches replaced.
        int action;
        const char *comment;
        std::optional<const char *> spoken;
    };
    // The line "(unclosed" is not a valid pattern and is not taken as a plain word either, so a
    // comment with that very text is spoken. The back-reference pattern needs the same long mark
    // three times: すごーーーい has three and is skipped, すごーい has one and is spoken. When replacing,
    // every match is changed and the rest kept, so ばかばか becomes ピーピー and the two numbers become ピー
    // と ピー.
    const Case cases[] = {
        { 0, "こんにちは", "こんにちは" },           { 0, "このばかめ", std::nullopt },
        { 0, "電話は 555-1234 まで", std::nullopt }, { 0, "(unclosed", "(unclosed" },
        { 0, "すごーーーい", std::nullopt },         { 0, "すごーい", "すごーい" },
        { 1, "ばかばか言うな", "ピーピー言うな" },   { 1, "555-1234 と 555-9876", "ピー と ピー" },
    };
    for (const Case &c : cases) {
        services.defaults->setInteger(c.action, "SpeechNGAction");
        const std::vector<Spoken> said = deliver(CommentBuilder().text(c.comment).build());
        if (c.spoken)
            EXPECT_EQ(said.at(0).text, *c.spoken) << c.comment;
        else
            EXPECT_TRUE(said.empty()) << c.comment;
    }
    // A replacement of the user's own, itself an NG word, is not searched again.
    services.defaults->setString("ばか", "SpeechNGReplacement");
    // The action is still 1 from the last case. Searching the result again would find the same
    // word in it once more, so the replacement is spoken as it is.
    EXPECT_EQ(deliver(CommentBuilder().text("ばか").build()).at(0).text, "ばか");
    // A reading taught to bring the word back is caught too: the check runs last. (While
    // comments with one are skipped, the teach itself would be.)
    deliver(CommentBuilder().text("教育(アホ=ばか)").build());
    // Changed only after the teach command was delivered; that command contains ばか and would have
    // been skipped itself.
    services.defaults->setInteger(0, "SpeechNGAction");
    // アホ is not on the list. It becomes ばか through the reading just taught, and that result is
    // what gets checked.
    EXPECT_TRUE(deliver(CommentBuilder().text("アホ").build()).empty());
    // Plain patterns only: one combined search decides.
    services.defaults->setString("ばか\n[0-9]{3}-[0-9]{4}", "SpeechNGWords");
    // The new list has no back-reference, so this takes the path where the combined search alone
    // gives the answer.
    EXPECT_TRUE(deliver(CommentBuilder().text("555-1234").build()).empty());
    // The pattern wants three digits before the hyphen and finds two, so the text is spoken.
    EXPECT_EQ(deliver(CommentBuilder().text("55-1234").build()).at(0).text, "55-1234");
    // Without the setting nothing is held back.
    services.defaults->removeObjectForKey("SpeechNGWords");
    // The same comment was skipped in the cases above, so removing the setting takes effect at
    // once, without a new connection.
    EXPECT_EQ(deliver(CommentBuilder().text("このばかめ").build()).at(0).text, "このばかめ");
}

TEST_F(SpeechPipelineTest, ReadsTheShownTextOnlyWhenAsked)
{
    loaded.instance->startConnection(nullptr, nullptr, false);
    services.defaults->setString("#comment#", "SpeechCommentTemplate");
    // The comment is kept in a variable because the same object is delivered twice, once under
    // each setting.
    auto art = CommentBuilder().text("■□■□■□").build();
    // Changes the text that is shown while the original stays available, which is what the plug-in
    // reads by default.
    art->modifyCommentTo("コメントアート");
    EXPECT_EQ(deliver(art).at(0).text, "■□■□■□");
    // Takes effect at the next comment: the object has not changed since the last delivery, only
    // the choice of text.
    services.defaults->setBool(true, "SpeechReadShownText");
    EXPECT_EQ(deliver(art).at(0).text, "コメントアート");
    // A comment no plug-in touched is read as written.
    EXPECT_EQ(deliver(CommentBuilder().text("plain").build()).at(0).text, "plain");
}

TEST_F(SpeechPipelineTest, ViewersNeverReadAndTheirOwnVoices)
{
    const QString file = QDir(paths::applicationSupportFolder()).filePath("speech-viewers.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    // Keyed by user id. An entry can silence the viewer or give a method together with a voice.
    const QVariantMap table { { "111", QVariantMap { { "NotRead", true } } },
                              { "222", QVariantMap { { "Method", "Apple" }, { "Voice", "Kyoko" } } } };
    ASSERT_TRUE(writePropertyListFile(file, table));
    // The table is already on disk when the connection starts.
    loaded.instance->startConnection(nullptr, nullptr, false);
    services.defaults->setString("#comment#", "SpeechCommentTemplate");
    // The viewer's entry silences the comment although nothing in the general settings would.
    EXPECT_TRUE(deliver(CommentBuilder().text("muted").userId("111").build()).empty());
    // The viewer's voice wins over the class's, the VIP's here.
    EXPECT_EQ(deliver(CommentBuilder().text("own").premium(7).userId("222").build()),
              (std::vector<Spoken> { { "Apple", "Kyoko", false, "own" } }));
    // A viewer without an entry falls back to the voice of the comment's class, here the
    // listeners' f1.
    EXPECT_EQ(deliver(CommentBuilder().text("other").userId("333").build()),
              (std::vector<Spoken> { { "AquesTalk", "f1", false, "other" } }));
}

// Works on the store directly, without loading the plug-in. It goes from a damaged file to a
// warning and a file moved aside, then through changes made in memory to a second store that reads
// them back from disk.
TEST(SpeechViewerVoicesFile, ChangesAreKeptAndAnUnreadableFileIsMovedAside)
{
    // Created before the folder is asked for, so the test works in the temporary profile and not
    // in the user's own files.
    TemporaryProfile profile;
    const QString file = QDir(paths::applicationSupportFolder()).filePath("speech-viewers.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    TestServices services;
    {
        // The inner block closes the file, which also flushes it, before the store opens it.
        QFile broken(file);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        // The property list breaks off after a key, so it cannot be parsed.
        broken.write("<plist><dict><key>1</key>");
    }
    // Through the plug-in's own store, as the dictionary window uses it.
    std::vector<QString> warnings;
    // The callback holds warnings by reference, so the vector is declared first and outlives the
    // store.
    SpeechViewerVoices voices(file, services.clock, [&](const QString &line) { warnings.push_back(line); });
    // A damaged file counts as an empty table: the lookup finds nothing instead of failing.
    EXPECT_FALSE(voices.find("1"));
    // The damage is reported once.
    EXPECT_EQ(warnings.size(), 1u);
    // The damaged file is kept under a new name, so the changes saved below do not overwrite what
    // the user had in it.
    EXPECT_EQ(QDir(QFileInfo(file).path()).entryList({ "speech-viewers.plist.unreadable-*" }).size(), 1);
    EXPECT_TRUE(voices.set("1", { true, {}, {}, "Ann" }));
    // Viewer 2 is added so that the next call has an entry to remove.
    EXPECT_TRUE(voices.set("2", { false, "AquesTalk", "m1", {} }));
    // Setting an entry with nothing in it removes the viewer; the table read back below has no key
    // "2".
    EXPECT_TRUE(voices.set("2", {}));
    // A second store on the same path sees what was really written, and it does so while the first
    // one still exists. It is given no warning callback.
    SpeechViewerVoices again(file, services.clock, nullptr);
    // Viewer 1 stays because the entry carries a setting and a name. Comparing the whole map also
    // shows that nothing from the damaged file came back.
    const std::map<QString, ViewerVoice> expected { { "1", { true, {}, {}, "Ann" } } };
    EXPECT_EQ(again.all(), expected);
}

} // namespace
