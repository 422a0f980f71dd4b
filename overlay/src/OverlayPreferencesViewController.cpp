/*
 * Fills a settings pane with localized texts and keeps its address field, buttons and status line
 * in step with a server that runs on another thread. Loading the view looks up the controls,
 * connects the two buttons, starts a timer and localizes. Each timer tick, and each localize(),
 * ends in refresh(), which reads the served address and the last problem from the viewer's value
 * store and the rest from the settings. The server itself is not asked. The controls kept as
 * members are held weakly and checked before each use.
 */
#include "OverlayPreferencesViewController.h"

#include "Overlay.h"
#include "OverlaySettings.h"

#include <varnhold/HostInterface.h>
#include <varnhold/PluginSkeleton.h>
#include <varnhold/foundation/UserDefaults.h>

#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

namespace varnhold {
namespace {
const QString kTable = QStringLiteral("OverlayPreference");
// A change of the server's state can show up to half a second late.
constexpr int kRefreshMs = 500;

// Controls whose text is their key in the strings table.
const std::pair<const char *, const char *> kTexts[] = {
    { "boxServing", "BoxServing" },
    { "chkEnabled", "Enabled" },
    { "labelPort", "Port" },
    { "labelURL", "URL" },
    { "btnCopyURL", "CopyURL" },
    { "btnOpenPage", "OpenPage" },
    { "boxComments", "BoxComments" },
    { "chkOwnerConnection", "OwnerConnection" },
    { "chkListenerConnection", "ListenerConnection" },
    { "chkReplacedTexts", "ReplacedTexts" },
    { "chkShowHandles", "ShowHandles" },
    { "chkShowOwnComments", "ShowOwnComments" },
    { "boxLook", "BoxLook" },
    { "labelLayout", "Layout" },
    { "radioChatList", "ChatList" },
    { "radioScrolling", "Scrolling" },
    { "labelFont", "Font" },
    { "labelFontSize", "FontSize" },
    { "labelTextColor", "TextColor" },
    { "labelOutlineColor", "OutlineColor" },
    { "labelDuration", "Duration" },
    { "labelMaxOnScreen", "MaxOnScreen" },
};
} // namespace

OverlayPreferencesViewController::OverlayPreferencesViewController(const QString &nibName,
                                                                   const std::shared_ptr<Bundle> &bundle,
                                                                   const PluginServices &services)
    : PreferencePane(nibName, bundle, services.defaults)
    , m_pluginBundle(bundle)
    , m_services(services)
{
}

// Without a bundle the key itself is the text: "Port" gives "Port", not an empty label.
QString OverlayPreferencesViewController::localized(const char *key) const
{
    const QString k = QString::fromLatin1(key);
    return m_pluginBundle ? localizedText(*m_pluginBundle, k, kTable) : k;
}

QString OverlayPreferencesViewController::preferenceTitle() const
{
    return localized("PreferenceTitle");
}

QImage OverlayPreferencesViewController::preferenceIcon() const
{
    return m_pluginBundle ? bundleImage(*m_pluginBundle, QStringLiteral("Overlay")) : QImage();
}

// The member controls are looked up before localize() runs, because it ends in refresh(), which
// fills them. So the pane shows the state at once and not only after the first tick.
void OverlayPreferencesViewController::viewDidLoad()
{
    m_fieldURL = outlet<QLineEdit>("fieldURL");
    m_labelStatus = outlet<QLabel>("labelStatus");
    m_btnCopyURL = outlet<QPushButton>("btnCopyURL");
    m_btnOpenPage = outlet<QPushButton>("btnOpenPage");
    if (m_btnCopyURL)
        QObject::connect(m_btnCopyURL, &QPushButton::clicked, m_btnCopyURL, [this] {
            // The address is worked out at the click, so what is copied follows the server's
            // present state and settings.
            if (QClipboard *clipboard = QGuiApplication::clipboard())
                clipboard->setText(shownUrl());
        });
    if (m_btnOpenPage)
        QObject::connect(m_btnOpenPage, &QPushButton::clicked, m_btnOpenPage, [this] {
            if (m_services.workspace)
                m_services.workspace->openURL(shownUrl());
        });
    // The server starts and stops on a thread of its own: its state is looked at now and then.
    m_refresh = new QTimer(view());
    // Being a child of the view, the timer is deleted with it, and no tick comes after that.
    m_refresh->setInterval(kRefreshMs);
    QObject::connect(m_refresh, &QTimer::timeout, m_refresh, [this] { refresh(); });
    m_refresh->start();
    localize();
}

void OverlayPreferencesViewController::localize()
{
    for (const auto &[name, key] : kTexts)
        setLocalizedText(outlet<QWidget>(name), localized(key));
    // Qt shows this text in place of the number while the box stands at its minimum.
    if (auto spin = outlet<QSpinBox>("spinPort"))
        spin->setSpecialValueText(localized("PortFree"));
    for (const char *name : { "spinFontSize" })
        if (auto spin = outlet<QSpinBox>(name))
            spin->setSuffix(localized("PixelSuffix"));
    if (auto spin = outlet<QSpinBox>("spinDuration"))
        spin->setSuffix(localized("SecondsSuffix"));
    if (auto spin = outlet<QSpinBox>("spinMaxOnScreen"))
        spin->setSuffix(localized("CommentsSuffix"));
    for (const char *name : { "fieldTextColor", "fieldOutlineColor" })
        if (auto field = outlet<QLineEdit>(name))
            field->setToolTip(localized("ColorHelp"));
    refresh();
}

QString OverlayPreferencesViewController::shownUrl() const
{
    // A stored address wins over the settings: it is the one being served, even if the port
    // setting has changed since or is 0.
    if (m_services.application) {
        const QString serving = m_services.application->restoreValueForKey(Overlay::kServingUrlKey).toString();
        if (!serving.isEmpty())
            return serving;
    }
    if (!m_services.defaults)
        return {};
    // Port 0 gives no address in advance: the real port is known only once the server listens.
    // Until then the result is empty.
    const quint16 port = overlayPort(*m_services.defaults);
    return port ? overlayUrl(port, overlayToken(*m_services.defaults)) : QString();
}

void OverlayPreferencesViewController::refresh()
{
    const bool enabled = m_services.defaults && m_services.defaults->boolForKey(PrefKeyOverlayEnabled);
    const QString serving = m_services.application
        ? m_services.application->restoreValueForKey(Overlay::kServingUrlKey).toString()
        : QString();
    const QString problem = m_services.application
        ? m_services.application->restoreValueForKey(Overlay::kProblemKey).toString()
        : QString();
    const QString url = shownUrl();
    // Setting the text would clear a selection and move the cursor at every tick, so it is done
    // only on a change.
    if (m_fieldURL && m_fieldURL->text() != url)
        m_fieldURL->setText(url);
    if (m_btnCopyURL)
        m_btnCopyURL->setEnabled(!url.isEmpty());
    // Opening needs a running server, copying only an address. With a fixed port and the overlay
    // off, Copy is enabled and Open is not.
    if (m_btnOpenPage)
        m_btnOpenPage->setEnabled(!serving.isEmpty());
    QString status;
    // The order decides: off hides any leftover address or problem, a served address hides an
    // older problem, and enabled with neither means that the server has not reported yet.
    if (!enabled)
        status = localized("StatusOff");
    else if (!serving.isEmpty())
        status = localized("StatusServing");
    else if (!problem.isEmpty())
        status = localized("StatusProblem").arg(problem);
    else
        status = localized("StatusStarting");
    if (m_labelStatus && m_labelStatus->text() != status)
        m_labelStatus->setText(status);
}

} // namespace varnhold
