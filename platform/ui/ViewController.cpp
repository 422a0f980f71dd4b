/*
 * Builds a view from a bundle's layout file on the first view() call; later calls return what
 * m_view holds. loadView() creates the widgets and binds them to the user defaults, viewDidLoad()
 * follows, and the form labels are lined up last. The free functions at the end set control texts
 * and fetch bundle images.
 */
#include <varnhold/ui/ViewController.h>

#include "DecimalSpinBox.h"
#include "DefaultsBinding.h"
#include <varnhold/foundation/Bundle.h>
#include <varnhold/ui/ColorPopUpButton.h>

#include <QAbstractButton>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLoggingCategory>
#include <QUiLoader>

#include <algorithm>

Q_LOGGING_CATEGORY(lcUi, "varnhold.ui", QtWarningMsg)

namespace varnhold {
namespace {

// Makes the kit's own controls for the class names a layout gives.
class KitUiLoader final : public QUiLoader {
public:
    QWidget *createWidget(const QString &className, QWidget *parent, const QString &name) override
    {
        QWidget *widget = nullptr;
        if (className == QLatin1String("ColorPopUpButton"))
            widget = new ColorPopUpButton(parent);
        else if (className == QLatin1String("QDoubleSpinBox"))
            widget = new DecimalSpinBox(parent);
        if (!widget)
            return QUiLoader::createWidget(className, parent, name);
        // Widgets made here bypass the base class, so they must be given their object name by hand
        // for lookups by name to work.
        widget->setObjectName(name);
        return widget;
    }
};

// One label width for every form of the view, labels right-aligned: fields line up
// across the group boxes as long as the forms sit equally deep.
void lineUpForms(QWidget *root)
{
    const QList<QFormLayout *> forms = root->findChildren<QFormLayout *>();
    QList<QWidget *> labels;
    int width = 0;
    for (QFormLayout *form : forms) {
        form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
        for (int row = 0; row < form->rowCount(); ++row) {
            QLayoutItem *item = form->itemAt(row, QFormLayout::LabelRole);
            // A row without a label has no item here, and an item that holds a layout has no
            // widget; both are skipped.
            if (QWidget *label = item ? item->widget() : nullptr) {
                labels.append(label);
                width = std::max(width, label->sizeHint().width());
            }
        }
    }
    // Needs a second pass, since the widest label is known only after all forms are measured:
    // hints of 60, 85 and 40 give each label a minimum of 85.
    for (QWidget *label : labels) {
        label->setMinimumWidth(width);
        if (auto *text = qobject_cast<QLabel *>(label))
            text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
}

} // namespace

ViewController::ViewController(QString nibName, std::shared_ptr<Bundle> nibBundle,
                               std::shared_ptr<UserDefaults> defaults)
    : m_nibName(std::move(nibName))
    , m_nibBundle(std::move(nibBundle))
    , m_defaults(std::move(defaults))
{
}

ViewController::~ViewController()
{
    // Observers go before the controls they update.
    m_binding.reset();
    delete m_view.data();
}

QWidget *ViewController::view()
{
    if (!m_loaded) {
        // Set before loading, so that a view() call made during the steps below does not start a
        // second load.
        m_loaded = true;
        loadView();
        viewDidLoad();
        // Comes after viewDidLoad(), so that label texts set there count in the measured widths.
        lineUpForms(m_view.data());
    }
    return m_view.data();
}

void ViewController::loadView()
{
    if (m_nibBundle) {
        if (auto path = m_nibBundle->pathForResource(m_nibName, QStringLiteral("ui"))) {
            QFile file(*path);
            if (file.open(QIODevice::ReadOnly)) {
                KitUiLoader loader;
                m_view = loader.load(&file);
                if (!m_view)
                    qCWarning(lcUi, "layout %s: %s", qPrintable(*path), qPrintable(loader.errorString()));
            }
        }
    }
    // Recorded before the empty fallback widget goes in, since m_view is non-null from then on
    // either way.
    m_layoutLoaded = m_view != nullptr;
    if (!m_view)
        m_view = new QWidget;
    if (m_defaults)
        m_binding = std::make_unique<DefaultsBinding>(m_view.data(), m_defaults);
}

// Group boxes take the text as their title, buttons and labels as their text; a null or other
// control is ignored.
void setLocalizedText(QWidget *control, const QString &text)
{
    if (auto *box = qobject_cast<QGroupBox *>(control))
        box->setTitle(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(control))
        button->setText(text);
    else if (auto *label = qobject_cast<QLabel *>(control))
        label->setText(text);
}

QImage bundleImage(const Bundle &bundle, const QString &name)
{
    // A missing resource and a file QImage cannot read both end in a null image.
    if (auto path = bundle.pathForResource(name, QStringLiteral("png")))
        return QImage(*path);
    return {};
}

} // namespace varnhold
