#pragma once
// A menu item as the plug-ins build it: title, optional action, check state, submenu,
// separator. The viewer turns the tree into Qt actions and menus (QtMenus.h).
//
// Ownership: plug-ins create items as std::shared_ptr and hand the top-level item to the
// viewer, which keeps it for the run; an item owns its submenu and its submenu's items.
// Threads: built at start-up and acted on from the main thread; state() may be read from
// any thread.

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace varnhold {

class Menu;

class MenuItem : public std::enable_shared_from_this<MenuItem> {
public:
    enum State { Off = 0, On = 1 };
    // The handler receives the item that sent the action.
    using Handler = std::function<void(MenuItem &sender)>;

    static std::shared_ptr<MenuItem> create(const QString &title, const QString &action = {}, Handler handler = {},
                                            const QString &keyEquivalent = {});
    static std::shared_ptr<MenuItem> separatorItem();

    QString title() const;
    void setTitle(const QString &title);
    // The action's name: the selector without its colon ("toggleFilterMenu"); empty: none.
    QString action() const { return m_action; }
    QString keyEquivalent() const { return m_keyEquivalent; }
    bool isSeparatorItem() const { return m_separator; }
    State state() const { return m_state.load(); }
    void setState(State state);

    const std::shared_ptr<Menu> &submenu() const { return m_submenu; }
    void setSubmenu(std::shared_ptr<Menu> submenu) { m_submenu = std::move(submenu); }

    // Performs the action as the viewer does when the item is chosen; false without one.
    bool perform();
    // Depth-first search of this item and its submenu for the item with `action`.
    std::shared_ptr<MenuItem> findItemWithAction(const QString &action);
    // The action names of this item and its submenu, depth-first in menu order: the names
    // findItemWithAction() finds (and a script's `menu` line takes).
    QStringList actionNames() const;

    // Called after every change of state or title (the Qt side keeps its action in step).
    int addChangeObserver(std::function<void()> observer);
    void removeChangeObserver(int id);

private:
    MenuItem(QString title, QString action, Handler handler, QString keyEquivalent, bool separator);
    void changed();

    mutable std::mutex m_mutex;
    QString m_title;
    const QString m_action;
    const Handler m_handler;
    const QString m_keyEquivalent;
    const bool m_separator;
    std::atomic<State> m_state { Off };
    std::shared_ptr<Menu> m_submenu;
    int m_nextObserver = 1;
    std::vector<std::pair<int, std::function<void()>>> m_observers;
};

class Menu {
public:
    explicit Menu(QString title)
        : m_title(std::move(title))
    {
    }
    static std::shared_ptr<Menu> create(const QString &title) { return std::make_shared<Menu>(title); }
    QString title() const { return m_title; }
    void addItem(std::shared_ptr<MenuItem> item) { m_items.push_back(std::move(item)); }
    const std::vector<std::shared_ptr<MenuItem>> &items() const { return m_items; }

private:
    QString m_title;
    std::vector<std::shared_ptr<MenuItem>> m_items;
};

} // namespace varnhold
