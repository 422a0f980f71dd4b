#include "ViewController.h"

#include "DefaultsBinding.h"
#include "platform/foundation/Bundle.h"

#include <QAbstractButton>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLoggingCategory>
#include <QUiLoader>

Q_LOGGING_CATEGORY(lcUi, "varnhold.ui", QtWarningMsg)

namespace varnhold {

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
        m_loaded = true;
        loadView();
        viewDidLoad();
    }
    return m_view.data();
}

void ViewController::loadView()
{
    if (m_nibBundle) {
        if (auto path = m_nibBundle->pathForResource(m_nibName, QStringLiteral("ui"))) {
            QFile file(*path);
            if (file.open(QIODevice::ReadOnly)) {
                QUiLoader loader;
                m_view = loader.load(&file);
                if (!m_view)
                    qCWarning(lcUi, "layout %s: %s", qPrintable(*path), qPrintable(loader.errorString()));
            }
        }
    }
    m_layoutLoaded = m_view != nullptr;
    if (!m_view)
        m_view = new QWidget;
    if (m_defaults)
        m_binding = std::make_unique<DefaultsBinding>(m_view.data(), m_defaults);
}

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
    if (auto path = bundle.pathForResource(name, QStringLiteral("png")))
        return QImage(*path);
    return {};
}

} // namespace varnhold
