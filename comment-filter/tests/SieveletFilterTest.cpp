// The comment-art filter and its menu toggle, on the built bundle.

#include "SieveletSettings.h"

#include "Builders.h"
#include "BuiltPlugins.h"
#include "TestServices.h"

#include <varnhold/foundation/ThreadRole.h>
#include <varnhold/ui/MenuItem.h>

#include <gtest/gtest.h>

#include <optional>

namespace varnhold {
namespace {

using testkit::CommentBuilder;

// The tests of this program deliver comments themselves, on the test's own thread.
const bool g_deliversComments = [] {
    // Runs during static initialisation, before main, on the thread that later runs the tests. The
    // bool exists only so that the lambda has something to initialise.
    markCurrentThread(ThreadRole::Comment);
    return true;
}();

// One comment and what the filter should make of it. The last three members have defaults, so an
// entry names them only when the menu is off or the comment has more than plain text.
struct FilterCase {
    const char *name;
    QString text;
    QVariantMap settings; // on top of the bundle's defaults (filter on, threshold 5, shrink)
    // An empty string here is not the same as nullopt: it means the filter did act and the comment
    // now shows nothing.
    std::optional<QString> shown; // nullopt: the comment is left alone
    bool menuOn = true;
    std::optional<QString> digest = std::nullopt;
    std::optional<QString> attributed = std::nullopt;
};

QVariantMap replacing()
{
    return { { PrefKeyCommentArtFilterType, 1 }, { PrefKeyCommentArtReplaceMessage, QStringLiteral("(AA)") } };
}

// Takes the map by value, so the caller's map stays as it was. A key already in it gets the new
// value.
QVariantMap with(QVariantMap base, const QString &key, const QVariant &value)
{
    base.insert(key, value);
    return base;
}

// GoogleTest finds this by argument-dependent lookup and prints the case name on a failure in
// place of the raw bytes of the struct.
void PrintTo(const FilterCase &c, std::ostream *out)
{
    *out << c.name;
}

// The cases expect a comment to have one piece more than it has separators, and to be filtered
// when the pieces reach the threshold. Four spaces in "a    b" make five pieces, enough for the
// default of 5, while three line breaks in "a\nb\nc\nd" make four and leave it alone.
std::vector<FilterCase> filterCases()
{
    const QVariantMap kReplace = replacing();
    const QString fiveWords = QStringLiteral("one two three four five");
    return {
        { "MenuOffLeavesArtAlone", fiveWords, {}, std::nullopt, false },
        { "SettingOffLeavesArtAlone", fiveWords, { { PrefKeyEnableCommentArtFilter, false } }, std::nullopt },
        { "DigestIsNotPlainText", fiveWords, {}, std::nullopt, true, QStringLiteral("digest") },
        { "AttributedIsNotPlainText", fiveWords, {}, std::nullopt, true, std::nullopt, QStringLiteral("<b>x</b>") },
        { "FiveWordsAreFivePieces", fiveWords, {}, QStringLiteral("onetwothreefourfive") },
        { "FourLinesStayBelowFive", QStringLiteral("a\nb\nc\nd"), {}, std::nullopt },
        { "CrLfCountsTwo", QStringLiteral("a\r\nb\r\nc"), {}, QStringLiteral("abc") },
        { "RunsOfSeparatorsCountEach", QStringLiteral("a    b"), {}, QStringLiteral("ab") },
        { "IdeographicSpaceSeparates",
          QStringLiteral("あ\u3000い\u3000う\u3000え\u3000お"),
          {},
          QStringLiteral("あいうえお") },
        { "EveryWhitespaceClassSeparates",
          QStringLiteral("a\tb\u00a0c\u2028d\u2029e\u0085f\vg\fh"),
          {},
          QStringLiteral("abcdefgh") },
        { "ZeroWidthSpaceIsNoSeparator", QStringLiteral("a\u200bb c d e"), {}, std::nullopt },
        { "SurrogatePairsStayWhole", QStringLiteral("😀 😀 🍣 😀\n𠮷"), {}, QStringLiteral("😀😀🍣😀𠮷") },
        { "ReplaceMode", fiveWords, kReplace, QStringLiteral("(AA)") },
        { "AnyNonZeroTypeReplaces", fiveWords, with(kReplace, PrefKeyCommentArtFilterType, 7), QStringLiteral("(AA)") },
        { "EmptyReplacementShowsEmptyText", fiveWords, with(kReplace, PrefKeyCommentArtReplaceMessage, QString()),
          QString() },
        { "ReplaceBelowThresholdLeavesAlone", QStringLiteral("a b"), kReplace, std::nullopt },
        { "NegativeThresholdFiltersNothing",
          QStringLiteral("a b c d e f g h i j"),
          { { PrefKeyCommentArtTHreshold, -1 } },
          std::nullopt },
        { "ZeroThresholdFiltersEveryComment",
          QStringLiteral("hello"),
          { { PrefKeyCommentArtTHreshold, 0 } },
          QStringLiteral("hello") },
        { "ZeroThresholdFiltersEmptyComment", QString(), { { PrefKeyCommentArtTHreshold, 0 } }, QString() },
        { "ThresholdOneFiltersEveryComment", QStringLiteral("x"), with(kReplace, PrefKeyCommentArtTHreshold, 1),
          QStringLiteral("(AA)") },
        { "EmptyCommentIsOnePiece", QString(), {}, std::nullopt },
    };
}

class SieveletFilter : public ::testing::TestWithParam<FilterCase> { };

TEST_P(SieveletFilter, ShowsExpectedText)
{
    const FilterCase &c = GetParam();
    testkit::TestServices services;
    LoadedPlugin plugin = testkit::loadBuiltPlugin(QStringLiteral("Sievelets"), services.services());
    ASSERT_TRUE(plugin.instance);
    // Stored after the plug-in has been loaded, so the cases also show that the filter reads its
    // settings when a comment arrives, not once at the start.
    for (auto it = c.settings.begin(); it != c.settings.end(); ++it)
        services.defaults->setObject(it.value(), it.key());
    // A new menu item starts with the filter off, so performing it once switches the filter on.
    // When menuOn is false no item is requested and the filter keeps its initial off state.
    if (c.menuOn) {
        ASSERT_TRUE(plugin.instance->pluginMenuItem()->perform());
    }

    CommentBuilder builder;
    builder.text(c.text);
    if (c.digest)
        builder.digest(*c.digest);
    if (c.attributed)
        builder.attributed(*c.attributed);
    auto comment = builder.build();
    plugin.instance->modifyComment(comment);

    EXPECT_EQ(comment->shownText(), c.shown);
    // The text alone cannot show whether the filter acted: with threshold 0, "hello" is shrunk to
    // the same "hello" and must still count as one change. A comment left alone must have none.
    EXPECT_EQ(comment->modifyCount(), c.shown ? 1 : 0);
}

// The generator runs when GoogleTest registers the tests from main, after static initialisation,
// so the PrefKey strings defined in another source file are already constructed when filterCases
// uses them.
INSTANTIATE_TEST_SUITE_P(Cases, SieveletFilter, ::testing::ValuesIn(filterCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// Follows the filter through two menu items. The filter's state belongs to the plug-in, not to the
// item, so requesting a new item has to reset it; otherwise the new item would show Off while
// comments were still being filtered.
TEST(SieveletMenu, EveryNewItemSwitchesTheFilterOff)
{
    testkit::TestServices services;
    LoadedPlugin plugin = testkit::loadBuiltPlugin(QStringLiteral("Sievelets"), services.services());
    ASSERT_TRUE(plugin.instance);
    const QString art = QStringLiteral("a b c d e");
    // Builds a new comment each time, so a text shown by an earlier call cannot be mistaken for
    // this one. The five pieces of "a b c d e" just reach the default threshold.
    auto filtered = [&] {
        auto comment = CommentBuilder().text(art).build();
        plugin.instance->modifyComment(comment);
        return comment->shownText().has_value();
    };

    auto first = plugin.instance->pluginMenuItem();
    EXPECT_EQ(first->action(), QStringLiteral("toggleFilterMenu"));
    EXPECT_TRUE(first->keyEquivalent().isEmpty());
    EXPECT_FALSE(first->submenu());
    EXPECT_EQ(first->state(), MenuItem::Off);
    EXPECT_FALSE(filtered());

    first->perform();
    EXPECT_EQ(first->state(), MenuItem::On);
    EXPECT_TRUE(filtered());

    // Requested while the filter is on, which is the case that matters: both the item's mark and
    // the filtering itself must be off afterwards.
    auto second = plugin.instance->pluginMenuItem();
    EXPECT_NE(first, second);
    EXPECT_EQ(second->state(), MenuItem::Off);
    EXPECT_FALSE(filtered());

    // Performing the same item twice switches the filter on and off again, so the action is a
    // toggle and not a plain switch-on.
    second->perform();
    EXPECT_TRUE(filtered());
    second->perform();
    EXPECT_EQ(second->state(), MenuItem::Off);
    EXPECT_FALSE(filtered());
}

TEST(SieveletMenu, TitleComesFromTheStringsTable)
{
    testkit::TestServices services;
    LoadedPlugin plugin = testkit::loadBuiltPlugin(QStringLiteral("Sievelets"), services.services());
    ASSERT_TRUE(plugin.instance);
    // Compared with the key and not with a fixed title, so the test holds in whichever language is
    // loaded. A title equal to the key would mean that no text was found.
    const QString title = plugin.instance->pluginMenuItem()->title();
    EXPECT_FALSE(title.isEmpty());
    EXPECT_NE(title, QStringLiteral("PluginFilterMenu"));
}

TEST(SieveletDescription, AnswersItsFixedValues)
{
    testkit::TestServices services;
    LoadedPlugin plugin = testkit::loadBuiltPlugin(QStringLiteral("Sievelets"), services.services());
    ASSERT_TRUE(plugin.instance);
    EXPECT_EQ(plugin.pluginName, QStringLiteral("Sievelets"));
    EXPECT_EQ(plugin.instance->pluginVersion(), 0.1);
    EXPECT_EQ(plugin.instance->nibName(), QStringLiteral("SieveletPreferencesView"));
    // Stops the test on a null pointer, because the next line dereferences it.
    ASSERT_TRUE(plugin.instance->pluginPreferenceClassName());
    EXPECT_EQ(plugin.instance->pluginPreferenceClassName()->name, QStringLiteral("SieveletPreferencesViewController"));

    const auto defaults = plugin.instance->defaultsDictionary(plugin.bundle);
    ASSERT_TRUE(defaults);
    // Every settings key needs an entry in the bundle's defaults. A new key belongs in this list
    // and in the similar one of the pane test.
    for (const QString &key :
         { PrefKeyEnableCommentArtFilter, PrefKeyCommentArtFilterType, PrefKeyCommentArtReplaceMessage,
           PrefKeyCommentArtTHreshold, PrefKeyEnablePostKeepAlive, PrefKeyKeepAliveInterval, PrefKeyEnablePostReset,
           PrefKeyResetInterval, PrefKeyResetVIPName, PrefKeyResetVIPColor, PrefKeyResetNotifyMessage })
        EXPECT_TRUE(defaults->contains(key)) << key.toStdString();
    // Other tests build on these numbers: the filter cases count pieces against 5, and the pane
    // test expects 3 and 30 in the interval fields.
    EXPECT_EQ(defaults->value(PrefKeyCommentArtTHreshold).toInt(), 5);
    EXPECT_EQ(defaults->value(PrefKeyKeepAliveInterval).toDouble(), 3.0);
    EXPECT_FALSE(defaults->value(PrefKeyEnablePostReset).toBool());
    EXPECT_EQ(defaults->value(PrefKeyResetInterval).toDouble(), 30.0);
}

} // namespace
} // namespace varnhold
