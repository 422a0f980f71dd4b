#include "DefaultsBinding.h"

#include "platform/foundation/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

namespace varnhold {
namespace {

QList<QRadioButton *> radioButtonsOf(QWidget *container)
{
    return container->findChildren<QRadioButton *>(QString(), Qt::FindDirectChildrenOnly);
}

// Shows the current value of `key` in `widget`.
void show(QWidget *widget, const UserDefaults &defaults, const QString &key)
{
    const QSignalBlocker blocker(widget);
    if (auto *check = qobject_cast<QCheckBox *>(widget)) {
        check->setChecked(defaults.boolForKey(key));
    } else if (auto *line = qobject_cast<QLineEdit *>(widget)) {
        line->setText(defaults.stringForKey(key).value_or(QString()));
    } else if (auto *text = qobject_cast<QPlainTextEdit *>(widget)) {
        text->setPlainText(defaults.stringForKey(key).value_or(QString()));
    } else if (auto *dspin = qobject_cast<QDoubleSpinBox *>(widget)) {
        dspin->setValue(defaults.doubleForKey(key));
    } else if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
        spin->setValue(int(defaults.integerForKey(key)));
    } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        const int index = combo->findText(defaults.stringForKey(key).value_or(QString()));
        combo->setCurrentIndex(index);
    } else {
        const QList<QRadioButton *> radios = radioButtonsOf(widget);
        const qint64 selected = defaults.integerForKey(key);
        for (int i = 0; i < radios.size(); ++i) {
            const QSignalBlocker radioBlocker(radios[i]);
            radios[i]->setChecked(i == selected);
        }
    }
}

} // namespace

DefaultsBinding::DefaultsBinding(QWidget *root, std::shared_ptr<UserDefaults> defaults)
    : m_defaults(std::move(defaults))
{
    if (!root || !m_defaults)
        return;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *widget : widgets) {
        const QVariant key = widget->property("defaultsKey");
        if (key.isValid() && !key.toString().isEmpty())
            bind(widget, key.toString());
    }
}

DefaultsBinding::~DefaultsBinding()
{
    for (int id : m_observers)
        m_defaults->removeObserver(id);
}

void DefaultsBinding::bind(QWidget *widget, const QString &key)
{
    show(widget, *m_defaults, key);
    std::shared_ptr<UserDefaults> defaults = m_defaults;

    if (auto *check = qobject_cast<QCheckBox *>(widget)) {
        QObject::connect(check, &QCheckBox::toggled, check, [defaults, key](bool on) { defaults->setBool(on, key); });
    } else if (auto *line = qobject_cast<QLineEdit *>(widget)) {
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
    } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        // Only the user's choice stores: filling the list in code must not.
        QObject::connect(combo, &QComboBox::textActivated, combo,
                         [defaults, key](const QString &title) { defaults->setString(title, key); });
    } else {
        const QList<QRadioButton *> radios = radioButtonsOf(widget);
        for (int i = 0; i < radios.size(); ++i) {
            QObject::connect(radios[i], &QRadioButton::toggled, radios[i], [defaults, key, i](bool on) {
                if (on)
                    defaults->setInteger(i, key);
            });
        }
    }

    QPointer<QWidget> guarded(widget);
    m_observers.push_back(m_defaults->addObserver(key, [guarded, defaults](const QString &changed, const QVariant &) {
        QWidget *target = guarded.data();
        if (!target)
            return;
        QMetaObject::invokeMethod(target, [guarded, defaults, changed] {
            if (guarded)
                show(guarded.data(), *defaults, changed);
        });
    }));
}

} // namespace varnhold
