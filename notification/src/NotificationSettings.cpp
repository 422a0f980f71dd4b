/*
 * Defines the texts under which the notification settings are stored. Each text is the constant's
 * name without its PrefKey prefix, so one leads to the other. Including the header here matters: a
 * const at namespace scope is local to its source file unless an extern declaration has been seen,
 * and without it other files would fail to link. The strings may be built during static
 * initialization, so a static initializer in another file should not read them.
 */
#include "NotificationSettings.h"

namespace varnhold {

const QString PrefKeyNotifySoundOutputTo = QStringLiteral("NotifySoundOutputTo");
const QString PrefKeyNotifySoundVolume = QStringLiteral("NotifySoundVolume");
// The switches follow one pattern: NotifyBanner or NotifySound, the event, then AtOwner or
// AtListener. The event tests assemble keys from these parts, so a key that breaks the pattern
// would not be reached by them.
const QString PrefKeyNotifyBannerFirstCommentAtOwner = QStringLiteral("NotifyBannerFirstCommentAtOwner");
const QString PrefKeyNotifyBannerFirstCommentAtListener = QStringLiteral("NotifyBannerFirstCommentAtListener");
const QString PrefKeyNotifySoundFirstCommentAtOwner = QStringLiteral("NotifySoundFirstCommentAtOwner");
const QString PrefKeyNotifySoundFirstCommentAtListener = QStringLiteral("NotifySoundFirstCommentAtListener");
// A sound name has no owner or listener part: one sound per event serves both kinds of connection.
const QString PrefKeyNotifySoundFirstCommentSoundName = QStringLiteral("NotifySoundFirstCommentSoundName");
const QString PrefKeyNotifyBannerEveryCommentAtOwner = QStringLiteral("NotifyBannerEveryCommentAtOwner");
const QString PrefKeyNotifyBannerEveryCommentAtListener = QStringLiteral("NotifyBannerEveryCommentAtListener");
const QString PrefKeyNotifySoundEveryCommentAtOwner = QStringLiteral("NotifySoundEveryCommentAtOwner");
const QString PrefKeyNotifySoundEveryCommentAtListener = QStringLiteral("NotifySoundEveryCommentAtListener");
const QString PrefKeyNotifySoundEveryCommentSoundName = QStringLiteral("NotifySoundEveryCommentSoundName");
const QString PrefKeyNotifyBannerNGCommentAtOwner = QStringLiteral("NotifyBannerNGCommentAtOwner");
const QString PrefKeyNotifyBannerNGCommentAtListener = QStringLiteral("NotifyBannerNGCommentAtListener");
const QString PrefKeyNotifySoundNGCommentAtOwner = QStringLiteral("NotifySoundNGCommentAtOwner");
const QString PrefKeyNotifySoundNGCommentAtListener = QStringLiteral("NotifySoundNGCommentAtListener");
const QString PrefKeyNotifySoundNGCommentSoundName = QStringLiteral("NotifySoundNGCommentSoundName");
const QString PrefKeyNotifyUserDefinedTimeValue = QStringLiteral("NotifyUserDefinedTimeValue");
const QString PrefKeyNotifyBannerUserDefinedAtOwner = QStringLiteral("NotifyBannerUserDefinedAtOwner");
const QString PrefKeyNotifyBannerUserDefinedAtListener = QStringLiteral("NotifyBannerUserDefinedAtListener");
const QString PrefKeyNotifySoundUserDefinedAtOwner = QStringLiteral("NotifySoundUserDefinedAtOwner");
const QString PrefKeyNotifySoundUserDefinedAtListener = QStringLiteral("NotifySoundUserDefinedAtListener");
const QString PrefKeyNotifySoundUserDefinedSoundName = QStringLiteral("NotifySoundUserDefinedSoundName");
const QString PrefKeyNotifyBannerRemain3minAtOwner = QStringLiteral("NotifyBannerRemain3minAtOwner");
const QString PrefKeyNotifyBannerRemain3minAtListener = QStringLiteral("NotifyBannerRemain3minAtListener");
const QString PrefKeyNotifySoundRemain3minAtOwner = QStringLiteral("NotifySoundRemain3minAtOwner");
const QString PrefKeyNotifySoundRemain3minAtListener = QStringLiteral("NotifySoundRemain3minAtListener");
const QString PrefKeyNotifySoundRemain3minSoundName = QStringLiteral("NotifySoundRemain3minSoundName");
const QString PrefKeyNotifyBannerRemain1minAtOwner = QStringLiteral("NotifyBannerRemain1minAtOwner");
const QString PrefKeyNotifyBannerRemain1minAtListener = QStringLiteral("NotifyBannerRemain1minAtListener");
const QString PrefKeyNotifySoundRemain1minAtOwner = QStringLiteral("NotifySoundRemain1minAtOwner");
const QString PrefKeyNotifySoundRemain1minAtListener = QStringLiteral("NotifySoundRemain1minAtListener");
const QString PrefKeyNotifySoundRemain1minSoundName = QStringLiteral("NotifySoundRemain1minSoundName");
// The cap test writes this key as a literal, so a changed text here needs the same change there.
const QString PrefKeyNotificationMaxPerMinute = QStringLiteral("NotificationMaxPerMinute");

} // namespace varnhold
