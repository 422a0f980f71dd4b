#include "SieveletSettings.h"

#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace varnhold {

const QString PrefKeyEnableCommentArtFilter = QStringLiteral("SieveletEnableCommentArtFilter");
const QString PrefKeyCommentArtFilterType = QStringLiteral("SieveletCommentArtFilterType");
const QString PrefKeyCommentArtReplaceMessage = QStringLiteral("SieveletCommentArtReplacingMessage");
const QString PrefKeyCommentArtTHreshold = QStringLiteral("SieveletCommentArtThresholdValue");

const QString PrefKeyEnablePostKeepAlive = QStringLiteral("SieveletEnablePostKeepAlive");
const QString PrefKeyKeepAliveInterval = QStringLiteral("SieveletPostKeepAliveInterval");
const QString PrefKeyEnablePostReset = QStringLiteral("SieveletEnablePostReset");
const QString PrefKeyResetInterval = QStringLiteral("SieveletPostResetInterval");
const QString PrefkeyResetVIPName = QStringLiteral("SieveletVIPName");
const QString PrefKeyResetVIPColor = QStringLiteral("SieveletVIPColor");
const QString PrefKeyResetNotifyMessage = QStringLiteral("SieveletResetNotifyMessage");

namespace {

constexpr double kShortestIntervalSeconds = 60.0;

std::optional<double> minutesIn(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString: {
        // Written by hand as text: used when it is a number and nothing else.
        bool ok = false;
        const double minutes = value.toString().trimmed().toDouble(&ok);
        return ok ? std::optional<double>(minutes) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

double intervalSeconds(const UserDefaults &defaults, const QString &key, double defaultMinutes)
{
    std::optional<double> minutes = minutesIn(defaults.objectForKey(key));
    if (!minutes || std::isnan(*minutes))
        minutes = defaultMinutes;
    return std::max(kShortestIntervalSeconds, double(float(*minutes)) * 60.0);
}

} // namespace varnhold
