/*
 * Defines the key texts that the plug-in passes to the settings store when it reads its switches,
 * templates, names, colours and cap.
 */
#include "RejoinlySettings.h"

namespace varnhold {

const QString PrefKeyReplyFirstComment = QStringLiteral("RejoinlyReplyFirstComment");
const QString PrefKeyOnlyHaveHande = QStringLiteral("RejoinlyReplyOnlyHaveHandleUser");
const QString PrefKeyWelcomeColor = QStringLiteral("RejoinlyWelcomeColor");
const QString PrefKeyWelcomeVIPName = QStringLiteral("RejoinlyWelcomeVIPName");
// "Nwebie" here and "Nofity" below are part of the stored keys; with the spelling changed, values
// saved under them would no longer be found.
const QString PrefKeyNewbieMessage = QStringLiteral("RejoinlyNwebieMessage");
const QString PrefKeyKnownMessage = QStringLiteral("RejoinlyKnownMessage");
const QString PrefKeyNotifyNGMessage = QStringLiteral("RejoinlyNofityNGMessage");
const QString PrefKeyNGColor = QStringLiteral("RejoinlyNGColor");
const QString PrefKeyNGVIPName = QStringLiteral("RejoinlyNGVIPName");
const QString PrefKeyNGMessage = QStringLiteral("RejoinlyNGAnnounceMessage");
const QString PrefKeyMaxWelcomesPerMinute = QStringLiteral("RejoinlyMaxWelcomesPerMinute");
const QString PrefKeySummaryMessage = QStringLiteral("RejoinlySummaryMessage");

} // namespace varnhold
