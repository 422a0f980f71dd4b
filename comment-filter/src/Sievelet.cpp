/*
 * Blanks out or replaces comments split into many pieces by separators, and on the owner's
 * connection posts "/keepalive" after a quiet spell and "/reset" on a cycle with a notice ahead of
 * it. Comment-thread calls arm a one-shot run loop timer and a repeating dispatch source; settings
 * observers re-arm or wake them. m_mutex guards the timer, source and reset time they share. Each
 * callback first takes the liveness mutex and checks alive, so none touches a destroyed object.
 * Where both mutexes are needed, liveness is taken before m_mutex; keep that order to avoid a
 * deadlock.
 */
#include "Sievelet.h"

#include "SieveletPreferencesViewController.h"
#include "SieveletSettings.h"

#include <varnhold/PluginEntry.h>
#include <varnhold/PluginSkeleton.h>
#include <varnhold/foundation/Bundle.h>
#include <varnhold/foundation/ThreadRole.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/time/DispatchQueue.h>
#include <varnhold/time/RunLoop.h>
#include <varnhold/time/Timer.h>
#include <varnhold/ui/MenuItem.h>

namespace varnhold {
namespace {

const QString kStringsTable = QStringLiteral("SieveletsPreference");
const QString kPreferencesNib = QStringLiteral("SieveletPreferencesView");
// While the source is not idling, a notice or "/reset" goes out on the first tick after it falls
// due, so this period sets how late it can be.
constexpr std::int64_t kResetTickNanos = 1'000'000'000;
constexpr std::int64_t kResetTickLeewayNanos = 100'000'000;
constexpr double kResetNoticeLeadSeconds = 30.0;
// Idle ticks end this much before the time a notice or "/reset" is due, so that rounding
// can never skip the tick that posts it.
constexpr std::int64_t kIdleMarginNanos = 1'000'000;
// Used when the bundle's defaults resource lacks an interval.
constexpr double kFallbackKeepAliveMinutes = 3.0;
constexpr double kFallbackResetMinutes = 30.0;

// Falls back when there are no defaults, the key is missing or its value is not a number. A stored
// 0 does convert, so it is returned as 0 and not replaced.
double defaultMinutes(const std::optional<QVariantMap> &defaults, const QString &key, double fallback)
{
    bool ok = false;
    const double minutes = defaults ? defaults->value(key).toDouble(&ok) : 0.0;
    return ok ? minutes : fallback;
}

} // namespace

QString Sievelet::pluginName()
{
    return QStringLiteral("Sievelets");
}

Sievelet::Sievelet(std::shared_ptr<Bundle> bundle, const PluginServices &services)
    : m_pluginBundle(bundle ? Bundle::open(bundle->bundlePath()) : nullptr)
    , m_queue(DispatchQueue::createConcurrent(services.clock, QStringLiteral("Sievelet")))
    , m_defaults(services.defaults)
    , m_services(services)
{
    const auto defaults = readDefaultsResource(m_pluginBundle.get(), QStringLiteral("SieveletsDefaults"));
    m_defaultKeepAliveMinutes = defaultMinutes(defaults, PrefKeyKeepAliveInterval, kFallbackKeepAliveMinutes);
    m_defaultResetMinutes = defaultMinutes(defaults, PrefKeyResetInterval, kFallbackResetMinutes);

    // Callbacks hold their own reference to the liveness block, so its mutex can still be locked
    // after this object is gone.
    auto liveness = m_liveness;
    // Wraps a member function as an observer callback that ignores the key and value it is given;
    // the handlers read the current settings again.
    auto guarded = [this, liveness](void (Sievelet::*changed)()) {
        return [this, liveness, changed](const QString &, const QVariant &) {
            std::lock_guard lock(liveness->mutex);
            if (liveness->alive)
                (this->*changed)();
        };
    };
    if (!m_defaults)
        return;
    m_settingsObservers = {
        m_defaults->addObserver(PrefKeyEnablePostKeepAlive, guarded(&Sievelet::keepaliveSwitched)),
        m_defaults->addObserver(PrefKeyEnablePostReset, guarded(&Sievelet::resetSettingsChanged)),
        m_defaults->addObserver(PrefKeyResetInterval, guarded(&Sievelet::resetSettingsChanged)),
    };
}

Sievelet::~Sievelet()
{
    {
        // Waits for a running keep-alive or tick, and turns away any that comes later.
        std::lock_guard lock(m_liveness->mutex);
        m_liveness->alive = false;
    }
    for (int observer : m_settingsObservers)
        m_defaults->removeObserver(observer);
    std::shared_ptr<DispatchSource> source;
    {
        std::lock_guard lock(m_mutex);
        source = std::exchange(m_postResetMonitorSource, nullptr);
    }
    // The cancel handler finds alive already false and returns before it touches any member.
    if (source)
        source->cancel();
    if (m_postKeepAliveTimer)
        m_postKeepAliveTimer->invalidate();
}

QString Sievelet::humanReadablePluginName() const
{
    return QStringLiteral("Sievelets comment filter");
}

std::optional<QVariantMap> Sievelet::defaultsDictionary(const std::shared_ptr<Bundle> &)
{
    return readDefaultsResource(m_pluginBundle.get(), QStringLiteral("SieveletsDefaults"));
}

const PreferencePaneClass *Sievelet::pluginPreferenceClassName() const
{
    // Static, because the caller receives a pointer that must stay valid after the return.
    static const PreferencePaneClass paneClass { QStringLiteral("SieveletPreferencesViewController"),
                                                 [](const QString &nibName, const std::shared_ptr<Bundle> &bundle,
                                                    const PluginServices &services) -> std::unique_ptr<PreferencePane> {
                                                     return std::make_unique<SieveletPreferencesViewController>(
                                                         nibName, bundle, services);
                                                 } };
    return &paneClass;
}

std::optional<QString> Sievelet::nibName() const
{
    return kPreferencesNib;
}

QString Sievelet::text(const QString &key) const
{
    return m_pluginBundle ? localizedText(*m_pluginBundle, key, kStringsTable) : key;
}

std::shared_ptr<MenuItem> Sievelet::pluginMenuItem()
{
    auto item = MenuItem::create(text(QStringLiteral("PluginFilterMenu")), QStringLiteral("toggleFilterMenu"),
                                 [this](MenuItem &sender) { toggleFilterMenu(sender); });
    // Filtering starts off whenever the menu item is made, in step with the item's Off state;
    // modifyComment() does nothing until the user toggles it.
    m_enableFiltering = false;
    item->setState(MenuItem::Off);
    std::lock_guard lock(m_mutex);
    m_pluginMenuItem = item;
    return item;
}

void Sievelet::toggleFilterMenu(MenuItem &sender)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    // The item is copied out under the lock, so the toggle runs with m_mutex free and the item
    // stays alive meanwhile.
    std::shared_ptr<MenuItem> topLevel;
    {
        std::lock_guard lock(m_mutex);
        topLevel = m_pluginMenuItem;
    }
    toggleMenuFlag(m_enableFiltering, sender, topLevel.get());
}

