/*
 * Mirrors a tree of menu items as QActions, recursing into submenus. A trigger reaches the item
 * through perform(), and item changes come back through an observer; both directions hold weak
 * references, so neither side keeps the other alive.
 */
#include "QtMenus.h"

#include <varnhold/ui/MenuItem.h>

#include <QPointer>

namespace varnhold {

QAction *makeQAction(const std::shared_ptr<MenuItem> &item, QObject *parent)
{
    auto *action = new QAction(item->title(), parent);
    if (item->isSeparatorItem()) {
        action->setSeparator(true);
        return action;
    }
    action->setCheckable(!item->action().isEmpty() && !item->submenu());
    action->setChecked(item->state() == MenuItem::On);
    if (const auto &submenu = item->submenu()) {
        auto *menu = new QMenu(submenu->title());
        // QAction::setMenu() takes no ownership, so the menu's life is tied to its action here.
        QObject::connect(action, &QObject::destroyed, menu, &QObject::deleteLater);
        for (const auto &child : submenu->items())
            menu->addAction(makeQAction(child, menu));
        action->setMenu(menu);
    }
    std::weak_ptr<MenuItem> weak = item;
    QObject::connect(action, &QAction::triggered, action, [weak, action] {
        if (auto strong = weak.lock()) {
            strong->perform();
            // Qt has already toggled a checkable action by now; this restores the item's own
            // state.
            action->setChecked(strong->state() == MenuItem::On);
        }
    });
    QPointer<QAction> guarded(action);
    const int id = item->addChangeObserver([guarded, weak] {
        // Runs in the action's thread. A queued call can arrive after either side is gone, hence
        // the check inside.
        QMetaObject::invokeMethod(guarded.data(), [guarded, weak] {
            auto strong = weak.lock();
            if (guarded && strong) {
                guarded->setText(strong->title());
                guarded->setChecked(strong->state() == MenuItem::On);
            }
        });
    });
    QObject::connect(action, &QObject::destroyed, [weak, id] {
        if (auto strong = weak.lock())
            strong->removeChangeObserver(id);
    });
    return action;
}

} // namespace varnhold
