/*
 * Checks the built Speech bundle from the host's side: how it names itself, which defaults it
 * offers, how its menu behaves and whether its texts and resources can be found. The fixture loads
 * the bundle through loadBuiltPlugin before each test, so the defaults are already registered and
 * the menu item already built when a test body starts.
 */
#include "BuiltPlugins.h"
#include "TestServices.h"

#include <varnhold/foundation/Bundle.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/ui/MenuItem.h>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::testkit;

namespace {

// GoogleTest makes a new fixture object for each test, so services and the loaded plug-in are not
// carried from one test to the next.
class SpeechPluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loaded = loadBuiltPlugin("Speech", services.services());
        // loadBuiltPlugin returns an empty plug-in when the bundle is refused; a fatal failure in
        // SetUp keeps the test body from running and dereferencing it.
        ASSERT_TRUE(loaded.instance);
    }
    // Declared before `loaded` so that it is destroyed after it: the plug-in goes away while the
    // services it was given still exist.
    TestServices services;
    LoadedPlugin loaded;
};

} // namespace

TEST_F(SpeechPluginTest, DescribesItself)
{
    EXPECT_EQ(loaded.pluginName, "Speech");
    EXPECT_EQ(loaded.instance->humanReadablePluginName(), "Speech Plugin");
    // This is the float 0.1 widened to double. EXPECT_EQ compares exactly, so writing 0.1 here
    // would fail.
    EXPECT_EQ(loaded.instance->pluginVersion(), 0.10000000149011612);
    ASSERT_NE(loaded.instance->pluginPreferenceClassName(), nullptr);
    EXPECT_EQ(loaded.instance->nibName(), QStringLiteral("SpeechPreferenceView"));
}

TEST_F(SpeechPluginTest, DefaultsHoldEverySettingWithItsType)
{
    const auto defaults = loaded.instance->defaultsDictionary(loaded.bundle);
    ASSERT_TRUE(defaults.has_value());
    // 15 booleans, 12 strings, 3 reals and SpeechAppleVoiceSpeed make 31, so a default added
    // without extending the lists below is noticed.
    EXPECT_EQ(defaults->size(), 31);
    const QStringList booleans = { "EnableSpeechListener",
                                   "EnableSpeechOwner",
                                   "SkipBeginFromSlash",
                                   "SkipAnonymousComment",
                                   "SkipCruiseComment",
                                   "EnableLearning",
                                   "EnableLearningAnonymousComment",
                                   "EnableLearningCruiseComment",
                                   "AddOwnerName",
                                   "AddLinkTitle",
                                   "AddVideoTitle",
                                   "EnableListenersVoice",
                                   "EnableOwnersVoice",
                                   "EnableVIPVoice",
                                   "EnableOfficialVoice" };
    // Keys are looked up exactly as spelled, OwenrOutputDevice and OfficalMethod included. An
    // absent key gives an invalid QVariant, whose type matches none of those expected.
    const QStringList strings
        = { "ListenerOutputDevice", "OwenrOutputDevice", "CommentTemplate", "NameTemplate", "ListenerMethod",
            "ListenersVoice",       "OwnerMethod",       "OwnerVoice",      "VIPMethod",    "VIPVoice",
            "OfficalMethod",        "OfficialVoice" };
    const QStringList reals = { "OutputVolume", "AquesTalkVoiceSpeed", "AquesTalkVoiceVolume" };
    for (const QString &key : booleans)
        EXPECT_EQ(defaults->value("Speech" + key).typeId(), QMetaType::Bool) << key.toStdString();
    for (const QString &key : strings)
        EXPECT_EQ(defaults->value("Speech" + key).typeId(), QMetaType::QString) << key.toStdString();
    for (const QString &key : reals)
        EXPECT_EQ(defaults->value("Speech" + key).typeId(), QMetaType::Double) << key.toStdString();
    // Looser than the checks above: it asks whether the stored type can become an integer, not
    // which type it is.
    EXPECT_TRUE(defaults->value("SpeechAppleVoiceSpeed").canConvert<qlonglong>());
    for (const char *method : { "SpeechListenerMethod", "SpeechOwnerMethod", "SpeechVIPMethod", "SpeechOfficalMethod" })
        EXPECT_TRUE(QStringList({ "Apple", "AquesTalk" }).contains(defaults->value(method).toString())) << method;
    EXPECT_TRUE(defaults->value("SpeechCommentTemplate").toString().contains("#comment#"));
}

TEST_F(SpeechPluginTest, MenuIsBuiltOnceAndToggleSwitchesBothItems)
{
    auto item = loaded.instance->pluginMenuItem();
    ASSERT_TRUE(item);
    // loadBuiltPlugin has built the item already, so every call here must hand back that same
    // object.
    EXPECT_EQ(loaded.instance->pluginMenuItem(), item);
    EXPECT_TRUE(item->action().isEmpty());
    ASSERT_TRUE(item->submenu());
    // The toggle, a separator and the dictionary manager.
    const auto &items = item->submenu()->items();
    // Fatal, because the checks that follow index all three entries.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[1]->isSeparatorItem());
    EXPECT_EQ(items[2]->action(), "dictionaryManager");
    EXPECT_EQ(items[0]->action(), "toggleSpeechMenu");
    EXPECT_EQ(items[0]->title(), item->title());
    EXPECT_EQ(item->submenu()->title(), item->title());
    EXPECT_TRUE(items[0]->keyEquivalent().isEmpty());

    // Performing the action twice goes from On to Off and back to On, which covers both
    // directions; the parent item's state must follow the toggle's each time.
    auto toggle = items[0];
    EXPECT_EQ(item->state(), MenuItem::On);
    EXPECT_EQ(toggle->state(), MenuItem::On);
    ASSERT_TRUE(toggle->perform());
    EXPECT_EQ(item->state(), MenuItem::Off);
    EXPECT_EQ(toggle->state(), MenuItem::Off);
    ASSERT_TRUE(toggle->perform());
    EXPECT_EQ(item->state(), MenuItem::On);
    EXPECT_EQ(toggle->state(), MenuItem::On);
}

TEST_F(SpeechPluginTest, TitlesComeFromTheSpeechTable)
{
    const QString title = loaded.bundle->localizedString("SpeechMenuTitle", QString(), "Speech");
    // Comparing with the key itself catches a lookup that found no translation and returned the
    // key.
    EXPECT_NE(title, "SpeechMenuTitle");
    EXPECT_EQ(loaded.instance->pluginMenuItem()->title(), title);
    EXPECT_NE(loaded.bundle->localizedString("PreferenceTitle", QString(), "Speech"), "PreferenceTitle");
    EXPECT_TRUE(loaded.bundle->pathForResource("zuradiro", "png").has_value());
}