void Sievelet::modifyComment(const std::shared_ptr<NicoLiveComment> &comment)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Comment);
    if (!comment || !m_enableFiltering.load())
        return;
    if (!m_defaults->boolForKey(PrefKeyEnableCommentArtFilter))
        return;
    if (comment->digest() || comment->attributedComment())
        return;

    const CharacterSet separators = CharacterSet::commentArtSeparatorSet();
    const qint64 threshold = m_defaults->integerForKey(PrefKeyCommentArtTHreshold);
    const QString original = comment->comment();
    // Pieces are separators plus one, so runs count in full: "a b c" has 3 pieces and "a  b", with
    // two spaces, also has 3. With a threshold of 3 both are filtered, with 4 neither. An empty
    // comment has 1 piece, so a threshold of 0 or 1 filters everything that gets this far.
    quint64 pieces = 1;
    for (QChar unit : original) {
        if (separators.characterIsMember(unit.unicode()))
            ++pieces;
    }
    // Unsigned on purpose: a negative threshold reads as a huge one and filters nothing.
    if (pieces < quint64(threshold))
        return;

    // Any type but 0 replaces the whole text with the configured message, or with nothing if none
    // is set; 0 keeps the text and drops its separators, turning "a b c" into "abc".
    if (m_defaults->integerForKey(PrefKeyCommentArtFilterType) != 0)
        comment->modifyCommentTo(m_defaults->stringForKey(PrefKeyCommentArtReplaceMessage).value_or(QString()));
    else
        comment->modifyCommentTo(removeCharactorsFromString(original, separators));
}

QString Sievelet::removeCharactorsFromString(const QString &string, const CharacterSet &set)
{
    QString result;
    result.reserve(string.size());
    for (QChar unit : string) {
        if (!set.characterIsMember(unit.unicode()))
            result.append(unit);
    }
    return result;
}

void Sievelet::startConnection(const std::shared_ptr<CommentVector> &vector,
                               const std::shared_ptr<NicoLivePlayerstatus> &, bool owner)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Comment);
    if (!owner || !vector)
        return;
    // The keep-alive wait starts with the connection, so a broadcast with no comments at all still
    // gets its first "/keepalive".
    makeKeepaliveMonitor(vector);
    {
        std::lock_guard lock(m_mutex);
        // Must be set before the source starts: its first tick is due at once and would otherwise
        // measure from an older reset time.
        m_lastResetTime = m_services.clock->now();
    }
    setupPostResetTimer(vector);
}

