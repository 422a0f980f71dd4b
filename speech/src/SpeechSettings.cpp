/*
 * Defines the key texts and engine words that the pane and the speech code share. The header has
 * to be included here: a const at namespace scope is private to its file unless an extern
 * declaration comes first, and without it the other files would not link.
 */
#include "SpeechSettings.h"

namespace varnhold {

// The text is what a stored setting is found by. Changing one leaves the value saved under the old
// text unread.
const QString PrefKeyEnableSpeechListener = QStringLiteral("SpeechEnableSpeechListener");
// Holds a device name; SpeechTask turns it into an identifier when it plays a sound.
const QString PrefKeyListenerOutputDevice = QStringLiteral("SpeechListenerOutputDevice");
const QString PrefKeyEnableSpeechOwner = QStringLiteral("SpeechEnableSpeechOwner");
// Constant and text share this spelling, and the text has to keep it.
const QString PrefKeyOwenrOutputDevice = QStringLiteral("SpeechOwenrOutputDevice");
// A fraction, shown in the pane as percent: 0.5 appears as 50.
const QString PrefKeyOutputVolume = QStringLiteral("SpeechOutputVolume");
const QString PrefKeySkipBeginFromSlash = QStringLiteral("SpeechSkipBeginFromSlash");
const QString PrefKeySkipAnonymousComment = QStringLiteral("SpeechSkipAnonymousComment");
const QString PrefKeySkipCruiseComment = QStringLiteral("SpeechSkipCruiseComment");
const QString PrefKeyEnableLearning = QStringLiteral("SpeechEnableLearning");
const QString PrefKeyEnableLearningAnonymousComment = QStringLiteral("SpeechEnableLearningAnonymousComment");
const QString PrefKeyEnableLearningCruiseComment = QStringLiteral("SpeechEnableLearningCruiseComment");
const QString PrefKeyAddOwnerName = QStringLiteral("SpeechAddOwnerName");
const QString PrefKeyAddLinkTitle = QStringLiteral("SpeechAddLinkTitle");
const QString PrefKeyAddVideoTitle = QStringLiteral("SpeechAddVideoTitle");
const QString PrefKeyAppleVoiceSpeed = QStringLiteral("SpeechAppleVoiceSpeed");
const QString PrefKeyAquesTalkVoiceSpeed = QStringLiteral("SpeechAquesTalkVoiceSpeed");
const QString PrefKeyAquesTalkVoiceVolume = QStringLiteral("SpeechAquesTalkVoiceVolume");
const QString PrefKeyCommentTemplate = QStringLiteral("SpeechCommentTemplate");
const QString PrefKeyNameTemplate = QStringLiteral("SpeechNameTemplate");
const QString PrefKeyEnableListenersVoice = QStringLiteral("SpeechEnableListenersVoice");
// The method keys hold one of the engine words below, never a translated title.
const QString PrefKeyListenerMethod = QStringLiteral("SpeechListenerMethod");
// A voice name, looked up among the voices of the engine chosen by the method key.
const QString PrefKeyListenersVoice = QStringLiteral("SpeechListenersVoice");
const QString PrefKeyEnableOwnersVoice = QStringLiteral("SpeechEnableOwnersVoice");
const QString PrefKeyOwnerMethod = QStringLiteral("SpeechOwnerMethod");
const QString PrefKeyOwnerVoice = QStringLiteral("SpeechOwnerVoice");
const QString PrefKeyEnableVIPVoice = QStringLiteral("SpeechEnableVIPVoice");
const QString PrefKeyVIPMethod = QStringLiteral("SpeechVIPMethod");
const QString PrefKeyVIPVoice = QStringLiteral("SpeechVIPVoice");
const QString PrefKeyEnableOfficialVoice = QStringLiteral("SpeechEnableOfficialVoice");
const QString PrefKeyOfficalMethod = QStringLiteral("SpeechOfficalMethod");
const QString PrefKeyOfficialVoice = QStringLiteral("SpeechOfficialVoice");
const QString PrefKeySkipBehindSeconds = QStringLiteral("SpeechSkipBehindSeconds");
const QString PrefKeyMaxUtteranceLength = QStringLiteral("SpeechMaxUtteranceLength");
const QString PrefKeyNGWords = QStringLiteral("SpeechNGWords");
const QString PrefKeyNGAction = QStringLiteral("SpeechNGAction");
const QString PrefKeyNGReplacement = QStringLiteral("SpeechNGReplacement");
const QString PrefKeyReadShownText = QStringLiteral("SpeechReadShownText");

// Compared with the item data of the method pop-ups, so these have to equal the item texts in the
// layout, letter case included.
const QString SpeechMethodApple = QStringLiteral("Apple");
const QString SpeechMethodAquesTalk = QStringLiteral("AquesTalk");

} // namespace varnhold
