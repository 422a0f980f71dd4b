/*
 * Tests the built plug-in through its public entry: comments made with CommentBuilder go into
 * processCommentWithClass, and a recording vector keeps what is posted. Fixture sets short
 * templates whose prefixes reveal which one was used. The tests cover who gets an answer, how
 * templates, names and colours are filled in, the guard against names that begin with a slash, the
 * switches, and the flood cap on a clock moved by hand.
 */
#include "Builders.h"
#include "BuiltPlugins.h"
#include "RecordingVector.h"
#include "TestServices.h"

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::testkit;

namespace {

struct Fixture {
    Fixture()
    {
        plugin = loadBuiltPlugin(QStringLiteral("Rejoinly"), services.services());
        // setString takes the value first and the key second. A welcome of "new:Taro" thus shows
        // both the template chosen and the name put in.
        services.defaults->setString(QStringLiteral("new:#user#"), QStringLiteral("RejoinlyNwebieMessage"));
        services.defaults->setString(QStringLiteral("known:#user#"), QStringLiteral("RejoinlyKnownMessage"));
        services.defaults->setString(QStringLiteral("NG #no#"), QStringLiteral("RejoinlyNGAnnounceMessage"));
    }
    std::vector<QString> deliver(const CommentBuilder &builder, bool owner = true)
    {
        // Cleared first, so the result holds only the posts caused by this one comment and not
        // those of earlier calls.
        vector->clear();
        plugin.instance->processCommentWithClass(vector, builder.build(), owner);
        return vector->texts();
    }
    // Declared before the plug-in, so the services are there when it is loaded and outlive it.
    TestServices services;
    LoadedPlugin plugin;
    std::shared_ptr<RecordingVector> vector = std::make_shared<RecordingVector>();
};

} // namespace

TEST(Rejoinly, DescribesItself)
{
    Fixture f;
    ASSERT_TRUE(f.plugin.instance);
    EXPECT_EQ(f.plugin.pluginName, QStringLiteral("Rejoinly"));
    EXPECT_EQ(f.plugin.instance->humanReadablePluginName(), QStringLiteral("Rejoinly processor at owner"));
    EXPECT_EQ(f.plugin.instance->pluginVersion(), 0.1);
    EXPECT_EQ(f.plugin.instance->pluginMenuItem(), nullptr);
    EXPECT_EQ(f.plugin.instance->nibName(), QStringLiteral("RejoinlyPreferencesView"));
    ASSERT_TRUE(f.plugin.instance->pluginPreferenceClassName());
    EXPECT_EQ(f.plugin.instance->pluginPreferenceClassName()->name,
              QStringLiteral("RejoinlyPreferencesViewController"));
    const auto defaults = f.plugin.instance->defaultsDictionary(f.plugin.bundle);
    ASSERT_TRUE(defaults);
    // There are twelve keys but ten defaults: the welcome cap and the summary template are left
    // out and count as unset.
    EXPECT_EQ(defaults->size(), 10);
    // A null bundle gives no dictionary at all rather than an empty one.
    EXPECT_FALSE(f.plugin.instance->defaultsDictionary(nullptr));
}

