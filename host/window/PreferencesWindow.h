#pragma once
// The preferences window: one page per plug-in pane, chosen in a list that shows each
// pane's icon and title; the pane's view loads when its page is first shown. Its menu bar
// carries the plug-ins' menu items.

#include <QListWidget>
#include <QStackedWidget>
#include <QWidget>

#include <memory>
#include <vector>

namespace varnhold {

class MenuItem;
class PreferencePane;

class PreferencesWindow : public QWidget {
public:
    PreferencesWindow(std::vector<PreferencePane *> panes, const std::vector<std::shared_ptr<MenuItem>> &menuItems,
                      QWidget *parent = nullptr);
    // A page of the viewer's own after the plug-ins' panes (the window takes `page`).
    void addPage(const QString &identifier, const QString &title, QWidget *page);
    // False when no pane has `identifier`.
    bool selectPane(const QString &identifier);
    QStringList identifiers() const;

private:
    void showPage(int row);

    std::vector<PreferencePane *> m_panes;
    QStringList m_pageIdentifiers;
    QListWidget *m_list;
    QStackedWidget *m_pages;
};

} // namespace varnhold
