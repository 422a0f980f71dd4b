<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>RejoinlyPreference</name>
    <message>
        <source>PreferenceTitle</source>
        <translation>Auto Reply</translation>
    </message>
    <message>
        <source>BoxWelcomeMessage</source>
        <translation>Welcome for first comments</translation>
    </message>
    <message>
        <source>RejoinlyFirstComment</source>
        <translation>Welcome every user's first comment</translation>
    </message>
    <message>
        <source>MessageOnlyHandledUser</source>
        <translation>Only users with a handle name</translation>
    </message>
    <message>
        <source>RejoinlyColor</source>
        <translation>Colour:</translation>
    </message>
    <message>
        <source>WelcomeVIPName</source>
        <translation>Name shown:</translation>
    </message>
    <message>
        <source>MessageToNewbie</source>
        <translation>To newcomers:</translation>
    </message>
    <message>
        <source>MeaageToRepeater</source>
        <translation>To returning users:</translation>
    </message>
    <message>
        <source>BoxNGMessage</source>
        <translation>NG comment announcement</translation>
    </message>
    <message>
        <source>NotifyNGMessage</source>
        <translation>Announce NG comments</translation>
    </message>
    <message>
        <source>NGColor</source>
        <translation>Colour:</translation>
    </message>
    <message>
        <source>NGMessageVIPName</source>
        <translation>Name shown:</translation>
    </message>
    <message>
        <source>NGMessageContents</source>
        <translation>Announcement:</translation>
    </message>
    <message>
        <source>WelcomePlaceholders</source>
        <translation>#user# is replaced by the user's handle name (or, without one, by the comment number, such as 57コメ).</translation>
    </message>
    <message>
        <source>NGPlaceholders</source>
        <translation>#no# is replaced by the number of the NG comment.</translation>
    </message>
    <message>
        <source>MaxWelcomesPerMinute</source>
        <translation>Welcomes in one minute:</translation>
    </message>
    <message>
        <source>PerMinuteSuffix</source>
        <translation> at most</translation>
    </message>
    <message>
        <source>NoCap</source>
        <translation>No limit</translation>
    </message>
    <message>
        <source>SummaryMessage</source>
        <translation>Welcome for the rest:</translation>
    </message>
    <message>
        <source>SummaryPlaceholders</source>
        <translation>#count#: how many are welcomed together</translation>
    </message>
</context>
</TS>