// Runs a table of comments through one fixture and compares the complete list of posts, so an
// extra post fails a case as surely as a missing one.
TEST(Rejoinly, ReplyRules)
{
    struct Case {
        const char *what;
        CommentBuilder comment;
        std::vector<QString> posts;
        // Only the cases for listener connections override this.
        bool owner = true;
    };
    // Returns a new builder on each call, so what one case adds can't leak into the next.
    auto first = [] { return CommentBuilder().no(57).firstComment().handlename(QStringLiteral("Taro")); };
    // The acquaintance value is a set of bits: 1 makes the handle name usable, 4 or 8 choose the
    // newcomer template. So 5 gives "new:Taro", 4 gives "new:57コメ" and 1 gives "known:Taro". With
    // 0x100 | 4 the high bit is dropped and the result is the same as for 4.
    const Case cases[] = {
        { "listener connection: nothing", first().acquaintance(1), {}, false },
        { "listener connection, NG: nothing", CommentBuilder().no(3).ng(), {}, false },
        { "not a first comment", CommentBuilder().no(5).handlename(QStringLiteral("Taro")).acquaintance(1), {} },
        { "premium 0", first().premium(0).acquaintance(1), { "known:Taro" } },
        { "premium 1", first().premium(1).acquaintance(1), { "known:Taro" } },
        { "premium 8", first().premium(8).acquaintance(1), { "known:Taro" } },
        { "premium -1", first().premium(-1).acquaintance(1), { "known:Taro" } },
        { "premium 2", first().premium(2).acquaintance(1), {} },
        { "premium 3", first().premium(3).acquaintance(1), {} },
        { "premium 4", first().premium(4).acquaintance(1), {} },
        { "premium 5", first().premium(5).acquaintance(1), {} },
        { "premium 6", first().premium(6).acquaintance(1), {} },
        { "premium 7", first().premium(7).acquaintance(1), {} },
        { "acquaintance 0", first().acquaintance(0), { "known:57コメ" } },
        { "acquaintance 1", first().acquaintance(1), { "known:Taro" } },
        { "acquaintance 4", first().acquaintance(4), { "new:57コメ" } },
        { "acquaintance 5", first().acquaintance(5), { "new:Taro" } },
        { "acquaintance 8", first().acquaintance(8), { "new:57コメ" } },
        { "acquaintance 9", first().acquaintance(9), { "new:Taro" } },
        { "acquaintance 12", first().acquaintance(12), { "new:57コメ" } },
        { "acquaintance 1, anonymous", first().acquaintance(1).anonymous(), { "known:57コメ" } },
        { "acquaintance 5, anonymous", first().acquaintance(5).anonymous(), { "new:57コメ" } },
        { "only the low byte counts", first().acquaintance(0x100 | 4), { "new:57コメ" } },
        { "NG: announced with its number", CommentBuilder().no(3).ng(), { "NG 3" } },
        { "NG ignores premium", CommentBuilder().no(4).ng().premium(7), { "NG 4" } },
        { "first and NG: welcome, then announcement", first().acquaintance(1).ng(), { "known:Taro", "NG 57" } },
    };
    // One fixture serves all cases. The welcome cap is unset here, so the many welcomes don't hold
    // each other back.
    Fixture f;
    for (const Case &c : cases)
        EXPECT_EQ(f.deliver(c.comment, c.owner), c.posts) << c.what;
}

TEST(Rejoinly, TemplatesNamesAndColours)
{
    Fixture f;
    auto &d = *f.services.defaults;
    // Two placeholders check that both are replaced, and "100%" that a percent sign in the
    // template comes through unchanged.
    d.setString(QStringLiteral("#user# と #user# 100% ようこそ"), QStringLiteral("RejoinlyKnownMessage"));
    d.setString(QStringLiteral("Welcome"), QStringLiteral("RejoinlyWelcomeVIPName"));
    // Colours are stored here in mixed and upper case, because the plug-in lowers them when
    // posting: "Cyan" becomes "cyan" and "RED" becomes "red".
    d.setString(QStringLiteral("Cyan"), QStringLiteral("RejoinlyWelcomeColor"));
    d.setString(QStringLiteral("Watch"), QStringLiteral("RejoinlyNGVIPName"));
    d.setString(QStringLiteral("RED"), QStringLiteral("RejoinlyNGColor"));
    d.setString(QStringLiteral("no placeholder"), QStringLiteral("RejoinlyNGAnnounceMessage"));
    // Both first and NG, so a single delivery yields both kinds of post, the welcome at index 0
    // and the announcement at index 1.
    f.deliver(CommentBuilder().no(2).firstComment().ng().handlename(QStringLiteral("A")).acquaintance(1));
    const auto posts = f.vector->posts();
    // An ASSERT, since the lines below index into the list.
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].kind, Post::OwnerVIP);
    EXPECT_EQ(posts[0].text, QStringLiteral("A と A 100% ようこそ"));
    EXPECT_EQ(posts[0].name, QStringLiteral("Welcome"));
    EXPECT_EQ(posts[0].color, QStringLiteral("cyan"));
    EXPECT_EQ(posts[1].text, QStringLiteral("no placeholder"));
    EXPECT_EQ(posts[1].name, QStringLiteral("Watch"));
    EXPECT_EQ(posts[1].color, QStringLiteral("red"));

    // A template of the broadcaster's own that begins with "/" is theirs to send.
    d.setString(QStringLiteral("/perm #user#"), QStringLiteral("RejoinlyKnownMessage"));
    // The comment has no handle name, so its number is used. No zero-width space is added, because
    // the template itself already begins with the slash.
    EXPECT_EQ(f.deliver(CommentBuilder().no(3).firstComment()), std::vector<QString> { QStringLiteral("/perm 3コメ") });
}

