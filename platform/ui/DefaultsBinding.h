#pragma once
// Ties controls to user-defaults keys: every widget below a root that carries the dynamic
// property "defaultsKey" shows the stored value when bound and stores a change at once.
//
//   QCheckBox                          bool
//   container of QRadioButtons         integer: position of the checked button
//   QLineEdit, QPlainTextEdit          string
//   QSpinBox                           integer
//   QDoubleSpinBox                     real
//   ColorPopUpButton                   string: the colour word
//   QComboBox                          string: the selected item's title
//
// A number control shows the registered default while the stored value is not a number (a
// word, a date, a boolean), and the nearest value of its range while the number is outside
// it; only the user's edit stores.
//
// A widget with the dynamic property "enabledByKey" is enabled while that setting is on
// (boolForKey): controls that only matter while a switch is on name the switch's key.
//
// A change of the key from elsewhere updates the control. Main thread only; observers
// of the defaults may fire on any thread and are forwarded to the control's thread.

#include <QPointer>
#include <QWidget>

#include <functional>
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
    void bindEnabled(QWidget *widget, const QString &key);
    // Calls `refresh` on the widget's thread after every change of `key`, while it lives.
    void observe(QWidget *widget, const QString &key, std::function<void(QWidget *)> refresh);

    std::shared_ptr<UserDefaults> m_defaults;
    std::vector<int> m_observers;
};

} // namespace varnhold
