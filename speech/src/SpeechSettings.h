#pragma once
// The Speech plug-in's settings keys, each exported under its own name.
// The constant names carry the PrefKey prefix; the key texts they hold are fixed by the
// settings files and scripts that store them, misspellings included.

#include <QString>

namespace varnhold {

extern const QString PrefKeyEnableSpeechListener;
extern const QString PrefKeyListenerOutputDevice;
extern const QString PrefKeyEnableSpeechOwner;
extern const QString PrefKeyOwenrOutputDevice;
extern const QString PrefKeyOutputVolume;
extern const QString PrefKeySkipBeginFromSlash;
extern const QString PrefKeySkipAnonymousComment;
extern const QString PrefKeySkipCruiseComment;
extern const QString PrefKeyEnableLearning;
extern const QString PrefKeyEnableLearningAnonymousComment;
extern const QString PrefKeyEnableLearningCruiseComment;
extern const QString PrefKeyAddOwnerName;
extern const QString PrefKeyAddLinkTitle;
extern const QString PrefKeyAddVideoTitle;
extern const QString PrefKeyAppleVoiceSpeed;
extern const QString PrefKeyAquesTalkVoiceSpeed;
extern const QString PrefKeyAquesTalkVoiceVolume;
extern const QString PrefKeyCommentTemplate;
extern const QString PrefKeyNameTemplate;
extern const QString PrefKeyEnableListenersVoice;
extern const QString PrefKeyListenerMethod;
extern const QString PrefKeyListenersVoice;
extern const QString PrefKeyEnableOwnersVoice;
extern const QString PrefKeyOwnerMethod;
extern const QString PrefKeyOwnerVoice;
extern const QString PrefKeyEnableVIPVoice;
extern const QString PrefKeyVIPMethod;
extern const QString PrefKeyVIPVoice;
extern const QString PrefKeyEnableOfficialVoice;
extern const QString PrefKeyOfficalMethod;
extern const QString PrefKeyOfficialVoice;

// Opt-in limits (0 = off; not in the defaults resource): drop comments while the comment
// thread is more than this many seconds behind their dates, and cut longer utterances.
extern const QString PrefKeySkipBehindSeconds;
extern const QString PrefKeyMaxUtteranceLength;

// Opt-in (unset: off, not in the defaults resource). Words never read: one Oniguruma
// pattern a line; "SpeechNGAction" 0 skips a comment that holds one, 1 reads
// "SpeechNGReplacement" in place of the word (unset: the spoken text "NGReplacement").
extern const QString PrefKeyNGWords;
extern const QString PrefKeyNGAction;
extern const QString PrefKeyNGReplacement;
// Read the text another plug-in put in place of the comment, not the original.
extern const QString PrefKeyReadShownText;

// The two engine names a method setting holds.
extern const QString SpeechMethodApple;
extern const QString SpeechMethodAquesTalk;

} // namespace varnhold
