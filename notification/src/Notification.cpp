/*
 * Turns comments and points in a program's time into banners and sounds. Both routes end in
 * announce(), which picks the owner or listener switches; comment events also go through the menu
 * switch and the per-minute caps. startConnection() arms a one-second polling source for the
 * user-chosen time and two run-loop timers for the marks before the end, and
 * programStatusChanged() arms the marks again. Timer callbacks take the liveness lock first and
 * m_mutex second. text() takes m_mutex, so its callers must not hold that lock.
 */
#include "Notification.h"

#include "NotificationPreferenceViewController.h"
#include "NotificationSettings.h"

#include <varnhold/PluginEntry.h>
#include <varnhold/PluginSkeleton.h>
#include <varnhold/audio/SoundPlayerFactory.h>
#include <varnhold/foundation/Bundle.h>
#include <varnhold/foundation/ThreadRole.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/notify/NotificationPoster.h>
#include <varnhold/time/DispatchQueue.h>
#include <varnhold/time/RunLoop.h>
#include <varnhold/time/Timer.h>
#include <varnhold/ui/MenuItem.h>

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>

namespace varnhold {

const double PluginVersion = 0.1;
const double MinutePerSec = 60.0;
const double Remain3min = 180.0;
const double Remain1min = 60.0;
const double ProgramFrame = 1800.0;

namespace {

const QString kStringsTable = QStringLiteral("NotificationPreference");
const QString kPreferencesNib = QStringLiteral("NotificationPreferenceView");
const QString kFirstCommentName = QStringLiteral("New commer message");
const QString kEveryCommentName = QStringLiteral("Comment content");
const QString kNGCommentName = QStringLiteral("NG comment");
const QString kTimeLeftName = QStringLiteral("Time left");
constexpr std::int64_t kUserTimerTickNanos = 1'000'000'000;
constexpr std::int64_t kUserTimerLeewayNanos = 100'000'000;

// What a remaining-time timer carries ("status", "owner").
struct RemainTimerInfo {
    std::shared_ptr<NicoLivePlayerstatus> status;
    bool owner = false;
};

// The image as TIFF, the form the notification service is handed; none for no image.
std::optional<QByteArray> tiffOf(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    // A failed write, for example where no TIFF writer is available, gives no image, and the
    // banner goes out without one.
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

} // namespace

QString Notification::pluginName()
{
    return QStringLiteral("Notification");
}

// Reads the output devices once. The map is const, so the comment thread and the timers can use it
// without a lock; a failed lookup leaves it empty.
Notification::Notification(std::shared_ptr<Bundle> bundle, const PluginServices &services)
    : m_pluginBundle(std::move(bundle))
    , m_defaults(services.defaults)
    , m_audioDevices(
          CreateAudoiDeviceDict(kAudioDevicePropertyScopeOutput, services.audioDevices).value_or(AudioDeviceMap()))
    , m_services(services)
    , m_bannerCap(services.clock, QStringLiteral("Notification banners"))
    , m_soundCap(services.clock, QStringLiteral("Notification sounds"))
{
}

// Shuts callbacks out first and stops the timers afterwards, so a cancel handler that runs during
// the stop turns back at the alive flag and leaves the members alone.
Notification::~Notification()
{
    {
        // Waits for a running mark or tick and turns away any that comes later.
        std::lock_guard lock(m_liveness->mutex);
        m_liveness->alive = false;
    }
    std::shared_ptr<DispatchSource> source;
    std::shared_ptr<Timer> timers[2];
    {
        std::lock_guard lock(m_mutex);
        source = std::exchange(m_userTimerSource, nullptr);
        timers[0] = std::exchange(m_remain3minuteTimer, nullptr);
        timers[1] = std::exchange(m_remain1minuteTimer, nullptr);
    }
    if (source)
        source->cancel();
    for (const auto &timer : timers) {
        if (timer)
            timer->invalidate();
    }
}

QString Notification::humanReadablePluginName() const
{
    return QStringLiteral("Notification Plugin");
}

std::optional<QVariantMap> Notification::defaultsDictionary(const std::shared_ptr<Bundle> &bundle)
{
    if (bundle) {
        std::lock_guard lock(m_mutex);
        m_pluginBundle = bundle;
    }
    return readDefaultsResource(bundle.get(), QStringLiteral("NotificationDefaults"));
}

const PreferencePaneClass *Notification::pluginPreferenceClassName() const
{
    static const PreferencePaneClass paneClass { QStringLiteral("NotificationPreferenceViewController"),
                                                 [](const QString &nibName, const std::shared_ptr<Bundle> &bundle,
                                                    const PluginServices &services) -> std::unique_ptr<PreferencePane> {
                                                     return std::make_unique<NotificationPreferenceViewController>(
                                                         nibName, bundle, services);
                                                 } };
    return &paneClass;
}

std::optional<QString> Notification::nibName() const
{
    return kPreferencesNib;
}

// Copies the bundle pointer under the lock and looks the string up outside it, so a bundle
// replaced meanwhile stays alive for this lookup. Without a bundle the key itself is the text.
QString Notification::text(const QString &key) const
{
    std::shared_ptr<Bundle> bundle;
    {
        std::lock_guard lock(m_mutex);
        bundle = m_pluginBundle;
    }
    return bundle ? localizedText(*bundle, key, kStringsTable) : key;
}

// Checks under the lock, builds outside it and locks again to store, because text() takes the same
// non-recursive mutex. The main-thread rule keeps two callers from both building an item in the
// gap.
std::shared_ptr<MenuItem> Notification::pluginMenuItem()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    {
        std::lock_guard lock(m_mutex);
        if (m_pluginMenuItem)
            return m_pluginMenuItem;
    }
    auto item = MenuItem::create(text(QStringLiteral("MenuNotification")), QStringLiteral("toggleNotify"),
                                 [this](MenuItem &sender) { toggleNotify(sender); });
    item->setState(MenuItem::On);
    // The flag starts false, so comment events stay silent until the item is first asked for.
    m_enableNotification = true;
    std::lock_guard lock(m_mutex);
    m_pluginMenuItem = item;
    return item;
}

void Notification::toggleNotify(MenuItem &sender)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    std::shared_ptr<MenuItem> topLevel;
    {
        std::lock_guard lock(m_mutex);
        topLevel = m_pluginMenuItem;
    }
    toggleMenuFlag(m_enableNotification, sender, topLevel.get());
}

