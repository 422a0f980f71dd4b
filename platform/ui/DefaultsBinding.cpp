/*
 * Walks a widget tree once, at construction, and ties the widgets that name a key to the defaults.
 * For each, show() puts the stored value into the control, bind() connects the control's change
 * signal to a setter, and observe() registers a refresh for later changes of the key. The
 * control's type picks the signal and the value type, so show() and bind() must test the types in
 * matching order. Widgets or properties added after construction are not picked up.
 */
#include "DefaultsBinding.h"

#include <varnhold/foundation/ThreadRole.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/ui/ColorPopUpButton.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

namespace varnhold {
namespace {

// Direct children only, so buttons of a nested container do not shift the positions. The order of
// the children is what the stored integer refers to, so reordering them changes the meaning of
// saved values.
QList<QRadioButton *> radioButtonsOf(QWidget *container)
{
    return container->findChildren<QRadioButton *>(QString(), Qt::FindDirectChildrenOnly);
}

// The setting as a number: a stored value that is not one shows the registered default.
double numberFor(const UserDefaults &defaults, const QString &key)
{
    // The type is tested rather than convertibility, because QVariant would also turn a boolean or
    // a text such as "12" into a number. Infinities and NaN are refused as well.
    auto isNumber = [](const QVariant &v) {
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Float:
        case QMetaType::Double:
            return std::isfinite(v.toDouble());
        default:
            return false;
        }
    };
    QVariant value = defaults.objectForKey(key);
    if (!isNumber(value))
        value = defaults.registeredValueForKey(key);
    return isNumber(value) ? value.toDouble() : 0.0;
}

// Shows the current value of `key` in `widget`.
void show(QWidget *widget, const UserDefaults &defaults, const QString &key)
{
    // Setting a value emits the same signals that bind() stores from. Without the blocker, a
    // stored 500 shown as 100 in a spin box limited to 100 would be overwritten with 100.
    const QSignalBlocker blocker(widget);
    if (auto *check = qobject_cast<QCheckBox *>(widget)) {
        check->setChecked(defaults.boolForKey(key));
    } else if (auto *line = qobject_cast<QLineEdit *>(widget)) {
        line->setText(defaults.stringForKey(key).value_or(QString()));
    } else if (auto *text = qobject_cast<QPlainTextEdit *>(widget)) {
        text->setPlainText(defaults.stringForKey(key).value_or(QString()));
    } else if (auto *dspin = qobject_cast<QDoubleSpinBox *>(widget)) {
        dspin->setValue(numberFor(defaults, key));
    } else if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
        // Clamped while still a double, as converting one outside the range of int is undefined. A
        // fraction is cut off: 2.7 shows as 2.
        spin->setValue(int(std::clamp(numberFor(defaults, key), double(spin->minimum()), double(spin->maximum()))));
    } else if (auto *color = qobject_cast<ColorPopUpButton *>(widget)) {
        color->setColorWord(defaults.stringForKey(key).value_or(QString()));
    } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        const int index = combo->findText(defaults.stringForKey(key).value_or(QString()));
        // A title not in the list gives index -1, which leaves the box without a selection.
        combo->setCurrentIndex(index);
    } else {
        const QList<QRadioButton *> radios = radioButtonsOf(widget);
        const qint64 selected = defaults.integerForKey(key);
        for (int i = 0; i < radios.size(); ++i) {
            // The blocker on the container does not cover its children, so each button needs its
            // own.
            const QSignalBlocker radioBlocker(radios[i]);
            radios[i]->setChecked(i == selected);
        }
    }
}

} // namespace

DefaultsBinding::DefaultsBinding(QWidget *root, std::shared_ptr<UserDefaults> defaults)
    : m_defaults(std::move(defaults))
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    // Nothing is registered in this case, so the destructor's loop is empty and does not touch a
    // null `m_defaults`.
    if (!root || !m_defaults)
        return;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    // findChildren() covers all levels below the root but not the root itself.
    widgets.prepend(root);
    for (QWidget *widget : widgets) {
        const QString key = widget->property("defaultsKey").toString();
        if (!key.isEmpty())
            bind(widget, key);
        // Independent of "defaultsKey": one widget may carry both properties, with different keys.
        const QString switchKey = widget->property("enabledByKey").toString();
        if (!switchKey.isEmpty())
            bindEnabled(widget, switchKey);
    }
}

