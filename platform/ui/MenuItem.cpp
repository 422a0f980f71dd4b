/*
 * Keeps a tree of menu items that can be searched, triggered and watched for changes. The
 * factories hand items out in a std::shared_ptr, which perform() and findItemWithAction() need for
 * shared_from_this(). The setters store a value and then call changed(), which runs the registered
 * observers; m_mutex guards the title and the observer list.
 */
#include <varnhold/ui/MenuItem.h>

namespace varnhold {

std::shared_ptr<MenuItem> MenuItem::create(const QString &title, const QString &action, Handler handler,
                                           const QString &keyEquivalent)
{
    return std::shared_ptr<MenuItem>(new MenuItem(title, action, std::move(handler), keyEquivalent, false));
}

std::shared_ptr<MenuItem> MenuItem::separatorItem()
{
    return std::shared_ptr<MenuItem>(new MenuItem({}, {}, {}, {}, true));
}

MenuItem::MenuItem(QString title, QString action, Handler handler, QString keyEquivalent, bool separator)
    : m_title(std::move(title))
    , m_action(std::move(action))
    , m_handler(std::move(handler))
    , m_keyEquivalent(std::move(keyEquivalent))
    , m_separator(separator)
{
}

QString MenuItem::title() const
{
    std::lock_guard lock(m_mutex);
    return m_title;
}

void MenuItem::setTitle(const QString &title)
{
    {
        std::lock_guard lock(m_mutex);
        m_title = title;
    }
    // Comes after the lock is released, because changed() locks m_mutex itself.
    changed();
}

void MenuItem::setState(State state)
{
    m_state = state;
    changed();
}

bool MenuItem::perform()
{
    if (!m_handler)
        return false;
    // Keeps the item alive while the handler runs, even if the handler drops the last outside
    // reference.
    auto self = shared_from_this();
    m_handler(*this);
    return true;
}

std::shared_ptr<MenuItem> MenuItem::findItemWithAction(const QString &action)
{
    // The item is tested before its submenu, so the first match in menu order wins. An empty name
    // matches nothing.
    if (!m_action.isEmpty() && m_action == action)
        return shared_from_this();
    if (m_submenu) {
        for (const auto &item : m_submenu->items()) {
            if (auto found = item->findItemWithAction(action))
                return found;
        }
    }
    return nullptr;
}

QStringList MenuItem::actionNames() const
{
    QStringList names;
    if (!m_action.isEmpty())
        names.append(m_action);
    if (m_submenu) {
        for (const auto &item : m_submenu->items())
            names.append(item->actionNames());
    }
    return names;
}

int MenuItem::addChangeObserver(std::function<void()> observer)
{
    std::lock_guard lock(m_mutex);
    const int id = m_nextObserver++;
    m_observers.emplace_back(id, std::move(observer));
    return id;
}

void MenuItem::removeChangeObserver(int id)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_observers, [id](const auto &entry) { return entry.first == id; });
}

void MenuItem::changed()
{
    // Observers run from a copy after unlocking, so one may call title() or remove itself without
    // blocking on m_mutex. One removed meanwhile can still get this call.
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &entry : m_observers)
            observers.push_back(entry.second);
    }
    for (const auto &observer : observers)
        observer();
}

} // namespace varnhold
