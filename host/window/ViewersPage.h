#pragma once
// The viewer's own page of the preferences window: the muted viewers (unmute one), and
// whether handle names given with "@name" in comments are remembered.
//
// Main thread only; the page refills when the store's muted list changes.

#include <QWidget>

#include <memory>

class QCheckBox;
class QListWidget;
class QPushButton;

namespace varnhold {

class UserDefaults;
class ViewerStore;

class ViewersPage : public QWidget {
    Q_OBJECT
public:
    ViewersPage(std::shared_ptr<ViewerStore> store, std::shared_ptr<UserDefaults> defaults, QWidget *parent = nullptr);
    ~ViewersPage() override;
    // Fills the muted list from the store.
    void reload();

private:
    std::shared_ptr<ViewerStore> m_store;
    std::shared_ptr<UserDefaults> m_defaults;
    QListWidget *m_muted;
    QPushButton *m_unmute;
    QCheckBox *m_learnHandles;
};

} // namespace varnhold
