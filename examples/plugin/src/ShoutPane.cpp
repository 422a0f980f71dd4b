/*
 * Takes the pane's title and label text from the bundle's Shout table, or shows the bare key when
 * there is no bundle.
 */
#include "ShoutPane.h"

#include <varnhold/PluginSkeleton.h>

#include <QLabel>

namespace varnhold {

ShoutPane::ShoutPane(const QString &nibName, const std::shared_ptr<Bundle> &bundle, const PluginServices &services)
    : PreferencePane(nibName, bundle, services.defaults)
    , m_bundle(bundle)
{
}

QString ShoutPane::localized(const QString &key) const
{
    return m_bundle ? localizedText(*m_bundle, key, QStringLiteral("Shout")) : key;
}

QString ShoutPane::preferenceTitle() const
{
    return localized(QStringLiteral("PreferenceTitle"));
}

void ShoutPane::viewDidLoad()
{
    // Find the label before calling localize, which writes to it through m_labelSuffix.
    m_labelSuffix = outlet<QLabel>("labelSuffix");
    localize();
}

void ShoutPane::localize()
{
    setLocalizedText(m_labelSuffix, localized(QStringLiteral("Suffix")));
}

} // namespace varnhold
