/*
 * Fills the pane's texts from the bundle's string table. viewDidLoad looks up the widgets by name
 * and then calls localize, which can run again later because it only sets texts on the widgets
 * already found. No code here reads or stores the limit itself.
 */
#include "ScrollcastPreferencesViewController.h"

#include <varnhold/PluginSkeleton.h>

#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>

namespace varnhold {
namespace {
const QString kTable = QStringLiteral("ScrollcastPreference");
}

ScrollcastPreferencesViewController::ScrollcastPreferencesViewController(const QString &nibName,
                                                                         const std::shared_ptr<Bundle> &bundle,
                                                                         const PluginServices &services)
    : PreferencePane(nibName, bundle, services.defaults)
    , m_pluginBundle(bundle)
{
}

QString ScrollcastPreferencesViewController::localized(const char *key) const
{
    const QString k = QString::fromLatin1(key);
    // Without a bundle the key itself is shown, so a text is visibly untranslated rather than
    // empty.
    return m_pluginBundle ? localizedText(*m_pluginBundle, k, kTable) : k;
}

QString ScrollcastPreferencesViewController::preferenceTitle() const
{
    return localized("PreferenceTitle");
}

QImage ScrollcastPreferencesViewController::preferenceIcon() const
{
    return m_pluginBundle ? bundleImage(*m_pluginBundle, QStringLiteral("Scrollcast")) : QImage();
}

void ScrollcastPreferencesViewController::viewDidLoad()
{
    m_boxCommentLog = outlet<QGroupBox>("boxCommentLog");
    m_labelMaxComments = outlet<QLabel>("labelMaxComments");
    m_spinMaxComments = outlet<QSpinBox>("spinMaxComments");
    m_labelMaxCommentsHelp = outlet<QLabel>("labelMaxCommentsHelp");
    m_labelMaxCommentsOverlayHelp = outlet<QLabel>("labelMaxCommentsOverlayHelp");
    localize();
}

void ScrollcastPreferencesViewController::localize()
{
    setLocalizedText(m_boxCommentLog, localized("BoxCommentLog"));
    setLocalizedText(m_labelMaxComments, localized("MaxComments"));
    setLocalizedText(m_labelMaxCommentsHelp, localized("MaxCommentsHelp"));
    setLocalizedText(m_labelMaxCommentsOverlayHelp, localized("MaxCommentsOverlayHelp"));
    // Null before viewDidLoad has run or once the widget is gone. Qt shows the special text only
    // at the spin box's minimum, so the layout must keep that at 0.
    if (m_spinMaxComments) {
        // 0 keeps every comment: the spin box shows that word instead of the number.
        m_spinMaxComments->setSpecialValueText(localized("MaxCommentsAll"));
        // Qt leaves the suffix off while the special text is shown.
        m_spinMaxComments->setSuffix(localized("MaxCommentsSuffix"));
    }
}

} // namespace varnhold
