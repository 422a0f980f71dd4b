#include "SpeechSettings.h"

namespace varnhold {

const QString PrefkeyEnableSpeechListener = QStringLiteral("SpeechEnableSpeechListener");
const QString PrefkeyListenerOutputDevice = QStringLiteral("SpeechListenerOutputDevice");
const QString PrefkeyEnableSpeechOwner = QStringLiteral("SpeechEnableSpeechOwner");
const QString PrefkeyOwenrOutputDevice = QStringLiteral("SpeechOwenrOutputDevice");
const QString PrefkeyOutputVolume = QStringLiteral("SpeechOutputVolume");
const QString PrefkeySkipBeginFromSlash = QStringLiteral("SpeechSkipBeginFromSlash");
const QString PrefkeySkipAnonymousComment = QStringLiteral("SpeechSkipAnonymousComment");
const QString PrefkeySkipCruiseComment = QStringLiteral("SpeechSkipCruiseComment");
const QString PrefkeyEnableLearning = QStringLiteral("SpeechEnableLearning");
const QString PrefkeyEnableLearningAnonymousComment = QStringLiteral("SpeechEnableLearningAnonymousComment");
const QString PrefkeyEnableLearningCruiseComment = QStringLiteral("SpeechEnableLearningCruiseComment");
const QString PrefkeyAddOwnerName = QStringLiteral("SpeechAddOwnerName");
const QString PrefkeyAddLinkTitle = QStringLiteral("SpeechAddLinkTitle");
const QString PrefkeyAddVideoTitle = QStringLiteral("SpeechAddVideoTitle");
const QString PrefkeyAppleVoiceSpeed = QStringLiteral("SpeechAppleVoiceSpeed");
const QString PrefkeyAquesTalkVoiceSpeed = QStringLiteral("SpeechAquesTalkVoiceSpeed");
const QString PrefkeyAquesTalkVoiceVolume = QStringLiteral("SpeechAquesTalkVoiceVolume");
const QString PrefkeyCommentTemplate = QStringLiteral("SpeechCommentTemplate");
const QString PrefkeyNameTemplate = QStringLiteral("SpeechNameTemplate");
const QString PrefkeyEnableListenersVoice = QStringLiteral("SpeechEnableListenersVoice");
const QString PrefkeyListenerMethod = QStringLiteral("SpeechListenerMethod");
const QString PrefkeyListenersVoice = QStringLiteral("SpeechListenersVoice");
const QString PrefkeyEnableOwnersVoice = QStringLiteral("SpeechEnableOwnersVoice");
const QString PrefkeyOwnerMethod = QStringLiteral("SpeechOwnerMethod");
const QString PrefkeyOwnerVoice = QStringLiteral("SpeechOwnerVoice");
const QString PrefkeyEnableVIPVoice = QStringLiteral("SpeechEnableVIPVoice");
const QString PrefkeyVIPMethod = QStringLiteral("SpeechVIPMethod");
const QString PrefkeyVIPVoice = QStringLiteral("SpeechVIPVoice");
const QString PrefkeyEnableOfficialVoice = QStringLiteral("SpeechEnableOfficialVoice");
const QString PrefkeyOfficalMethod = QStringLiteral("SpeechOfficalMethod");
const QString PrefkeyOfficialVoice = QStringLiteral("SpeechOfficialVoice");
const QString PrefkeySkipBehindSeconds = QStringLiteral("SpeechSkipBehindSeconds");
const QString PrefkeyMaxUtteranceLength = QStringLiteral("SpeechMaxUtteranceLength");
const QString PrefkeyNGWords = QStringLiteral("SpeechNGWords");
const QString PrefkeyNGAction = QStringLiteral("SpeechNGAction");
const QString PrefkeyNGReplacement = QStringLiteral("SpeechNGReplacement");
const QString PrefkeyReadShownText = QStringLiteral("SpeechReadShownText");

const QString SpeechMethodApple = QStringLiteral("Apple");
const QString SpeechMethodAquesTalk = QStringLiteral("AquesTalk");

} // namespace varnhold