DefaultsBinding::~DefaultsBinding()
{
    // Each observer's closure holds a reference to the defaults it is registered with; removing it
    // also ends that cycle.
    for (int id : m_observers)
        m_defaults->removeObserver(id);
}

void DefaultsBinding::bind(QWidget *widget, const QString &key)
{
    show(widget, *m_defaults, key);
    // The lambdas below share ownership of the defaults and are tied to the control, not to this
    // object. After the binding is destroyed, the control still stores its changes but no longer
    // follows the key.
    std::shared_ptr<UserDefaults> defaults = m_defaults;

    if (auto *check = qobject_cast<QCheckBox *>(widget)) {
        QObject::connect(check, &QCheckBox::toggled, check, [defaults, key](bool on) { defaults->setBool(on, key); });
    } else if (auto *line = qobject_cast<QLineEdit *>(widget)) {
        // `textEdited` is not emitted by setText(), whereas `textChanged` and `valueChanged` below
        // also report changes made in code, so there the blocker in show() is what keeps a refresh
        // from storing.
        QObject::connect(line, &QLineEdit::textEdited, line,
                         [defaults, key](const QString &text) { defaults->setString(text, key); });
    } else if (auto *text = qobject_cast<QPlainTextEdit *>(widget)) {
        QObject::connect(text, &QPlainTextEdit::textChanged, text,
                         [defaults, key, text] { defaults->setString(text->toPlainText(), key); });
    } else if (auto *dspin = qobject_cast<QDoubleSpinBox *>(widget)) {
        QObject::connect(dspin, &QDoubleSpinBox::valueChanged, dspin,
                         [defaults, key](double value) { defaults->setDouble(value, key); });
    } else if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
        QObject::connect(spin, &QSpinBox::valueChanged, spin,
                         [defaults, key](int value) { defaults->setInteger(value, key); });
    } else if (auto *color = qobject_cast<ColorPopUpButton *>(widget)) {
        QObject::connect(color, &ColorPopUpButton::colorWordActivated, color,
                         [defaults, key](const QString &word) { defaults->setString(word, key); });
    } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        // Only the user's choice stores: filling the list in code must not.
        QObject::connect(combo, &QComboBox::textActivated, combo,
                         [defaults, key](const QString &title) { defaults->setString(title, key); });
    } else {
        const QList<QRadioButton *> radios = radioButtonsOf(widget);
        for (int i = 0; i < radios.size(); ++i) {
            QObject::connect(radios[i], &QRadioButton::toggled, radios[i], [defaults, key, i](bool on) {
                // Checking one button unchecks another, which emits toggled(false); only the newly
                // checked one may store its position.
                if (on)
                    defaults->setInteger(i, key);
            });
        }
    }

    // The same show() serves later changes, so the control's type is worked out again on each
    // refresh.
    observe(widget, key, [defaults, key](QWidget *target) { show(target, *defaults, key); });
}

void DefaultsBinding::bindEnabled(QWidget *widget, const QString &key)
{
    std::shared_ptr<UserDefaults> defaults = m_defaults;
    auto refresh = [defaults, key](QWidget *target) { target->setEnabled(defaults->boolForKey(key)); };
    refresh(widget);
    observe(widget, key, refresh);
}

void DefaultsBinding::observe(QWidget *widget, const QString &key, std::function<void(QWidget *)> refresh)
{
    QPointer<QWidget> guarded(widget);
    // The returned id is kept for the destructor, the only place where observers are removed; a
    // widget that goes earlier leaves its observer registered but without effect.
    m_observers.push_back(m_defaults->addObserver(key, [guarded, refresh](const QString &, const QVariant &) {
        QWidget *target = guarded.data();
        if (!target)
            return;
        // Runs at once when already on the widget's thread and is queued there otherwise. The
        // refresh reads the defaults when it runs, so it shows the value current by then rather
        // than the one that triggered it.
        QMetaObject::invokeMethod(target, [guarded, refresh] {
            if (guarded)
                refresh(guarded.data());
        });
    }));
}

} // namespace varnhold
