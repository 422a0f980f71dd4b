// The bundle as the viewer loads it: defaults, the menu and its switch.

#include "ReservationSettings.h"

#include "Application.h"
#include "BuiltPlugins.h"
#include "ScopedEnvironment.h"
#include "TemporaryProfile.h"
#include "TestServices.h"

#include <varnhold/VarnholdPluginProtocol.h>
#include <varnhold/ui/MenuItem.h>

#include <gtest/gtest.h>

namespace varnhold {
namespace {

using namespace varnhold::testkit;

// The bundle is loaded twice against one TestServices, so the second load can learn the state of
// the switch only from the defaults they share.
TEST(ReservationPlugin, MenuSwitchesContinuousStreamingAndKeepsIt)
{
    ensureApplication();
    // Set before the load, because the title checked below is the Japanese one.
    ScopedEnvironment language("LC_ALL", QByteArray("ja_JP.UTF-8"));
    TemporaryProfile profile;
    TestServices test;
    LoadedPlugin plugin = loadBuiltPlugin(QStringLiteral("Reservation"), test.services());
    ASSERT_TRUE(plugin.instance);
    EXPECT_EQ(plugin.pluginName, QStringLiteral("Reservation"));
    // Nothing has been stored by the test yet, so this false is the value the plugin itself
    // supplies on loading.
    EXPECT_EQ(test.defaults->objectForKey(PrefKeyContinuasStreaming), QVariant(false));

    const std::shared_ptr<MenuItem> item = plugin.instance->pluginMenuItem();
    EXPECT_EQ(item->title(), QStringLiteral("予約枠"));
    EXPECT_EQ(item->actionNames(),
              QStringList({ "toggleContinuasMenu", "showReservationWindow", "startStreamingPressed" }));
    EXPECT_EQ(item->state(), MenuItem::Off);
    const std::shared_ptr<MenuItem> toggle = item->findItemWithAction(QStringLiteral("toggleContinuasMenu"));
    // One perform does two things: it flips the entry, which the parent menu item's state follows,
    // and it writes the new value to the defaults. A second perform must undo both.
    ASSERT_TRUE(toggle->perform());
    EXPECT_EQ(toggle->state(), MenuItem::On);
    EXPECT_EQ(item->state(), MenuItem::On);
    EXPECT_EQ(test.defaults->objectForKey(PrefKeyContinuasStreaming), QVariant(true));
    ASSERT_TRUE(toggle->perform());
    EXPECT_EQ(test.defaults->objectForKey(PrefKeyContinuasStreaming), QVariant(false));

    // The switch as stored is what a new menu shows.
    test.defaults->setBool(true, PrefKeyContinuasStreaming);
    // The value was put into the defaults directly, without the menu, so an On here proves that
    // the state is read when the plugin loads.
    LoadedPlugin again = loadBuiltPlugin(QStringLiteral("Reservation"), test.services());
    EXPECT_EQ(again.instance->pluginMenuItem()->state(), MenuItem::On);
}

} // namespace
} // namespace varnhold
