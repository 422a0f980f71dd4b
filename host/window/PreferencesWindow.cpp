/*
 * Pairs a list with a stack of pages, where a list row and a stack index mean the same page: panes
 * first, added pages after them. Selecting a row leads to showPage(), which swaps a pane's empty
 * placeholder for its view the first time. The panes are held as plain pointers and used on later
 * selections, so they must live as long as the window is in use.
 */
#include "PreferencesWindow.h"

#include "platform/ui/QtMenus.h"
#include "platform/ui/RowIcon.h"
#include <varnhold/ui/MenuItem.h>
#include <varnhold/ui/ViewController.h>

#include <QHBoxLayout>
#include <QMenuBar>
#include <QScrollArea>

namespace varnhold {

PreferencesWindow::PreferencesWindow(std::vector<PreferencePane *> panes,
                                     const std::vector<std::shared_ptr<MenuItem>> &menuItems, QWidget *parent)
    : QWidget(parent)
    , m_panes(std::move(panes))
    , m_list(new QListWidget(this))
    , m_pages(new QStackedWidget(this))
{
    setWindowTitle(tr("Varnhold Preferences"));
    const int iconSize = 32;
    m_list->setIconSize(QSize(iconSize, iconSize));
    m_list->setFixedWidth(180);
    for (PreferencePane *pane : m_panes) {
        const QImage icon = pane->preferenceIcon();
        auto *item = new QListWidgetItem(pane->preferenceTitle(), m_list);
        item->setIcon(rowIcon(icon, iconSize));
        item->setData(Qt::UserRole, pane->preferenceIdentifier());
        // A placeholder until the page is shown.
        m_pages->addWidget(new QWidget(m_pages));
    }
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(m_pages, 1);
    if (!menuItems.empty()) {
        auto *bar = new QMenuBar(this);
        for (const auto &item : menuItems)
            bar->addAction(makeQAction(item, bar));
        layout->setMenuBar(bar);
    }
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) { showPage(row); });
    // Comes after connect(), so the selection reaches showPage() and loads the first pane.
    if (!m_panes.empty())
        m_list->setCurrentRow(0);
}

void PreferencesWindow::addPage(const QString &identifier, const QString &title, QWidget *page)
{
    auto *item = new QListWidgetItem(title, m_list);
    item->setData(Qt::UserRole, identifier);
    m_pageIdentifiers.append(identifier);
    m_pages->addWidget(page);
    if (m_list->currentRow() < 0)
        m_list->setCurrentRow(0);
}

void PreferencesWindow::showPage(int row)
{
    // Added pages need no loading: with three panes and one added page, row 3 is shown as it
    // stands.
    if (row >= int(m_panes.size()) && row < m_pages->count()) {
        m_pages->setCurrentIndex(row);
        return;
    }
    if (row < 0 || row >= int(m_panes.size()))
        return;
    QWidget *current = m_pages->widget(row);
    // A placeholder lacks this property and reads as false, so view() is asked for once per pane.
    if (!current->property("loaded").toBool()) {
        auto *scroll = new QScrollArea(m_pages);
        scroll->setWidgetResizable(true);
        scroll->setProperty("loaded", true);
        QWidget *view = m_panes[size_t(row)]->view();
        scroll->setWidget(view);
        // Inserting before removing keeps the later indices: for row 1 of 3 the scroll area takes
        // 1 and the last page moves to 3, then back to 2. removeWidget() does not delete, hence
        // deleteLater().
        m_pages->insertWidget(row, scroll);
        m_pages->removeWidget(current);
        current->deleteLater();
        current = scroll;
    }
    m_pages->setCurrentWidget(current);
}

bool PreferencesWindow::selectPane(const QString &identifier)
{
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->item(row)->data(Qt::UserRole).toString() == identifier) {
            m_list->setCurrentRow(row);
            // setCurrentRow() emits nothing when the row is already current, so the page is
            // requested directly as well.
            showPage(row);
            return true;
        }
    }
    return false;
}

QStringList PreferencesWindow::identifiers() const
{
    QStringList result;
    for (PreferencePane *pane : m_panes)
        result.append(pane->preferenceIdentifier());
    return result + m_pageIdentifiers;
}

} // namespace varnhold