void Notification::startConnection(const std::shared_ptr<CommentVector> &,
                                   const std::shared_ptr<NicoLivePlayerstatus> &status, bool owner)
{
    if (!status)
        return;
    setupUserdefinedTimer(status, owner);
    setupRemainTimers(status, owner);
}

// Tests each kind separately, so one comment can be announced up to three times: a first comment
// that is also NG goes through the first-comment, NG and every-comment switches in turn. A missing
// status or user becomes empty text or a null image.
void Notification::processCommentWithClass(const std::shared_ptr<CommentVector> &,
                                           const std::shared_ptr<NicoLiveComment> &comment, bool owner)
{
    if (!comment)
        return;
    // Read once, so a menu click on the main thread cannot split the announcements of one comment.
    const bool enabled = m_enableNotification.load();
    const std::shared_ptr<NicoLivePlayerstatus> &status = comment->status();
    const std::shared_ptr<NicoLiveUser> &user = comment->user();
    const QString programTitle = status ? status->programTitle() : QString();
    const QImage userThumbnail = user ? user->thumbnail() : QImage();

    if (comment->firstComment()) {
        static const EventKeys keys { PrefKeyNotifyBannerFirstCommentAtOwner, PrefKeyNotifyBannerFirstCommentAtListener,
                                      PrefKeyNotifySoundFirstCommentAtOwner, PrefKeyNotifySoundFirstCommentAtListener,
                                      PrefKeyNotifySoundFirstCommentSoundName };
        announce(keys, owner, enabled, programTitle, user ? user->nickname().value_or(QString()) : QString(),
                 kFirstCommentName, status ? status->thumbnail() : QImage(), 0, true);
    }
    // The NG switches are edited in the pane, so an NG comment is announced like the
    // others rather than the switches doing nothing.
    if (comment->NG()) {
        static const EventKeys keys { PrefKeyNotifyBannerNGCommentAtOwner, PrefKeyNotifyBannerNGCommentAtListener,
                                      PrefKeyNotifySoundNGCommentAtOwner, PrefKeyNotifySoundNGCommentAtListener,
                                      PrefKeyNotifySoundNGCommentSoundName };
        announce(keys, owner, enabled, programTitle, comment->comment(), kNGCommentName, userThumbnail, 0, true);
    }
    static const EventKeys everyKeys { PrefKeyNotifyBannerEveryCommentAtOwner,
                                       PrefKeyNotifyBannerEveryCommentAtListener, PrefKeyNotifySoundEveryCommentAtOwner,
                                       PrefKeyNotifySoundEveryCommentAtListener,
                                       PrefKeyNotifySoundEveryCommentSoundName };
    announce(everyKeys, owner, enabled, user ? user->handlename().value_or(QString()) : QString(), comment->comment(),
             kEveryCommentName, userThumbnail, 0, true);
}

