#pragma once
// Settings keys of the notification plug-in, read from the user defaults at the moment of use.
// Booleans pick a channel per event and connection kind; names are sound names; the time
// is minutes and the volume 0 to 1, both single precision.
// The constant names carry the PrefKey prefix; the key texts they hold are fixed by the
// settings files and scripts that store them, misspellings included.

#include <QString>

namespace varnhold {

extern const QString PrefKeyNotifySoundOutputTo;
extern const QString PrefKeyNotifySoundVolume;
extern const QString PrefKeyNotifyBannerFirstCommentAtOwner;
extern const QString PrefKeyNotifyBannerFirstCommentAtListener;
extern const QString PrefKeyNotifySoundFirstCommentAtOwner;
extern const QString PrefKeyNotifySoundFirstCommentAtListener;
extern const QString PrefKeyNotifySoundFirstCommentSoundName;
extern const QString PrefKeyNotifyBannerEveryCommentAtOwner;
extern const QString PrefKeyNotifyBannerEveryCommentAtListener;
extern const QString PrefKeyNotifySoundEveryCommentAtOwner;
extern const QString PrefKeyNotifySoundEveryCommentAtListener;
extern const QString PrefKeyNotifySoundEveryCommentSoundName;
extern const QString PrefKeyNotifyBannerNGCommentAtOwner;
extern const QString PrefKeyNotifyBannerNGCommentAtListener;
extern const QString PrefKeyNotifySoundNGCommentAtOwner;
extern const QString PrefKeyNotifySoundNGCommentAtListener;
extern const QString PrefKeyNotifySoundNGCommentSoundName;
extern const QString PrefKeyNotifyUserDefinedTimeValue;
extern const QString PrefKeyNotifyBannerUserDefinedAtOwner;
extern const QString PrefKeyNotifyBannerUserDefinedAtListener;
extern const QString PrefKeyNotifySoundUserDefinedAtOwner;
extern const QString PrefKeyNotifySoundUserDefinedAtListener;
extern const QString PrefKeyNotifySoundUserDefinedSoundName;
extern const QString PrefKeyNotifyBannerRemain3minAtOwner;
extern const QString PrefKeyNotifyBannerRemain3minAtListener;
extern const QString PrefKeyNotifySoundRemain3minAtOwner;
extern const QString PrefKeyNotifySoundRemain3minAtListener;
extern const QString PrefKeyNotifySoundRemain3minSoundName;
extern const QString PrefKeyNotifyBannerRemain1minAtOwner;
extern const QString PrefKeyNotifyBannerRemain1minAtListener;
extern const QString PrefKeyNotifySoundRemain1minAtOwner;
extern const QString PrefKeyNotifySoundRemain1minAtListener;
extern const QString PrefKeyNotifySoundRemain1minSoundName;
// Opt-in (not in the defaults resource; 0: no cap): at most this many comment banners, and
// as many comment sounds, in a rolling minute; one "N more comments" banner and one sound
// stand for the rest when the minute ends.
extern const QString PrefKeyNotificationMaxPerMinute;

} // namespace varnhold
