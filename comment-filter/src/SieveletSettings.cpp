/*
 * Holds the texts of the settings keys and turns a stored interval in minutes into seconds.
 * intervalSeconds fetches the value on each call and keeps nothing, so a changed setting counts
 * from the next call on. It first decides whether the value is a number, then falls back to the
 * default, and applies the lower limit last, so the limit holds for the default too.
 */
#include "SieveletSettings.h"

#include <varnhold/foundation/UserDefaults.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace varnhold {

// The extern declarations in the header give these constants external linkage; a const at
// namespace scope would otherwise be private to this source file.
const QString PrefKeyEnableCommentArtFilter = QStringLiteral("SieveletEnableCommentArtFilter");
const QString PrefKeyCommentArtFilterType = QStringLiteral("SieveletCommentArtFilterType");
const QString PrefKeyCommentArtReplaceMessage = QStringLiteral("SieveletCommentArtReplacingMessage");
const QString PrefKeyCommentArtTHreshold = QStringLiteral("SieveletCommentArtThresholdValue");

const QString PrefKeyEnablePostKeepAlive = QStringLiteral("SieveletEnablePostKeepAlive");
const QString PrefKeyKeepAliveInterval = QStringLiteral("SieveletPostKeepAliveInterval");
const QString PrefKeyEnablePostReset = QStringLiteral("SieveletEnablePostReset");
const QString PrefKeyResetInterval = QStringLiteral("SieveletPostResetInterval");
const QString PrefKeyResetVIPName = QStringLiteral("SieveletVIPName");
const QString PrefKeyResetVIPColor = QStringLiteral("SieveletVIPColor");
const QString PrefKeyResetNotifyMessage = QStringLiteral("SieveletResetNotifyMessage");

namespace {

constexpr double kShortestIntervalSeconds = 60.0;

// Numbers, and text that is a number and nothing else (written by hand); not switches.
std::optional<double> minutesIn(const QVariant &value)
{
    // Has to precede the conversion: QVariant turns true into 1.0 and reports success, so a switch
    // would pass for one minute.
    if (value.typeId() == QMetaType::Bool)
        return std::nullopt;
    bool ok = false;
    const double minutes = value.toDouble(&ok);
    return ok ? std::optional<double>(minutes) : std::nullopt;
}

} // namespace

// With a default of 3, a stored 2.5 gives 150 seconds, 0.25 gives 15 and is raised to 60, and
// "soon" gives 180.
double intervalSeconds(const UserDefaults &defaults, const QString &key, double defaultMinutes)
{
    std::optional<double> minutes = minutesIn(defaults.objectForKey(key));
    // The text "nan" converts successfully, so it needs its own test. Without it std::max would
    // return 60, because comparing with NaN is false, and the default would be passed over.
    if (!minutes || std::isnan(*minutes))
        minutes = defaultMinutes;
    return std::max(kShortestIntervalSeconds, double(float(*minutes)) * 60.0);
}

} // namespace varnhold
