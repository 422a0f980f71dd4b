#include "SieveletSettings.h"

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

} // namespace varnhold
