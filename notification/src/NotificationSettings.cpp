#include "NotificationSettings.h"

namespace varnhold {

const QString PrefkeyNotifySoundOutputTo = QStringLiteral("NotifySoundOutputTo");
const QString PrefkeyNotifySoundVolume = QStringLiteral("NotifySoundVolume");
const QString PrefkeyNotifyBannerFirstCommentAtOwner = QStringLiteral("NotifyBannerFirstCommentAtOwner");
const QString PrefkeyNotifyBannerFirstCommentAtListener = QStringLiteral("NotifyBannerFirstCommentAtListener");
const QString PrefkeyNotifySoundFirstCommentAtOwner = QStringLiteral("NotifySoundFirstCommentAtOwner");
const QString PrefkeyNotifySoundFirstCommentAtListener = QStringLiteral("NotifySoundFirstCommentAtListener");
const QString PrefkeyNotifySoundFirstCommentSoundName = QStringLiteral("NotifySoundFirstCommentSoundName");
const QString PrefkeyNotifyBannerEveryCommentAtOwner = QStringLiteral("NotifyBannerEveryCommentAtOwner");
const QString PrefkeyNotifyBannerEveryCommentAtListener = QStringLiteral("NotifyBannerEveryCommentAtListener");
const QString PrefkeyNotifySoundEveryCommentAtOwner = QStringLiteral("NotifySoundEveryCommentAtOwner");
const QString PrefkeyNotifySoundEveryCommentAtListener = QStringLiteral("NotifySoundEveryCommentAtListener");
const QString PrefkeyNotifySoundEveryCommentSoundName = QStringLiteral("NotifySoundEveryCommentSoundName");
const QString PrefkeyNotifyBannerNGCommentAtOwner = QStringLiteral("NotifyBannerNGCommentAtOwner");
const QString PrefkeyNotifyBannerNGCommentAtListener = QStringLiteral("NotifyBannerNGCommentAtListener");
const QString PrefkeyNotifySoundNGCommentAtOwner = QStringLiteral("NotifySoundNGCommentAtOwner");
const QString PrefkeyNotifySoundNGCommentAtListener = QStringLiteral("NotifySoundNGCommentAtListener");
const QString PrefkeyNotifySoundNGCommentSoundName = QStringLiteral("NotifySoundNGCommentSoundName");
const QString PrefkeyNotifyUserDefinedTimeValue = QStringLiteral("NotifyUserDefinedTimeValue");
const QString PrefkeyNotifyBannerUserDefinedAtOwner = QStringLiteral("NotifyBannerUserDefinedAtOwner");
const QString PrefkeyNotifyBannerUserDefinedAtListener = QStringLiteral("NotifyBannerUserDefinedAtListener");
const QString PrefkeyNotifySoundUserDefinedAtOwner = QStringLiteral("NotifySoundUserDefinedAtOwner");
const QString PrefkeyNotifySoundUserDefinedAtListener = QStringLiteral("NotifySoundUserDefinedAtListener");
const QString PrefkeyNotifySoundUserDefinedSoundName = QStringLiteral("NotifySoundUserDefinedSoundName");
const QString PrefkeyNotifyBannerRemain3minAtOwner = QStringLiteral("NotifyBannerRemain3minAtOwner");
const QString PrefkeyNotifyBannerRemain3minAtListener = QStringLiteral("NotifyBannerRemain3minAtListener");
const QString PrefkeyNotifySoundRemain3minAtOwner = QStringLiteral("NotifySoundRemain3minAtOwner");
const QString PrefkeyNotifySoundRemain3minAtListener = QStringLiteral("NotifySoundRemain3minAtListener");
const QString PrefkeyNotifySoundRemain3minSoundName = QStringLiteral("NotifySoundRemain3minSoundName");
const QString PrefkeyNotifyBannerRemain1minAtOwner = QStringLiteral("NotifyBannerRemain1minAtOwner");
const QString PrefkeyNotifyBannerRemain1minAtListener = QStringLiteral("NotifyBannerRemain1minAtListener");
const QString PrefkeyNotifySoundRemain1minAtOwner = QStringLiteral("NotifySoundRemain1minAtOwner");
const QString PrefkeyNotifySoundRemain1minAtListener = QStringLiteral("NotifySoundRemain1minAtListener");
const QString PrefkeyNotifySoundRemain1minSoundName = QStringLiteral("NotifySoundRemain1minSoundName");
const QString PrefkeyNotificationMaxPerMinute = QStringLiteral("NotificationMaxPerMinute");

} // namespace varnhold
