#pragma once
// Qt actions and menus for a plug-in's menu item tree; each QAction follows its item's
// title and state, and triggering it performs the item's action. Main thread only.

#include <QAction>
#include <QMenu>

#include <memory>

namespace varnhold {

class MenuItem;

// An action owned by `parent`, with a QMenu of its own when the item has a submenu.
QAction *makeQAction(const std::shared_ptr<MenuItem> &item, QObject *parent);

} // namespace varnhold
