#pragma once
// The Speech plug-in's settings keys, each exported under its own name.

#include <QString>

namespace varnhold {

extern const QString PrefkeyEnableSpeechListener;
extern const QString PrefkeyListenerOutputDevice;
extern const QString PrefkeyEnableSpeechOwner;
extern const QString PrefkeyOwenrOutputDevice;
extern const QString PrefkeyOutputVolume;
extern const QString PrefkeySkipBeginFromSlash;
extern const QString PrefkeySkipAnonymousComment;
extern const QString PrefkeySkipCruiseComment;
extern const QString PrefkeyEnableLearning;
extern const QString PrefkeyEnableLearningAnonymousComment;
extern const QString PrefkeyEnableLearningCruiseComment;
extern const QString PrefkeyAddOwnerName;
extern const QString PrefkeyAddLinkTitle;
extern const QString PrefkeyAddVideoTitle;
extern const QString PrefkeyAppleVoiceSpeed;
extern const QString PrefkeyAquesTalkVoiceSpeed;
extern const QString PrefkeyAquesTalkVoiceVolume;
extern const QString PrefkeyCommentTemplate;
extern const QString PrefkeyNameTemplate;
extern const QString PrefkeyEnableListenersVoice;
extern const QString PrefkeyListenerMethod;
extern const QString PrefkeyListenersVoice;
extern const QString PrefkeyEnableOwnersVoice;
extern const QString PrefkeyOwnerMethod;
extern const QString PrefkeyOwnerVoice;
extern const QString PrefkeyEnableVIPVoice;
extern const QString PrefkeyVIPMethod;
extern const QString PrefkeyVIPVoice;
extern const QString PrefkeyEnableOfficialVoice;
extern const QString PrefkeyOfficalMethod;
extern const QString PrefkeyOfficialVoice;

// Opt-in limits (0 = off; not in the defaults resource): drop comments while the comment
// thread is more than this many seconds behind their dates, and cut longer utterances.
extern const QString PrefkeySkipBehindSeconds;
extern const QString PrefkeyMaxUtteranceLength;

// Opt-in (unset: off, not in the defaults resource). Words never read: one Oniguruma
// pattern a line; "SpeechNGAction" 0 skips a comment that holds one, 1 reads
// "SpeechNGReplacement" in place of the word (unset: the spoken text "NGReplacement").
extern const QString PrefkeyNGWords;
extern const QString PrefkeyNGAction;
extern const QString PrefkeyNGReplacement;
// Read the text another plug-in put in place of the comment, not the original.
extern const QString PrefkeyReadShownText;

// The two engine names a method setting holds.
extern const QString SpeechMethodApple;
extern const QString SpeechMethodAquesTalk;

} // namespace varnhold
