#pragma once
// The pane base (a view controller): its view is the Qt Designer layout "<nibName>.ui"
// from the bundle's resources, loaded at run time on first use. Every control that carries
// a "defaultsKey" property in the layout is tied to that key of the user defaults.
//
// Layouts follow the house conventions through the kit: the class "ColorPopUpButton" is the
// kit's colour control, every QDoubleSpinBox is a DecimalSpinBox (3, not 3.0), and once the
// texts are set (after viewDidLoad) the labels of every QFormLayout share one width,
// right-aligned, so that the fields of forms at the same depth line up.
//
// Ownership: the view controller owns its view until a window adopts it as a child (then
// whichever goes first takes it along); outlets are QPointer (weak): the view owns the controls. Threads: main thread
// only.

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace varnhold {

class Bundle;
class UserDefaults;
class DefaultsBinding;

class ViewController {
public:
    ViewController(QString nibName, std::shared_ptr<Bundle> nibBundle, std::shared_ptr<UserDefaults> defaults);
    virtual ~ViewController();
    ViewController(const ViewController &) = delete;
    ViewController &operator=(const ViewController &) = delete;

    // Loads the view on first call, then calls viewDidLoad().
    QWidget *view();
    bool isViewLoaded() const { return m_loaded; }
    QString nibName() const { return m_nibName; }
    const std::shared_ptr<Bundle> &nibBundle() const { return m_nibBundle; }
    // False when the layout was missing or unreadable (the view is then an empty widget).
    bool layoutLoaded() const { return m_layoutLoaded; }

protected:
    virtual void viewDidLoad() { }

    // The control named `name` in the loaded layout, or null.
    template<class T> QPointer<T> outlet(const char *name) const
    {
        return m_view ? QPointer<T>(m_view->findChild<T *>(QString::fromLatin1(name))) : QPointer<T>();
    }

    const std::shared_ptr<UserDefaults> &userDefaults() const { return m_defaults; }

private:
    void loadView();

    QString m_nibName;
    std::shared_ptr<Bundle> m_nibBundle;
    std::shared_ptr<UserDefaults> m_defaults;
    QPointer<QWidget> m_view;
    bool m_loaded = false;
    std::unique_ptr<DefaultsBinding> m_binding;
    bool m_layoutLoaded = false;
};

// The preferences window's pane protocol.
class PreferencePane : public ViewController {
public:
    using ViewController::ViewController;
    virtual QString preferenceIdentifier() const = 0;
    virtual QString preferenceTitle() const = 0;
    // Null when the icon resource is missing.
    virtual QImage preferenceIcon() const = 0;
    virtual void localize() = 0;
};

// Sets a control's visible text the way localisation does: boxes get a title, buttons
// (check boxes, radio buttons) a title, labels a string value. Null controls are skipped.
void setLocalizedText(QWidget *control, const QString &text);

// The image resource "<name>.png" of the bundle, or a null image.
QImage bundleImage(const Bundle &bundle, const QString &name);

} // namespace varnhold