// Sends one event to two channels, each with its own switch and cap. A false gated stops the
// event; the timer events pass true and so ignore the menu switch. The notification service is
// tested before admit(), so a banner that cannot be shown does not count against the cap.
void Notification::announce(const EventKeys &keys, bool owner, bool gated, const QString &title,
                            const QString &description, const QString &name, const QImage &icon, int priority,
                            bool capped)
{
    if (!gated)
        return;
    // Clamped before it is narrowed to int: a stored -5 becomes 0 and 5000000 becomes 1000000.
    // Uncapped events pass 0.
    const int cap
        = capped ? int(std::clamp<qint64>(m_defaults->integerForKey(PrefKeyNotificationMaxPerMinute), 0, 1000000)) : 0;
    if (m_defaults->boolForKey(owner ? keys.bannerAtOwner : keys.bannerAtListener) && m_services.notifications) {
        // Stands in for banners held back: one text with their count and no icon. It uses no local
        // of this call, and the sound callback below copies its name for the same reason.
        const auto more = [this](int held) {
            m_services.notifications->notifyWithTitle(text(QStringLiteral("MoreComments")).arg(held), QString(),
                                                      kEveryCommentName, std::nullopt, 0, false, {});
        };
        // The icon is encoded for admitted banners only, so held-back ones cost no TIFF.
        if (m_bannerCap.admit(cap, more))
            m_services.notifications->notifyWithTitle(title, description, name, tiffOf(icon), priority, false, {});
    }
    if (m_defaults->boolForKey(owner ? keys.soundAtOwner : keys.soundAtListener)) {
        const QString sound = m_defaults->stringForKey(keys.soundName).value_or(QString());
        if (m_soundCap.admit(cap, [this, sound](int) { playSound(sound); }))
            playSound(sound);
    }
}

void Notification::playSound(const QString &name)
{
    if (!m_services.sounds)
        return;
    const std::shared_ptr<SoundPlayer> sound = m_services.sounds->soundNamed(name);
    if (!sound)
        return;
    // The stored value is a device name, the key of m_audioDevices, and the player is given the
    // identifier it maps to. For a name that is not in the map no device is set, and the sound is
    // still played.
    if (const auto device = m_defaults->stringForKey(PrefKeyNotifySoundOutputTo)) {
        if (const auto found = m_audioDevices.find(*device); found != m_audioDevices.end())
            sound->setPlaybackDeviceIdentifier(found->second);
    }
    sound->setVolume(double(m_defaults->floatForKey(PrefKeyNotifySoundVolume)));
    sound->play();
}

// Stops the two remaining-time timers but leaves them in their fields, where a later
// setupRemainTimers() can replace them. The pointers are copied so that invalidate() runs without
// m_mutex.
void Notification::disconnect()
{
    std::shared_ptr<Timer> timers[2];
    {
        std::lock_guard lock(m_mutex);
        timers[0] = m_remain3minuteTimer;
        timers[1] = m_remain1minuteTimer;
    }
    for (const auto &timer : timers) {
        if (timer && timer->isValid())
            timer->invalidate();
    }
}

