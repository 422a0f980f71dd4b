/*
 * Builds a small item tree, turns it into Qt actions and follows changes both ways: a triggered
 * action runs the item's handler, and a state or title set on the item shows on the action once
 * the event loop has run.
 */
#include "Application.h"
#include "platform/ui/QtMenus.h"
#include <varnhold/ui/MenuItem.h>

#include <QApplication>

#include <gtest/gtest.h>

using namespace varnhold;

using testkit::ensureApplication;

TEST(Menus, QtActionsFollowTheItemTreeAndReachTheHandlers)
{
    ensureApplication();
    int toggles = 0;
    auto top = MenuItem::create(QStringLiteral("Top"));
    auto submenu = Menu::create(QStringLiteral("Top"));
    // The handler flips the state itself, so the action's check mark after the trigger shows what
    // the handler set.
    auto toggle = MenuItem::create(QStringLiteral("Toggle"), QStringLiteral("toggleThing"), [&](MenuItem &sender) {
        ++toggles;
        sender.setState(sender.state() == MenuItem::On ? MenuItem::Off : MenuItem::On);
    });
    submenu->addItem(toggle);
    submenu->addItem(MenuItem::separatorItem());
    submenu->addItem(MenuItem::create(QStringLiteral("Window"), QStringLiteral("showWindow"), [](MenuItem &) {}));
    top->setSubmenu(submenu);

    EXPECT_EQ(top->findItemWithAction(QStringLiteral("toggleThing")), toggle);
    EXPECT_EQ(top->findItemWithAction(QStringLiteral("missing")), nullptr);
    EXPECT_EQ(top->actionNames(), QStringList({ QStringLiteral("toggleThing"), QStringLiteral("showWindow") }));
    // An item that only carries a submenu has no handler to run, so performing it reports false.
    EXPECT_FALSE(top->perform());

    QObject owner;
    QAction *action = makeQAction(top, &owner);
    ASSERT_TRUE(action->menu());
    const QList<QAction *> children = action->menu()->actions();
    ASSERT_EQ(children.size(), 3);
    EXPECT_EQ(children[0]->text(), QStringLiteral("Toggle"));
    EXPECT_TRUE(children[1]->isSeparator());
    EXPECT_FALSE(children[0]->isChecked());

    // The handler has run by the time trigger returns, so the count is read without the event
    // loop.
    children[0]->trigger();
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(toggle->state(), MenuItem::On);
    EXPECT_TRUE(children[0]->isChecked());
    // A change made by the plug-in reaches the Qt side.
    toggle->setState(MenuItem::Off);
    toggle->setTitle(QStringLiteral("Renamed"));
    QApplication::processEvents();
    EXPECT_FALSE(children[0]->isChecked());
    EXPECT_EQ(children[0]->text(), QStringLiteral("Renamed"));
}