// Each comment on the owner's connection pushes the keep-alive back by a full interval. With 180
// s, comments at 0 s and 100 s move it from 180 s to 280 s, so it is posted only after a quiet
// spell.
void Sievelet::processComment(const std::shared_ptr<CommentVector> &vector, const QString &, bool owner)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Comment);
    if (!owner || !vector)
        return;
    // Re-arming replaces, and so invalidates, the timer still waiting.
    makeKeepaliveMonitor(vector);
}

double Sievelet::keepAliveIntervalSeconds() const
{
    return intervalSeconds(*m_defaults, PrefKeyKeepAliveInterval, m_defaultKeepAliveMinutes);
}

double Sievelet::resetIntervalSeconds() const
{
    return intervalSeconds(*m_defaults, PrefKeyResetInterval, m_defaultResetMinutes);
}

void Sievelet::makeKeepaliveMonitor(const std::shared_ptr<CommentVector> &vector)
{
    const std::int64_t fire = m_services.clock->nowNanos() + Clock::secondsToNanos(keepAliveIntervalSeconds());
    std::shared_ptr<Timer> replaced;
    {
        std::lock_guard lock(m_mutex);
        // Stored even while keep-alive is off, so that switching it on later can arm the timer for
        // what is left of the wait.
        m_keepaliveWait = KeepaliveWait { fire, vector };
        replaced = armKeepaliveLocked();
    }
    // One keep-alive at a time: a timer left armed for an earlier connection would
    // still post to it once.
    if (replaced && replaced->isValid())
        replaced->invalidate();
}

// Call with m_mutex held. Stores a new timer, or null when nothing is to be armed, and hands back
// the old one for the caller to invalidate after unlocking. The due time is absolute: for a wait
// ending at 180 s, switching on at 100 s still fires at 180 s, and switching on at 200 s arms
// nothing.
std::shared_ptr<Timer> Sievelet::armKeepaliveLocked()
{
    const std::shared_ptr<RunLoop> runloop = m_services.application ? m_services.application->runloop() : nullptr;
    std::shared_ptr<Timer> timer;
    // A wait that has ended while keep-alive was off posted nothing, and nothing is armed
    // until the next comment.
    if (runloop && m_keepaliveWait && m_keepaliveWait->fireNanos > m_services.clock->nowNanos()
        && m_defaults->boolForKey(PrefKeyEnablePostKeepAlive)) {
        auto liveness = m_liveness;
        // One-shot: after it fires, the next comment has to arm another. The vector travels as the
        // timer's user info, which keepalive() reads back.
        timer = Timer::create(Clock::fromNanos(m_keepaliveWait->fireNanos), 0, false, std::any(m_keepaliveWait->vector),
                              [this, liveness](Timer &fired) {
                                  std::lock_guard lock(liveness->mutex);
                                  if (liveness->alive)
                                      keepalive(fired);
                              });
        runloop->addTimer(timer);
    }
    return std::exchange(m_postKeepAliveTimer, timer);
}

void Sievelet::keepaliveSwitched()
{
    std::shared_ptr<Timer> replaced;
    {
        std::lock_guard lock(m_mutex);
        // Switched off, an armed timer still fires and posts nothing.
        if (m_postKeepAliveTimer && m_postKeepAliveTimer->isValid())
            return;
        replaced = armKeepaliveLocked();
    }
    if (replaced && replaced->isValid())
        replaced->invalidate();
}

// Runs with the liveness mutex held. The setting is read when the timer fires, not when it was
// armed.
void Sievelet::keepalive(Timer &timer)
{
    if (!m_defaults->boolForKey(PrefKeyEnablePostKeepAlive))
        return;
    // This form of any_cast yields null on a type mismatch instead of throwing, so the user info
    // must hold exactly this shared_ptr type.
    const auto *vector = std::any_cast<std::shared_ptr<CommentVector>>(&timer.userInfo());
    if (vector && *vector)
        (*vector)->postOwnerComment(QStringLiteral("/keepalive"), std::nullopt, std::nullopt);
}

