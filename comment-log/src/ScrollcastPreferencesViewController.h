#pragma once
// The comment log's pane: how many comments "comment.xml" keeps. The layout ties the
// control to its settings key; the code sets the localised texts.

#include <varnhold/PluginServices.h>
#include <varnhold/ui/ViewController.h>

class QGroupBox;
class QLabel;
class QSpinBox;

namespace varnhold {

class ScrollcastPreferencesViewController final : public PreferencePane {
public:
    ScrollcastPreferencesViewController(const QString &nibName, const std::shared_ptr<Bundle> &bundle,
                                        const PluginServices &services);

    QString preferenceIdentifier() const override { return QStringLiteral("Scrollcast"); }
    QString preferenceTitle() const override;
    QImage preferenceIcon() const override;
    void localize() override;

protected:
    void viewDidLoad() override;

private:
    QString localized(const char *key) const;

    std::shared_ptr<Bundle> m_pluginBundle;
    QPointer<QGroupBox> m_boxCommentLog;
    QPointer<QLabel> m_labelMaxComments;
    QPointer<QSpinBox> m_spinMaxComments;
    QPointer<QLabel> m_labelMaxCommentsHelp;
    QPointer<QLabel> m_labelMaxCommentsOverlayHelp;
};

} // namespace varnhold
