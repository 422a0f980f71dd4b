<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Speech</name>
    <message>
        <source>SpeechMenuTitle</source>
        <translation>Speak Comments</translation>
    </message>
    <message>
        <source>DictionaryManager</source>
        <translation>Dictionary Manager…</translation>
    </message>
    <message>
        <source>PreferenceTitle</source>
        <translation>Speech</translation>
    </message>
    <message>
        <source>EnableSpeech</source>
        <translation>Speech</translation>
    </message>
    <message>
        <source>EnableSpeechAtListener</source>
        <translation>Speak comments in programs I watch</translation>
    </message>
    <message>
        <source>EnableSpeechAtOwner</source>
        <translation>Speak comments in my own broadcast</translation>
    </message>
    <message>
        <source>Common</source>
        <translation>Common</translation>
    </message>
    <message>
        <source>SkipBeginWithSlash</source>
        <translation>Skip comments beginning with "/"</translation>
    </message>
    <message>
        <source>SkipAnonymouComment</source>
        <translation>Skip anonymous comments</translation>
    </message>
    <message>
        <source>SkipCruiseComment</source>
        <translation>Skip cruise comments</translation>
    </message>
    <message>
        <source>EnableLerning</source>
        <translation>Learn readings taught in comments</translation>
    </message>
    <message>
        <source>EnableLerningFronAnonymous</source>
        <translation>Also learn from anonymous comments</translation>
    </message>
    <message>
        <source>EnalbleLarningFromCruise</source>
        <translation>Also learn from cruise comments</translation>
    </message>
    <message>
        <source>AppendNameAndTitle</source>
        <translation>Names and titles</translation>
    </message>
    <message>
        <source>AddOwnerName</source>
        <translation>Say the name on the broadcaster's comments</translation>
    </message>
    <message>
        <source>AddLinkTitle</source>
        <translation>Read the title of linked pages</translation>
    </message>
    <message>
        <source>AddVideoTitle</source>
        <translation>Read the title of linked videos</translation>
    </message>
    <message>
        <source>CommentTemplate</source>
        <translation>Utterance templates</translation>
    </message>
    <message>
        <source>TemplateOfComment</source>
        <translation>Comment:</translation>
    </message>
    <message>
        <source>TemplateOfName</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>SpeechMethod</source>
        <translation>Speech method</translation>
    </message>
    <message>
        <source>Voice</source>
        <translation>Voice</translation>
    </message>
    <message>
        <source>ListenersVoice</source>
        <translation>Listeners</translation>
    </message>
    <message>
        <source>OwnersVoice</source>
        <translation>Broadcaster</translation>
    </message>
    <message>
        <source>VIPVoice</source>
        <translation>VIP</translation>
    </message>
    <message>
        <source>OfficialVoice</source>
        <translation>Official</translation>
    </message>
    <message>
        <source>LearningDoneMessage</source>
        <translation>Learned %1 read as %2</translation>
    </message>
    <message>
        <source>LearningRefusedMessage</source>
        <translation>That reading was not learned</translation>
    </message>
    <message>
        <source>ForgetDoneMessage</source>
        <translation>Forgot %1</translation>
    </message>
    <message>
        <source>ForgetUnknownMessage</source>
        <translation>%1 was not in the dictionary</translation>
    </message>
    <message>
        <source>URLSkipMessage</source>
        <translation>URL omitted</translation>
    </message>
    <message>
        <source>OutputVolume</source>
        <translation>Volume:</translation>
    </message>
    <message>
        <source>AppleVoiceSpeed</source>
        <translation>System voice speed:</translation>
    </message>
    <message>
        <source>AquesTalkVoiceSpeed</source>
        <translation>AquesTalk voice speed:</translation>
    </message>
    <message>
        <source>AquesTalkVoiceVolume</source>
        <translation>AquesTalk voice volume:</translation>
    </message>
    <message>
        <source>SkipBehindSeconds</source>
        <translation>Skip when behind by:</translation>
    </message>
    <message>
        <source>MaxUtteranceLength</source>
        <translation>Cut comments longer than:</translation>
    </message>
    <message>
        <source>SecondsSuffix</source>
        <translation> s</translation>
    </message>
    <message>
        <source>CharactersSuffix</source>
        <translation> characters</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>DefaultOutput</source>
        <translation>Default output</translation>
    </message>
    <message>
        <source>TemplatePlaceholders</source>
        <translation>#name# is the name, #comment# the comment, #no# the number of the first comment</translation>
    </message>
    <message>
        <source>SkippedMessage</source>
        <translation>%1 skipped</translation>
    </message>
    <message>
        <source>TruncatedMessage</source>
        <translation>and so on</translation>
    </message>
    <message>
        <source>DictionaryWindowTitle</source>
        <translation>Speech dictionary</translation>
    </message>
    <message>
        <source>WordColumn</source>
        <translation>Word</translation>
    </message>
    <message>
        <source>PhoneticColumn</source>
        <translation>Reading</translation>
    </message>
    <message>
        <source>WordLabel</source>
        <translation>Word:</translation>
    </message>
    <message>
        <source>PhoneticLabel</source>
        <translation>Reading:</translation>
    </message>
    <message>
        <source>AddEntry</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>DeleteEntry</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>MethodApple</source>
        <translation>System voice</translation>
    </message>
    <message>
        <source>MethodAquesTalk</source>
        <translation>AquesTalk voice</translation>
    </message>
    <message>
        <source>PercentSuffix</source>
        <translation>%</translation>
    </message>
    <message>
        <source>WordsPerMinuteSuffix</source>
        <translation> words/min</translation>
    </message>
    <message>
        <source>TimesSuffix</source>
        <translation>×</translation>
    </message>
    <message>
        <source>ViewerLabel</source>
        <translation>Viewer:</translation>
    </message>
    <message>
        <source>AllViewers</source>
        <translation>All viewers</translation>
    </message>
    <message>
        <source>NoViewerId</source>
        <translation>No ID</translation>
    </message>
    <message>
        <source>TaughtByColumn</source>
        <translation>Taught by</translation>
    </message>
    <message>
        <source>TaughtDetail</source>
        <translation>Taught by %1 in comment %2 (%3)</translation>
    </message>
    <message>
        <source>UndoLearning</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>ForgetAllByViewer</source>
        <translation>Forget all taught by this viewer</translation>
    </message>
    <message>
        <source>ReadShownText</source>
        <translation>Read what the list shows (the text another plug-in put in place)</translation>
    </message>
    <message>
        <source>NGWords</source>
        <translation>Words never read</translation>
    </message>
    <message>
        <source>NGWordsList</source>
        <translation>Words or patterns:</translation>
    </message>
    <message>
        <source>NGWordsTip</source>
        <translation>One a line; Oniguruma patterns may be used</translation>
    </message>
    <message>
        <source>NGAction</source>
        <translation>A comment with one:</translation>
    </message>
    <message>
        <source>NGSkipComment</source>
        <translation>Is not read</translation>
    </message>
    <message>
        <source>NGReplaceWord</source>
        <translation>Is read with the word replaced</translation>
    </message>
    <message>
        <source>NGReplacementLabel</source>
        <translation>Read instead:</translation>
    </message>
    <message>
        <source>NGInvalidLines</source>
        <translation>Patterns that do not compile (ignored): line %1</translation>
    </message>
    <message>
        <source>NGReplacement</source>
        <translation>beep</translation>
    </message>
    <message>
        <source>WordsTab</source>
        <translation>Readings</translation>
    </message>
    <message>
        <source>ViewersTab</source>
        <translation>Viewers</translation>
    </message>
    <message>
        <source>ImportDictionary</source>
        <translation>Import…</translation>
    </message>
    <message>
        <source>ExportDictionary</source>
        <translation>Export…</translation>
    </message>
    <message>
        <source>DictionaryFileFilter</source>
        <translation>Dictionary files (*.plist *.txt *.tsv);;All files (*)</translation>
    </message>
    <message>
        <source>NoDictionary</source>
        <translation>The dictionary cannot be read.</translation>
    </message>
    <message>
        <source>ExportFailed</source>
        <translation>Cannot write %1: %2</translation>
    </message>
    <message>
        <source>Exported</source>
        <translation>%1 words written to %2.</translation>
    </message>
    <message>
        <source>ExportSkipped</source>
        <translation>%1 words with a tab or a line break cannot go into text and were left out.</translation>
    </message>
    <message>
        <source>ImportRefused</source>
        <translation>%1 cannot be imported: %2</translation>
    </message>
    <message>
        <source>ImportTooMany</source>
        <translation>At most %1 new or changed words can be imported at once. Nothing was written.</translation>
    </message>
    <message>
        <source>ImportNothingNew</source>
        <translation>No new or changed words (%1 the same).</translation>
    </message>
    <message>
        <source>ImportPreview</source>
        <translation>%1 new, %2 changed, %3 the same, %4 refused. Import them? (Undo takes the whole import back.)</translation>
    </message>
    <message>
        <source>ImportNewWords</source>
        <translation>New: %1</translation>
    </message>
    <message>
        <source>ImportChangedWords</source>
        <translation>Changed: %1</translation>
    </message>
    <message>
        <source>ImportCancelled</source>
        <translation>Nothing imported.</translation>
    </message>
    <message>
        <source>ImportFailed</source>
        <translation>The dictionary could not be saved.</translation>
    </message>
    <message>
        <source>Imported</source>
        <translation>Imported %1 new and %2 changed words.</translation>
    </message>
    <message>
        <source>ViewerSearch</source>
        <translation>Search by id, name or comment</translation>
    </message>
    <message>
        <source>ViewerIdColumn</source>
        <translation>Id</translation>
    </message>
    <message>
        <source>HandleColumn</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>LastCommentColumn</source>
        <translation>Last comment</translation>
    </message>
    <message>
        <source>ViewerVoiceColumn</source>
        <translation>Voice</translation>
    </message>
    <message>
        <source>ViewerVoiceLabel</source>
        <translation>This viewer's voice:</translation>
    </message>
    <message>
        <source>ClassVoice</source>
        <translation>The class's voice</translation>
    </message>
    <message>
        <source>NotRead</source>
        <translation>Not read</translation>
    </message>
</context>
</TS>
