#pragma once
// The Shout pane: the suffix added to a shouted comment. The layout ties the field to its
// settings key; the code sets the localised texts.

#include <varnhold/PluginServices.h>
#include <varnhold/ui/ViewController.h>

class QLabel;

namespace varnhold {

class ShoutPane final : public PreferencePane {
public:
    ShoutPane(const QString &nibName, const std::shared_ptr<Bundle> &bundle, const PluginServices &services);

    QString preferenceIdentifier() const override { return QStringLiteral("Shout"); }
    QString preferenceTitle() const override;
    QImage preferenceIcon() const override { return QImage(); }
    void localize() override;

protected:
    void viewDidLoad() override;

private:
    QString localized(const QString &key) const;

    std::shared_ptr<Bundle> m_bundle;
    QPointer<QLabel> m_labelSuffix;
};

} // namespace varnhold