// Arms an announcement at the start plus the chosen minutes. With a start at 20:00 and a value of
// 25 the offset is 25 * 60 = 1500 seconds, so it is due at 20:25; joining at 20:30 arms nothing.
void Notification::setupUserdefinedTimer(const std::shared_ptr<NicoLivePlayerstatus> &status, bool owner)
{
    const QDateTime start = status->startTime();
    if (!start.isValid())
        return;
    const double offset = double(m_defaults->floatForKey(PrefKeyNotifyUserDefinedTimeValue)) * MinutePerSec;
    const std::int64_t fireNanos = Clock::toNanos(start) + Clock::secondsToNanos(offset);
    const std::shared_ptr<Clock> &clock = m_services.clock;
    if (fireNanos <= clock->nowNanos())
        return;

    auto queue = DispatchQueue::createConcurrent(clock, pluginName());
    auto source = DispatchSource::createTimer(queue);
    auto liveness = m_liveness;
    // Weak, because the source keeps its handler: a strong pointer in there would make the source
    // own itself.
    std::weak_ptr<DispatchSource> weakSource = source;
    // Runs every second and returns until the clock has reached fireNanos, so the announcement
    // comes with the first tick at or after that moment, and the source then cancels itself. The
    // liveness lock is held throughout, which keeps the destructor waiting meanwhile.
    source->setEventHandler([this, liveness, weakSource, fireNanos, status, owner] {
        std::lock_guard lock(liveness->mutex);
        if (!liveness->alive || fireNanos > m_services.clock->nowNanos())
            return;
        userDefinedTick(status, owner);
        if (auto fired = weakSource.lock())
            fired->cancel();
    });
    // A stopped timer clears the field only while it still holds that timer: the next
    // connection may have stored its own in between.
    const DispatchSource *stopped = source.get();
    // The raw pointer is an identity to compare and is not dereferenced.
    source->setCancelHandler([this, liveness, stopped] {
        std::lock_guard livenessLock(liveness->mutex);
        if (!liveness->alive)
            return;
        std::lock_guard lock(m_mutex);
        if (m_userTimerSource.get() == stopped)
            m_userTimerSource.reset();
    });
    source->setTimer(DispatchSource::kNow, kUserTimerTickNanos, kUserTimerLeewayNanos);

    std::shared_ptr<DispatchSource> replaced;
    {
        // The new source is stored before the old one is cancelled, so the old one's cancel
        // handler finds a different pointer and leaves the field alone.
        std::lock_guard lock(m_mutex);
        m_queue = queue;
        replaced = std::exchange(m_userTimerSource, source);
    }
    if (replaced)
        replaced->cancel();
    // Resumed last: a tick already due could otherwise cancel the source before it was stored, and
    // the field would keep a stopped one.
    source->resume();
}

void Notification::userDefinedTick(const std::shared_ptr<NicoLivePlayerstatus> &status, bool owner)
{
    static const EventKeys keys { PrefKeyNotifyBannerUserDefinedAtOwner, PrefKeyNotifyBannerUserDefinedAtListener,
                                  PrefKeyNotifySoundUserDefinedAtOwner, PrefKeyNotifySoundUserDefinedAtListener,
                                  PrefKeyNotifySoundUserDefinedSoundName };
    announce(keys, owner, true, status->programTitle(), text(QStringLiteral("UserDefineTime")), kTimeLeftName,
             status->thumbnail(), 1);
}

void Notification::programStatusChanged(const std::shared_ptr<NicoLivePlayerstatus> &status, bool owner)
{
    // The marks follow the new end (an extension); the user-defined time keeps its start.
    if (status)
        setupRemainTimers(status, owner, true);
}

