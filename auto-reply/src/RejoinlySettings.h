#pragma once
// The settings keys of the auto-reply plug-in, in the order the pane shows them.
// The constant names carry the PrefKey prefix; the key texts they hold are fixed by the
// settings files and scripts that store them, misspellings included.

#include <QString>

namespace varnhold {

extern const QString PrefKeyReplyFirstComment;
extern const QString PrefKeyOnlyHaveHande;
extern const QString PrefKeyWelcomeColor;
extern const QString PrefKeyWelcomeVIPName;
extern const QString PrefKeyNewbieMessage;
extern const QString PrefKeyKnownMessage;
extern const QString PrefKeyNotifyNGMessage;
extern const QString PrefKeyNGColor;
extern const QString PrefKeyNGVIPName;
extern const QString PrefKeyNGMessage;
// Opt-in (not in the defaults resource): at most this many welcomes in a rolling minute (0:
// no cap); the first comments past it get one summary when the minute ends, from the
// template "RejoinlySummaryMessage" ("#count#": how many; unset: the pane's default text).
extern const QString PrefKeyMaxWelcomesPerMinute;
extern const QString PrefKeySummaryMessage;

} // namespace varnhold
