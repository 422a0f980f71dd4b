#include "Reservation.h"

#include "ReservationSettings.h"
#include "ReservationWindowController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/ThreadRole.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/MenuItem.h"
#include "varnhold/PluginEntry.h"
#include "varnhold/PluginSkeleton.h"

namespace varnhold {

const double PluginVersion = kSinglePrecisionVersion;

namespace {

const QString kStringsTable = QStringLiteral("Reservation");
const QString kWindowNib = QStringLiteral("ReservationWindow");

} // namespace

QString Reservation::pluginName()
{
    return QStringLiteral("Reservation");
}

Reservation::Reservation(std::shared_ptr<Bundle> bundle, const PluginServices &services)
    : m_pluginBundle(std::move(bundle))
    , m_defaults(services.defaults)
    , m_services(services)
{
}

Reservation::~Reservation() = default;

QString Reservation::humanReadablePluginName() const
{
    return QStringLiteral("Reservation Plugin");
}

std::optional<QVariantMap> Reservation::defaultsDictionary(const std::shared_ptr<Bundle> &bundle)
{
    if (bundle)
        m_pluginBundle = bundle;
    return readDefaultsResource(m_pluginBundle.get(), QStringLiteral("ReservationDefaults"));
}

QString Reservation::text(const QString &key) const
{
    return m_pluginBundle ? localizedText(*m_pluginBundle, key, kStringsTable) : key;
}

std::shared_ptr<MenuItem> Reservation::pluginMenuItem()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    if (m_pluginMenuItem)
        return m_pluginMenuItem;
    const QString title = text(QStringLiteral("ReservationManuTitle"));
    auto item = MenuItem::create(title);
    auto submenu = Menu::create(title);
    auto toggle = MenuItem::create(text(QStringLiteral("ContinuasMenuTitle")), QStringLiteral("toggleContinuasMenu"),
                                   [this](MenuItem &sender) { toggleContinuasMenu(sender); });
    submenu->addItem(toggle);
    submenu->addItem(MenuItem::separatorItem());
    submenu->addItem(MenuItem::create(text(QStringLiteral("ReservWindwoMenuTitle")),
                                      QStringLiteral("showReservationWindow"),
                                      [this](MenuItem &) { showReservationWindow(); }));
    item->setSubmenu(submenu);
    m_continuas = m_defaults && m_defaults->boolForKey(PrefKeyContinuasStreaming);
    const MenuItem::State state = m_continuas ? MenuItem::On : MenuItem::Off;
    item->setState(state);
    toggle->setState(state);
    m_pluginMenuItem = item;
    return item;
}

void Reservation::toggleContinuasMenu(MenuItem &sender)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    const bool on = toggleMenuFlag(m_continuas, sender, m_pluginMenuItem.get());
    if (m_defaults)
        m_defaults->setBool(on, PrefKeyContinuasStreaming);
}

void Reservation::makeWindowController()
{
    if (!m_windowController)
        m_windowController = std::make_unique<ReservationWindowController>(kWindowNib, m_pluginBundle, m_services);
}

void Reservation::setAgent(const std::shared_ptr<CommentServerAgent> &agent)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    m_agent = agent;
    if (!m_windowController) {
        makeWindowController();
        m_windowController->setAgent(agent);
    }
}

void Reservation::showReservationWindow()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    makeWindowController();
    m_windowController->setAgent(m_agent.lock());
    m_windowController->showWindow();
}

bool Reservation::checkCanContimuasStreaming() const
{
    return m_defaults && m_defaults->dictionaryForKey(PrefKeyCurrentConfiguration).has_value();
}

VARNHOLD_PLUGIN(Reservation)

} // namespace varnhold
