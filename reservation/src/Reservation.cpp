/*
 * Puts a submenu into the host's menu and keeps a series of programs going with a repeating timer.
 * startConnection() arms the timer when an owner connects while a current configuration is saved;
 * a firing runs reservation(), which hands the next numbered program to the window controller or
 * ends the series. The series lives outside the object: configuration and count are in the user
 * defaults, the timer in the application's value store. The menu actions and the timer share one
 * controller, made on first need under m_mutex, and must claim it before a start so that two
 * starts don't overlap.
 */
#include "Reservation.h"

#include "ReservationSettings.h"
#include "ReservationWindowController.h"

#include <varnhold/PluginEntry.h>
#include <varnhold/PluginSkeleton.h>
#include <varnhold/foundation/Bundle.h>
#include <varnhold/foundation/ThreadRole.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/time/RunLoop.h>
#include <varnhold/time/Timer.h>
#include <varnhold/ui/MenuItem.h>

namespace varnhold {

// A const at namespace scope is private to its file by default; the extern declaration in the
// header is what lets other files link to it.
const double PluginVersion = kSinglePrecisionVersion;

namespace {

const QString kStringsTable = QStringLiteral("Reservation");
const QString kWindowNib = QStringLiteral("ReservationWindow");
// A series' programs follow each other every 30 minutes after the first end time.
constexpr double kReservationInterval = 1800;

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

Reservation::~Reservation()
{
    {
        // A firing holds this mutex while reservation() runs, so a destructor on another thread
        // waits here until it has finished. Later firings find alive false and leave the object
        // alone.
        std::lock_guard lock(m_liveness->mutex);
        m_liveness->alive = false;
    }
    // The timer's target goes: the timer goes with it.
    if (const std::shared_ptr<Timer> timer = storedTimer()) {
        timer->invalidate();
        // No null check is needed: storedTimer() returns a timer only when there is an
        // application.
        m_services.application->removeValueForKey(KeyReservationTimer);
    }
}

QString Reservation::humanReadablePluginName() const
{
    return QStringLiteral("Reservation Plugin");
}

std::optional<QVariantMap> Reservation::defaultsDictionary(const std::shared_ptr<Bundle> &bundle)
{
    // A bundle given here replaces the constructor's, so later texts and a controller made later
    // use it; a null one keeps the old.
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
    submenu->addItem(MenuItem::create(text(QStringLiteral("ReservStartMenuTitle")),
                                      QStringLiteral("startStreamingPressed"),
                                      [this](MenuItem &) { startStreamingPressed(); }));
    item->setSubmenu(submenu);
    // The saved switch is read once, when the item is first built. After that m_continuas and the
    // defaults change together in toggleContinuasMenu().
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
    std::lock_guard lock(m_mutex);
    m_agent = agent;
    // Only a controller made here gets the agent at once. For an existing one just m_agent
    // changes, and the next menu action passes it on through controller(true).
    if (!m_windowController) {
        makeWindowController();
        m_windowController->setAgent(agent);
    }
}

void Reservation::showReservationWindow()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    controller(true).showWindow();
}

void Reservation::startStreamingPressed()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    controller(true).startStreamingPressed();
}

ReservationWindowController &Reservation::controller(bool passAgent)
{
    std::lock_guard lock(m_mutex);
    makeWindowController();
    // m_agent is weak, so lock() gives null once the agent is gone; the controller's setAgent()
    // ignores null and keeps what it had.
    if (passAgent || !m_windowController->agent())
        m_windowController->setAgent(m_agent.lock());
    return *m_windowController;
}

std::shared_ptr<Timer> Reservation::storedTimer() const
{
    if (!m_services.application)
        return nullptr;
    // A missing entry, or one of another type, comes out as a null pointer.
    return m_services.application->restoreValueForKey(KeyReservationTimer).value<std::shared_ptr<Timer>>();
}

void Reservation::startConnection(const std::shared_ptr<CommentVector> &,
                                  const std::shared_ptr<NicoLivePlayerstatus> &status, bool owner)
{
    // The menu switch isn't asked here. With the switch off the timer is still armed, and its
    // first firing ends the series.
    if (!owner || !checkCanContimuasStreaming() || !status || !status->endTime().isValid())
        return;
    const std::shared_ptr<RunLoop> runloop = m_services.application ? m_services.application->runloop() : nullptr;
    if (!runloop)
        return;
    // The series keeps the timer it has: one timer, one cadence, whatever later programs say.
    if (const std::shared_ptr<Timer> timer = storedTimer(); timer && timer->isValid())
        return;
    std::weak_ptr<CommentServerAgent> agent;
    {
        // setAgent() writes m_agent on the main thread while this runs on the comment thread, so
        // the copy is taken under the lock.
        std::lock_guard lock(m_mutex);
        agent = m_agent;
    }
    auto liveness = m_liveness;
    // With an end time of 21:00 the firings fall at 21:00, 21:30, 22:00 and so on. The callback
    // owns a share of the liveness record, so it can check it even after the plug-in object is
    // gone.
    auto timer
        = Timer::create(status->endTime(), kReservationInterval, true, std::any(agent), [this, liveness](Timer &) {
              std::lock_guard lock(liveness->mutex);
              if (liveness->alive)
                  reservation();
          });
    // Stored before it is added to the run loop, so that even the first firing can find the timer
    // through storedTimer() and stop it.
    m_services.application->storeValue(QVariant::fromValue(timer), KeyReservationTimer);
    runloop->addTimer(timer);
}

void Reservation::endSeries()
{
    if (const std::shared_ptr<Timer> timer = storedTimer())
        timer->invalidate();
    if (m_services.application)
        m_services.application->removeValueForKey(KeyReservationTimer);
    if (m_defaults) {
        // Without the configuration, checkCanContimuasStreaming() is false and later connections
        // arm no timer until a new series is started. The switch itself keeps its value.
        m_defaults->removeObjectForKey(PrefKeyCurrentConfiguration);
        m_defaults->removeObjectForKey(PrefKeyStreamingFactorNumber);
    }
}

void Reservation::reservation()
{
    if (!m_defaults || !m_defaults->boolForKey(PrefKeyContinuasStreaming)) {
        endSeries();
        return;
    }
    const std::optional<QVariantMap> configuration = m_defaults->dictionaryForKey(PrefKeyCurrentConfiguration);
    // A start from the window without the anchor removed the configuration while the timer
    // ran: nothing to submit, so the series ends as with the switch off.
    if (!configuration) {
        endSeries();
        return;
    }
    ReservationWindowController &controller = this->controller(false);
    // One sequence at a time. A firing while one runs (a start from the window, which
    // begins a series of its own) is skipped rather than queued, so that the two never
    // start two programs back to back; the timer comes again 30 minutes later.
    if (!controller.claimSequence()) {
        controller.sayOnStandardError(
            QStringLiteral("the reservation timer fired while a program was being started; this firing is skipped"));
        return;
    }
    // The window's start stores 0 for the first program, so the first firing reads 0, stores 1 and
    // starts number 1; the next starts number 2. Counting comes after the claim, so a skipped
    // firing uses up no number.
    const qint64 count = m_defaults->integerForKey(PrefKeyStreamingFactorNumber) + 1;
    m_defaults->setInteger(count, PrefKeyStreamingFactorNumber);
    controller.startClaimedSequence(*configuration, count);
}

bool Reservation::checkCanContimuasStreaming() const
{
    return m_defaults && m_defaults->dictionaryForKey(PrefKeyCurrentConfiguration).has_value();
}

VARNHOLD_PLUGIN(Reservation)

} // namespace varnhold
