#pragma once
// Ties controls to user-defaults keys: every widget below a root that carries the dynamic
// property "defaultsKey" shows the stored value when bound and stores a change at once.
//
//   QCheckBox                          bool
//   container of QRadioButtons         integer: position of the checked button
//   QLineEdit, QPlainTextEdit          string
//   QSpinBox                           integer
//   QDoubleSpinBox                     real
//   QComboBox                          string: the selected item's title
//
// A change of the key from elsewhere updates the control. Main thread only; observers
// of the defaults may fire on any thread and are forwarded to the control's thread.

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

namespace varnhold {

class UserDefaults;

class DefaultsBinding {
public:
    DefaultsBinding(QWidget *root, std::shared_ptr<UserDefaults> defaults);
    ~DefaultsBinding();

private:
    void bind(QWidget *widget, const QString &key);
    std::shared_ptr<UserDefaults> m_defaults;
    std::vector<int> m_observers;
};

} // namespace varnhold
