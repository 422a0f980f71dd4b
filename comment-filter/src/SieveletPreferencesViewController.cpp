/*
 * Ties the pane's layout to the plug-in's translated texts. Once the layout has loaded,
 * viewDidLoad looks up each widget by its name in the layout and keeps a pointer to it. It then
 * calls localize, which goes through one table of widget and text key and sets the texts from the
 * bundle's strings table. The title and the icon come from the same bundle but do not need the
 * widgets. No setting is read or written here.
 */
#include "SieveletPreferencesViewController.h"

#include <varnhold/PluginSkeleton.h>
#include <varnhold/foundation/Bundle.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

namespace varnhold {
namespace {

const QString kStringsTable = QStringLiteral("SieveletsPreference");

} // namespace

// The defaults go to the base class alone. The bundle is also kept here, because the title, the
// icon and the control texts are looked up in it later.
SieveletPreferencesViewController::SieveletPreferencesViewController(const QString &nibName,
                                                                     const std::shared_ptr<Bundle> &bundle,
                                                                     const PluginServices &services)
    : PreferencePane(nibName, bundle, services.defaults)
    , m_pluginBundle(bundle)
{
}

QString SieveletPreferencesViewController::preferenceIdentifier() const
{
    return QStringLiteral("Filters");
}

QString SieveletPreferencesViewController::preferenceTitle() const
{
    // Without a bundle the key itself serves as the title, so the pane still has a visible name.
    const QString key = QStringLiteral("PreferenceTitle");
    return m_pluginBundle ? localizedText(*m_pluginBundle, key, kStringsTable) : key;
}

QImage SieveletPreferencesViewController::preferenceIcon() const
{
    // The null image is the answer when there is no bundle, so a caller has to expect isNull().
    return m_pluginBundle ? bundleImage(*m_pluginBundle, QStringLiteral("Filters")) : QImage();
}

void SieveletPreferencesViewController::viewDidLoad()
{
    // The outlet names must match the layout's object names letter for letter, "Enabe" and "Psot"
    // included, since the lookup is by text and the compiler cannot check it.
    m_chkboxEnableCommentArtFilter = outlet<QCheckBox>("chkboxEnableCommentArtFilter");
    m_radioShrinkToSingleLine = outlet<QRadioButton>("radioShrinkToSingleLine");
    m_radioReplaceMessage = outlet<QRadioButton>("radioReplaceMessage");
    m_labelCommentArtThreshold = outlet<QLabel>("labelCommentArtThreshold");
    m_labelLineSuffix = outlet<QLabel>("labelLineSuffix");
    m_chkboxEnabeKeepalive = outlet<QCheckBox>("chkboxEnabeKeepalive");
    m_labelKeepaliveSuffix = outlet<QLabel>("labelKeepaliveSuffix");
    m_chkboxEnableReset = outlet<QCheckBox>("chkboxEnableReset");
    m_labelResetSuffix = outlet<QLabel>("labelResetSuffix");
    m_labelVIPName = outlet<QLabel>("labelVIPName");
    m_labelNotifyResetColor = outlet<QLabel>("labelNotifyResetColor");
    m_labelPsotBeforeResetMessage = outlet<QLabel>("labelPsotBeforeResetMessage");
    m_boxCommentArt = outlet<QGroupBox>("boxCommentArt");
    m_boxOwnerCommands = outlet<QGroupBox>("boxOwnerCommands");
    m_labelKeepaliveInterval = outlet<QLabel>("labelKeepaliveInterval");
    m_labelResetInterval = outlet<QLabel>("labelResetInterval");
    // Must come after the lookups: localize reads these members, and they are null until then.
    localize();
}

void SieveletPreferencesViewController::localize()
{
    if (!m_pluginBundle)
        return;
    // Built anew on each call from the QPointer members, so a widget destroyed in the meantime
    // appears as null and not as a dangling pointer. Most keys are the outlet name without its
    // prefix, but labelNotifyResetColor takes the text "VIPColor".
    const std::pair<QWidget *, const char *> controls[] = {
        { m_chkboxEnableCommentArtFilter, "EnableCommentArtFilter" },
        { m_radioShrinkToSingleLine, "ShrinkToSingleLine" },
        { m_radioReplaceMessage, "ReplaceMessage" },
        { m_labelCommentArtThreshold, "CommentArtThreshold" },
        { m_labelLineSuffix, "LineSuffix" },
        { m_chkboxEnabeKeepalive, "EnabeKeepalive" },
        { m_labelKeepaliveSuffix, "KeepaliveSuffix" },
        { m_chkboxEnableReset, "EnableReset" },
        { m_labelResetSuffix, "ResetSuffix" },
        { m_labelVIPName, "VIPName" },
        { m_labelNotifyResetColor, "VIPColor" },
        { m_labelPsotBeforeResetMessage, "PsotBeforeResetMessage" },
        { m_boxCommentArt, "BoxCommentArt" },
        { m_boxOwnerCommands, "BoxOwnerCommands" },
        { m_labelKeepaliveInterval, "KeepaliveInterval" },
        { m_labelResetInterval, "ResetInterval" },
    };
    for (const auto &[control, key] : controls)
        setLocalizedText(control, localizedText(*m_pluginBundle, QString::fromLatin1(key), kStringsTable));
}

} // namespace varnhold
