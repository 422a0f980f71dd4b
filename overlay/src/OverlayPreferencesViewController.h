#pragma once
// The overlay's pane: serving on/off, the port, the page's address with its token (copy,
// preview in the browser), which comments, and the page's look. The layout ties the
// controls to their settings keys; the code sets the texts and shows the server's state,
// which the plug-in keeps in the viewer's value store.

#include <varnhold/PluginServices.h>
#include <varnhold/ui/ViewController.h>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace varnhold {

class OverlayPreferencesViewController final : public PreferencePane {
public:
    OverlayPreferencesViewController(const QString &nibName, const std::shared_ptr<Bundle> &bundle,
                                     const PluginServices &services);

    QString preferenceIdentifier() const override { return QStringLiteral("Overlay"); }
    QString preferenceTitle() const override;
    QImage preferenceIcon() const override;
    void localize() override;

    // The address shown: the one served, else the one the settings will serve.
    QString shownUrl() const;
    // Shows the server's state again (a timer does it while the pane is shown).
    void refresh();

protected:
    void viewDidLoad() override;

private:
    QString localized(const char *key) const;

    std::shared_ptr<Bundle> m_pluginBundle;
    PluginServices m_services;
    QPointer<QLineEdit> m_fieldURL;
    QPointer<QLabel> m_labelStatus;
    QPointer<QPushButton> m_btnCopyURL;
    QPointer<QPushButton> m_btnOpenPage;
    QPointer<QTimer> m_refresh;
};

} // namespace varnhold
