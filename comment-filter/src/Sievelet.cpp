#include "Sievelet.h"

#include "SieveletPreferencesViewController.h"
#include "SieveletSettings.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/time/DispatchQueue.h"
#include "platform/time/RunLoop.h"
#include "platform/time/Timer.h"
#include "platform/ui/MenuItem.h"
#include "varnhold/PluginEntry.h"
#include "varnhold/PluginSkeleton.h"

namespace varnhold {
namespace {

const QString kStringsTable = QStringLiteral("SieveletsPreference");
const QString kPreferencesNib = QStringLiteral("SieveletPreferencesView");
constexpr std::int64_t kResetTickNanos = 1'000'000'000;
constexpr std::int64_t kResetTickLeewayNanos = 100'000'000;
constexpr double kResetNoticeLeadSeconds = 30.0;

// Interval settings are minutes in single precision.
double minutesSetting(const UserDefaults &defaults, const QString &key)
{
    return double(defaults.floatForKey(key)) * 60.0;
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
}

Sievelet::~Sievelet()
{
    {
        // Waits for a running keep-alive or tick, and turns away any that comes later.
        std::lock_guard lock(m_liveness->mutex);
        m_liveness->alive = false;
    }
    std::shared_ptr<DispatchSource> source;
    {
        std::lock_guard lock(m_mutex);
        source = std::exchange(m_postResetMonitorSource, nullptr);
    }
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
    m_enableFiltering = false;
    item->setState(MenuItem::Off);
    std::lock_guard lock(m_mutex);
    m_pluginMenuItem = item;
    return item;
}

void Sievelet::toggleFilterMenu(MenuItem &sender)
{
    std::shared_ptr<MenuItem> topLevel;
    {
        std::lock_guard lock(m_mutex);
        topLevel = m_pluginMenuItem;
    }
    toggleMenuFlag(m_enableFiltering, sender, topLevel.get());
}

void Sievelet::modifyComment(const std::shared_ptr<NicoLiveComment> &comment)
{
    if (!comment || !m_enableFiltering.load())
        return;
    if (!m_defaults->boolForKey(PrefKeyEnableCommentArtFilter))
        return;
    if (comment->digest() || comment->attributedComment())
        return;

    const CharacterSet separators = CharacterSet::commentArtSeparatorSet();
    const qint64 threshold = m_defaults->integerForKey(PrefKeyCommentArtTHreshold);
    const QString original = comment->comment();
    quint64 pieces = 1;
    for (QChar unit : original) {
        if (separators.characterIsMember(unit.unicode()))
            ++pieces;
    }
    // Unsigned on purpose: a negative threshold reads as a huge one and filters nothing.
    if (pieces < quint64(threshold))
        return;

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
    if (!owner || !vector)
        return;
    makeKeepaliveMonitor(vector);
    {
        std::lock_guard lock(m_mutex);
        m_lastResetTime = m_services.clock->now();
    }
    setupPostResetTimer(vector);
}

void Sievelet::processComment(const std::shared_ptr<CommentVector> &vector, const QString &, bool owner)
{
    if (!owner || !vector)
        return;
    // Re-arming replaces, and so invalidates, the timer still waiting.
    makeKeepaliveMonitor(vector);
}

void Sievelet::makeKeepaliveMonitor(const std::shared_ptr<CommentVector> &vector)
{
    const std::shared_ptr<RunLoop> runloop = m_services.application ? m_services.application->runloop() : nullptr;
    if (!runloop)
        return;
    const double interval = minutesSetting(*m_defaults, PrefKeyKeepAliveInterval);
    const QDateTime fireDate = Clock::fromNanos(m_services.clock->nowNanos() + Clock::secondsToNanos(interval));
    auto liveness = m_liveness;
    auto timer = Timer::create(fireDate, 0, false, std::any(vector), [this, liveness](Timer &fired) {
        std::lock_guard lock(liveness->mutex);
        if (liveness->alive)
            keepalive(fired);
    });

    std::shared_ptr<Timer> replaced;
    {
        std::lock_guard lock(m_mutex);
        replaced = std::exchange(m_postKeepAliveTimer, timer);
    }
    // One keep-alive at a time: a timer left armed for an earlier connection would
    // still post to it once.
    if (replaced && replaced->isValid())
        replaced->invalidate();
    runloop->addTimer(timer);
}

void Sievelet::keepalive(Timer &timer)
{
    if (!m_defaults->boolForKey(PrefKeyEnablePostKeepAlive))
        return;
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
    source->setEventHandler([this, liveness, vector] {
        std::lock_guard lock(liveness->mutex);
        if (liveness->alive)
            postResetTick(*vector);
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
    source->setTimer(DispatchSource::kNow, kResetTickNanos, kResetTickLeewayNanos);
    source->resume();
}

void Sievelet::postResetTick(CommentVector &vector)
{
    if (!m_defaults->boolForKey(PrefKeyEnablePostReset))
        return;
    const double interval = minutesSetting(*m_defaults, PrefKeyResetInterval);
    QDateTime lastReset;
    {
        std::lock_guard lock(m_mutex);
        lastReset = m_lastResetTime;
    }
    const double elapsed = double(m_services.clock->nowNanos() - Clock::toNanos(lastReset)) / double(kNanosPerSecond);

    if (elapsed >= interval - kResetNoticeLeadSeconds && !m_readyToPostReset.load()) {
        vector.posOwnertVIPComment(m_defaults->stringForKey(PrefKeyResetNotifyMessage).value_or(QString()),
                                   m_defaults->stringForKey(PrefkeyResetVIPName).value_or(QString()),
                                   m_defaults->stringForKey(PrefKeyResetVIPColor).value_or(QString()).toLower());
        m_readyToPostReset = true;
    }
    if (elapsed >= interval && m_readyToPostReset.load()) {
        vector.postOwnerComment(QStringLiteral("/reset"), std::nullopt, std::nullopt);
        m_readyToPostReset = false;
        std::lock_guard lock(m_mutex);
        m_lastResetTime = m_services.clock->now();
    }
}

void Sievelet::disconnect()
{
    std::shared_ptr<Timer> timer;
    std::shared_ptr<DispatchSource> source;
    {
        std::lock_guard lock(m_mutex);
        timer = m_postKeepAliveTimer;
        source = m_postResetMonitorSource;
    }
    if (timer && timer->isValid())
        timer->invalidate();
    if (source)
        source->cancel();
}

VARNHOLD_PLUGIN(Sievelet)

} // namespace varnhold