TEST(Rejoinly, AHandleNameNeverMakesTheWelcomeACommand)
{
    // The service reads a broadcaster comment whose first shown character is "/" as a
    // command; white space and characters that show nothing may come before it.
    struct Case {
        const char *what;
        QString welcome;
        QString name;
        // True when the post must carry the zero-width space in front.
        bool guarded;
    };
    // The name stands at the very start here, so whatever it begins with also begins the welcome.
    const QString plain = QStringLiteral("#user#さん");
    // The guarded names hide the slash behind different kinds of invisible characters. The
    // unguarded ones show the limits: the full-width "／" is another character than "/", and a name
    // of white space alone leaves "さん" as the first thing shown. In the last two cases the
    // template is a command by itself, so the name changes nothing, even when it starts with a
    // slash too.
    const Case cases[] = {
        { "slash first", plain, QStringLiteral("/disconnect"), true },
        { "slash alone", plain, QStringLiteral("/"), true },
        { "two slashes", plain, QStringLiteral("//x"), true },
        { "space", plain, QStringLiteral(" /reset"), true },
        { "tab and line feed", plain, QStringLiteral("\t\n/reset"), true },
        { "ideographic space", plain, QStringLiteral("\u3000/reset"), true },
        { "no-break space", plain, QStringLiteral("\u00A0/reset"), true },
        { "right-to-left override", plain, QStringLiteral("\u202E/reset"), true },
        { "isolates and marks", plain, QStringLiteral("\u2066\u200F\u2069/reset"), true },
        { "zero-width characters", plain, QStringLiteral("\u200B\u200D\u2060\uFEFF/reset"), true },
        { "invisible operators", plain, QStringLiteral("\u2061\u2064/reset"), true },
        { "soft hyphen", plain, QStringLiteral("\u00AD/reset"), true },
        { "Hangul filler", plain, QStringLiteral("\u3164/reset"), true },
        { "variation selector", plain, QStringLiteral("\uFE0F/reset"), true },
        { "tag character", plain, QString::fromUcs4(U"\U000E0041/reset"), true },
        { "control character", plain, QStringLiteral("\u0001\u007F/reset"), true },
        { "space in the template", QStringLiteral(" #user#さん"), QStringLiteral("/x"), true },
        { "visible character first", plain, QStringLiteral("a/reset"), false },
        { "full-width solidus", plain, QStringLiteral("／reset"), false },
        { "slash later in the name", plain, QStringLiteral("Taro/reset"), false },
        { "only white space", plain, QStringLiteral(" \u3000"), false },
        { "template text before the name", QStringLiteral("ようこそ#user#"), QStringLiteral("/reset"), false },
        // The broadcaster's own command template is theirs to send.
        { "template is a command", QStringLiteral("/perm #user#"), QStringLiteral("x"), false },
        { "template is a command after a space", QStringLiteral(" /perm #user#"), QStringLiteral("/x"), false },
    };
    Fixture f;
    for (const Case &c : cases) {
        f.services.defaults->setString(c.welcome, QStringLiteral("RejoinlyKnownMessage"));
        // Builds the expected text with the same replacement as the plug-in, so a case need only
        // say whether the guard is added.
        const QString text = QString(c.welcome).replace(QStringLiteral("#user#"), c.name);
        const std::vector<QString> expected { c.guarded ? QStringLiteral("\u200B") + text : text };
        // Acquaintance 1 is needed for the name to be used at all; without it the welcome would
        // carry "4コメ" and the case would test nothing.
        EXPECT_EQ(f.deliver(CommentBuilder().no(4).firstComment().handlename(c.name).acquaintance(1)), expected)
            << c.what;
    }
}