// Builds both marks, then swaps them in one by one. For an end at 21:00 seen at 20:58, the
// one-minute timer is set for 20:59 and the three-minute one is null, since 20:57 is past. A new
// connection then leaves the three-minute field alone, while followEnd empties it and stops the
// old timer. Without a run loop or a valid end nothing changes.
void Notification::setupRemainTimers(const std::shared_ptr<NicoLivePlayerstatus> &status, bool owner, bool followEnd)
{
    const std::shared_ptr<RunLoop> runloop = m_services.application ? m_services.application->runloop() : nullptr;
    if (!runloop || !status->endTime().isValid())
        return;
    const std::pair<std::shared_ptr<Timer> Notification::*, std::shared_ptr<Timer>> marks[] = {
        { &Notification::m_remain1minuteTimer,
          makeRemainTimer(Remain1min, status, owner, &Notification::remain1minute) },
        { &Notification::m_remain3minuteTimer,
          makeRemainTimer(Remain3min, status, owner, &Notification::remain3minute) },
    };
    for (const auto &[field, timer] : marks) {
        // A mark already past leaves the stored timer as it was, unless the end it counts
        // down to has moved.
        if (!timer && !followEnd)
            continue;
        std::shared_ptr<Timer> replaced;
        {
            std::lock_guard lock(m_mutex);
            replaced = std::exchange(this->*field, timer);
        }
        if (replaced)
            replaced->invalidate();
        // Added after it is stored, so disconnect() on another thread can already find a timer
        // that runs.
        if (timer)
            runloop->addTimer(timer);
    }
}

// Sets the first firing beforeEnd seconds ahead of the end and repeats it every ProgramFrame: an
// end at 21:00 with 180 seconds gives 20:57, then 21:27. Returns null when the first moment is not
// in the future, without trying a later frame.
std::shared_ptr<Timer> Notification::makeRemainTimer(double beforeEnd,
                                                     const std::shared_ptr<NicoLivePlayerstatus> &status, bool owner,
                                                     void (Notification::*callback)(Timer &))
{
    const std::int64_t fireNanos = Clock::toNanos(status->endTime()) - Clock::secondsToNanos(beforeEnd);
    if (fireNanos <= m_services.clock->nowNanos())
        return nullptr;
    auto liveness = m_liveness;
    return Timer::create(Clock::fromNanos(fireNanos), ProgramFrame, true, RemainTimerInfo { status, owner },
                         [this, liveness, callback](Timer &fired) {
                             // The closure shares ownership of the liveness block, so this lock
                             // still exists if the timer fires after the plug-in is gone.
                             std::lock_guard lock(liveness->mutex);
                             if (liveness->alive)
                                 (this->*callback)(fired);
                         });
}

void Notification::remain3minute(Timer &timer)
{
    static const EventKeys keys { PrefKeyNotifyBannerRemain3minAtOwner, PrefKeyNotifyBannerRemain3minAtListener,
                                  PrefKeyNotifySoundRemain3minAtOwner, PrefKeyNotifySoundRemain3minAtListener,
                                  PrefKeyNotifySoundRemain3minSoundName };
    remainMark(timer, keys, QStringLiteral("Remain3Minute"));
}

void Notification::remain1minute(Timer &timer)
{
    static const EventKeys keys { PrefKeyNotifyBannerRemain1minAtOwner, PrefKeyNotifyBannerRemain1minAtListener,
                                  PrefKeyNotifySoundRemain1minAtOwner, PrefKeyNotifySoundRemain1minAtListener,
                                  PrefKeyNotifySoundRemain1minSoundName };
    remainMark(timer, keys, QStringLiteral("Remain1Minute"));
}

// Common end of both marks. Status and role come from the timer's own info, so a timer speaks for
// the program it was made for. The pointer form of any_cast gives null for another type and does
// not throw.
void Notification::remainMark(Timer &timer, const EventKeys &keys, const QString &descriptionKey)
{
    const auto *info = std::any_cast<RemainTimerInfo>(&timer.userInfo());
    if (!info || !info->status)
        return;
    announce(keys, info->owner, true, info->status->programTitle(), text(descriptionKey), kTimeLeftName,
             info->status->thumbnail(), 1);
}

VARNHOLD_PLUGIN(Notification)

} // namespace varnhold