void Sievelet::setupPostResetTimer(const std::shared_ptr<CommentVector> &vector)
{
    auto source = DispatchSource::createTimer(m_queue);
    std::shared_ptr<DispatchSource> replaced;
    {
        std::lock_guard lock(m_mutex);
        replaced = std::exchange(m_postResetMonitorSource, source);
    }
    // A source dropped without cancelling would tick for its connection forever.
    if (replaced)
        replaced->cancel();

    auto liveness = m_liveness;
    // The source owns its handler, so a strong reference captured here would form a cycle and keep
    // the source alive for good.
    const std::weak_ptr<DispatchSource> ticking = source;
    source->setEventHandler([this, liveness, vector, ticking] {
        std::lock_guard lock(liveness->mutex);
        const std::shared_ptr<DispatchSource> self = ticking.lock();
        if (liveness->alive && self)
            postResetTick(*vector, *self);
    });
    // The handler of a replaced source runs after the new one is stored: it must only
    // drop the field while it still holds this source.
    const DispatchSource *cancelled = source.get();
    source->setCancelHandler([this, liveness, cancelled] {
        std::lock_guard livenessLock(liveness->mutex);
        if (!liveness->alive)
            return;
        std::lock_guard lock(m_mutex);
        if (m_postResetMonitorSource.get() == cancelled)
            m_postResetMonitorSource.reset();
    });
    // The first tick is due at once and then every second. Both handlers are set before resume(),
    // so no tick can find them missing.
    source->setTimer(DispatchSource::kNow, kResetTickNanos, kResetTickLeewayNanos);
    source->resume();
}

// One step of the cycle, in two stages kept apart by m_readyToPostReset: false until the notice is
// posted, true until "/reset" follows. With an interval of 1800 s the notice goes out at 1770 s
// and "/reset" at 1800 s, and the count starts again from there.
void Sievelet::postResetTick(CommentVector &vector, DispatchSource &source)
{
    if (!m_defaults->boolForKey(PrefKeyEnablePostReset)) {
        // The cycle stands still until the setting changes, which wakes the source.
        source.idleUntil(DispatchSource::kForever);
        return;
    }
    // Read afresh on each tick, so a changed interval applies to the cycle already running.
    const double interval = resetIntervalSeconds();
    QDateTime lastReset;
    {
        std::lock_guard lock(m_mutex);
        lastReset = m_lastResetTime;
    }
    const double elapsed = double(m_services.clock->nowNanos() - Clock::toNanos(lastReset)) / double(kNanosPerSecond);

    if (elapsed >= interval - kResetNoticeLeadSeconds && !m_readyToPostReset.load()) {
        vector.posOwnertVIPComment(m_defaults->stringForKey(PrefKeyResetNotifyMessage).value_or(QString()),
                                   m_defaults->stringForKey(PrefKeyResetVIPName).value_or(QString()),
                                   m_defaults->stringForKey(PrefKeyResetVIPColor).value_or(QString()).toLower());
        m_readyToPostReset = true;
    }
    // Not an else: a tick that finds the interval already over with no notice posted sends both,
    // notice first.
    if (elapsed >= interval && m_readyToPostReset.load()) {
        vector.postOwnerComment(QStringLiteral("/reset"), std::nullopt, std::nullopt);
        m_readyToPostReset = false;
        std::lock_guard lock(m_mutex);
        m_lastResetTime = m_services.clock->now();
        // The local copy must follow, or the idle time below would be worked out from the finished
        // cycle.
        lastReset = m_lastResetTime;
    }
    // The ticks before the next notice or "/reset" would only look; with these settings
    // (a change wakes the source) nothing can happen before then.
    const double nextPostAfter = m_readyToPostReset.load() ? interval : interval - kResetNoticeLeadSeconds;
    // For an interval of 1800 s this idles until 1769.999 s after the last reset while the notice
    // is pending, and until 1799.999 s once it is posted.
    source.idleUntil(Clock::toNanos(lastReset) + Clock::secondsToNanos(nextPostAfter) - kIdleMarginNanos);
}

// Wakes the source so that a tick works out its next due time from the new settings; before the
// first owner connection there is none to wake.
void Sievelet::resetSettingsChanged()
{
    std::shared_ptr<DispatchSource> source;
    {
        std::lock_guard lock(m_mutex);
        source = m_postResetMonitorSource;
    }
    if (source)
        source->wake();
}

void Sievelet::disconnect()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Comment);
    std::shared_ptr<Timer> timer;
    std::shared_ptr<DispatchSource> source;
    {
        std::lock_guard lock(m_mutex);
        timer = m_postKeepAliveTimer;
        source = m_postResetMonitorSource;
        // Without this, switching keep-alive on after the disconnect would find the old wait and
        // arm a timer for the closed connection.
        m_keepaliveWait.reset();
    }
    if (timer && timer->isValid())
        timer->invalidate();
    // Called with m_mutex released, since the cancel handler takes it to clear
    // m_postResetMonitorSource.
    if (source)
        source->cancel();
}

VARNHOLD_PLUGIN(Sievelet)

} // namespace varnhold
