#pragma once
// Settings keys of the comment filter, read from the user defaults at the moment of use.
// The constant names carry the PrefKey prefix; the key texts they hold are fixed by the
// settings files and scripts that store them, misspellings included.

#include <QString>

namespace varnhold {

class UserDefaults;

// Comment-art filter.
extern const QString PrefKeyEnableCommentArtFilter;
extern const QString PrefKeyCommentArtFilterType; // 0: shrink to one line, else replace
extern const QString PrefKeyCommentArtReplaceMessage;
extern const QString PrefKeyCommentArtTHreshold;

// Keep-alive and reset posting (intervals in minutes, single precision).
extern const QString PrefKeyEnablePostKeepAlive;
extern const QString PrefKeyKeepAliveInterval;
extern const QString PrefKeyEnablePostReset;
extern const QString PrefKeyResetInterval;
extern const QString PrefKeyResetVIPName;
extern const QString PrefKeyResetVIPColor;
extern const QString PrefKeyResetNotifyMessage;

// An interval setting in seconds: the minutes stored (single precision) times 60, and never
// less than a minute, since a shorter one would post after every comment or every second.
// A value that is not a number (a word, a switch, nothing at all) counts as
// `defaultMinutes`.
double intervalSeconds(const UserDefaults &defaults, const QString &key, double defaultMinutes);

} // namespace varnhold
