#pragma once
// Settings keys of the notification plug-in, read from the user defaults at the moment of use.
// Booleans pick a channel per event and connection kind; names are sound names; the time
// is minutes and the volume 0 to 1, both single precision.

#include <QString>

namespace varnhold {

extern const QString PrefkeyNotifySoundOutputTo;
extern const QString PrefkeyNotifySoundVolume;
extern const QString PrefkeyNotifyBannerFirstCommentAtOwner;
extern const QString PrefkeyNotifyBannerFirstCommentAtListener;
extern const QString PrefkeyNotifySoundFirstCommentAtOwner;
extern const QString PrefkeyNotifySoundFirstCommentAtListener;
extern const QString PrefkeyNotifySoundFirstCommentSoundName;
extern const QString PrefkeyNotifyBannerEveryCommentAtOwner;
extern const QString PrefkeyNotifyBannerEveryCommentAtListener;
extern const QString PrefkeyNotifySoundEveryCommentAtOwner;
extern const QString PrefkeyNotifySoundEveryCommentAtListener;
extern const QString PrefkeyNotifySoundEveryCommentSoundName;
extern const QString PrefkeyNotifyBannerNGCommentAtOwner;
extern const QString PrefkeyNotifyBannerNGCommentAtListener;
extern const QString PrefkeyNotifySoundNGCommentAtOwner;
extern const QString PrefkeyNotifySoundNGCommentAtListener;
extern const QString PrefkeyNotifySoundNGCommentSoundName;
extern const QString PrefkeyNotifyUserDefinedTimeValue;
extern const QString PrefkeyNotifyBannerUserDefinedAtOwner;
extern const QString PrefkeyNotifyBannerUserDefinedAtListener;
extern const QString PrefkeyNotifySoundUserDefinedAtOwner;
extern const QString PrefkeyNotifySoundUserDefinedAtListener;
extern const QString PrefkeyNotifySoundUserDefinedSoundName;
extern const QString PrefkeyNotifyBannerRemain3minAtOwner;
extern const QString PrefkeyNotifyBannerRemain3minAtListener;
extern const QString PrefkeyNotifySoundRemain3minAtOwner;
extern const QString PrefkeyNotifySoundRemain3minAtListener;
extern const QString PrefkeyNotifySoundRemain3minSoundName;
extern const QString PrefkeyNotifyBannerRemain1minAtOwner;
extern const QString PrefkeyNotifyBannerRemain1minAtListener;
extern const QString PrefkeyNotifySoundRemain1minAtOwner;
extern const QString PrefkeyNotifySoundRemain1minAtListener;
extern const QString PrefkeyNotifySoundRemain1minSoundName;
// Opt-in (not in the defaults resource; 0: no cap): at most this many comment banners, and
// as many comment sounds, in a rolling minute; one "N more comments" banner and one sound
// stand for the rest when the minute ends.
extern const QString PrefkeyNotificationMaxPerMinute;

} // namespace varnhold