// Turns each switch off separately, then repeats the delivery with a store that has no templates.
TEST(Rejoinly, SwitchesAndAbsentTemplates)
{
    Fixture f;
    auto &d = *f.services.defaults;
    const auto known = CommentBuilder().no(9).firstComment().handlename(QStringLiteral("Hana")).acquaintance(1);
    // Acquaintance 4 marks a newcomer whose handle name is not known, so the "only named users"
    // setting must keep this one out.
    const auto unknown = CommentBuilder().no(10).firstComment().acquaintance(4);

    d.setBool(true, QStringLiteral("RejoinlyReplyOnlyHaveHandleUser"));
    EXPECT_EQ(f.deliver(known), std::vector<QString> { QStringLiteral("known:Hana") });
    EXPECT_TRUE(f.deliver(unknown).empty());
    // The same known user, made anonymous on a copy of the builder, no longer counts as named.
    EXPECT_TRUE(f.deliver(CommentBuilder(known).anonymous()).empty());
    // Put back, so that the next checks depend on the first-comment switch alone.
    d.setBool(false, QStringLiteral("RejoinlyReplyOnlyHaveHandleUser"));

    d.setBool(false, QStringLiteral("RejoinlyReplyFirstComment"));
    EXPECT_TRUE(f.deliver(known).empty());
    d.setBool(false, QStringLiteral("RejoinlyNofityNGMessage"));
    EXPECT_TRUE(f.deliver(CommentBuilder().no(4).ng()).empty());
    d.setBool(true, QStringLiteral("RejoinlyReplyFirstComment"));
    d.setBool(true, QStringLiteral("RejoinlyNofityNGMessage"));

    // No template at all (neither set nor registered): nothing is posted for that event.
    TestServices bare;
    LoadedPlugin plugin
        = loadPluginBundle(builtPluginsFolder() + QStringLiteral("/Rejoinly.plugin"), bare.services(), nullptr).value();
    // Switched on explicitly, because this store has no registered defaults. Otherwise nothing
    // would be posted merely because the switches are off, and the missing templates would not be
    // tested.
    bare.defaults->setBool(true, QStringLiteral("RejoinlyReplyFirstComment"));
    bare.defaults->setBool(true, QStringLiteral("RejoinlyNofityNGMessage"));
    auto vector = std::make_shared<RecordingVector>();
    // First and NG in one comment, so both paths meet their missing template.
    plugin.instance->processCommentWithClass(vector, CommentBuilder(known).ng().build(), true);
    EXPECT_TRUE(vector->posts().empty());
}

// Follows one flood along the clock: welcomes at 0 s and 10 s, two held back at 20 s, a summary at
// 60 s, and a second round that ends at 120 s.
TEST(Rejoinly, WelcomeFloodsAreCappedAndSummedUpWhenTheMinuteEnds)
{
    Fixture f;
    f.services.defaults->setInteger(2, QStringLiteral("RejoinlyMaxWelcomesPerMinute"));
    // No handle name is set, so the welcome shows the comment number and tells which comment was
    // answered.
    const auto first = [&](quint64 no) { return f.deliver(CommentBuilder().no(no).firstComment()); };
    EXPECT_EQ(first(1), std::vector<QString> { QStringLiteral("known:1コメ") });
    f.services.clock->advance(10);
    EXPECT_EQ(first(2), std::vector<QString> { QStringLiteral("known:2コメ") });
    // Past the cap: held, and the NG announcement is not held with them.
    f.services.clock->advance(10);
    EXPECT_TRUE(first(3).empty());
    // The welcome for comment 4 is held and counted, while its announcement goes out at once.
    EXPECT_EQ(f.deliver(CommentBuilder().no(4).firstComment().ng()), std::vector<QString> { QStringLiteral("NG 4") });
    // Removes the "NG 4" post, so that the list can only fill again through the summary.
    f.vector->clear();
    // The minute of the first welcome ends at 60 s: one summary with the default template.
    f.services.clock->advance(39);
    // At 59 s the minute is not over yet, so nothing may have been posted.
    EXPECT_TRUE(f.vector->texts().empty());
    f.services.clock->advance(1);
    // The count is 2 for comments 3 and 4. No delivery took place here; moving the clock alone
    // brings the post out.
    EXPECT_EQ(f.vector->texts(), std::vector<QString> { QStringLiteral("ほか 2 人、いらっしゃい！") });
    // The summary and the second welcome fill the new minute; a template of the user's.
    f.services.defaults->setString(QStringLiteral("and #count# more"), QStringLiteral("RejoinlySummaryMessage"));
    // Now at 60 s the welcome from 0 s no longer counts, but the one from 10 s and the summary
    // together reach the cap of 2, so comment 5 is held.
    EXPECT_TRUE(first(5).empty());
    f.vector->clear();
    f.services.clock->advance(60);
    // The count starts over after a summary: only comment 5 was held since, hence 1.
    EXPECT_EQ(f.vector->texts(), std::vector<QString> { QStringLiteral("and 1 more") });
    // No cap (the default): every welcome at once, however many.
    f.services.defaults->removeObjectForKey(QStringLiteral("RejoinlyMaxWelcomesPerMinute"));
    // Ten welcomes without moving the clock, five times the former cap. deliver clears the list
    // each time, so one post per comment is expected.
    for (quint64 no = 10; no < 20; ++no)
        EXPECT_EQ(first(no).size(), 1u);
}
