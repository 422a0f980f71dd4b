<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>SieveletsPreference</name>
    <message>
        <source>PluginFilterMenu</source>
        <translation>Comment Art Filter</translation>
    </message>
    <message>
        <source>PreferenceTitle</source>
        <translation>Filters</translation>
    </message>
    <message>
        <source>EnableCommentArtFilter</source>
        <translation>Filter comment art</translation>
    </message>
    <message>
        <source>ShrinkToSingleLine</source>
        <translation>Shrink to a single line</translation>
    </message>
    <message>
        <source>ReplaceMessage</source>
        <translation>Replace with this message:</translation>
    </message>
    <message>
        <source>CommentArtThreshold</source>
        <translation>Comment art from:</translation>
    </message>
    <message>
        <source>LineSuffix</source>
        <translation>lines</translation>
    </message>
    <message>
        <source>EnabeKeepalive</source>
        <translation>Post /keepalive when comments stop</translation>
    </message>
    <message>
        <source>KeepaliveSuffix</source>
        <translation>minutes</translation>
    </message>
    <message>
        <source>EnableReset</source>
        <translation>Post /reset at regular intervals</translation>
    </message>
    <message>
        <source>ResetSuffix</source>
        <translation>minutes</translation>
    </message>
    <message>
        <source>VIPName</source>
        <translation>Notice name:</translation>
    </message>
    <message>
        <source>VIPColor</source>
        <translation>Notice colour:</translation>
    </message>
    <message>
        <source>PsotBeforeResetMessage</source>
        <translation>Notice 30 s before a reset:</translation>
    </message>
    <message>
        <source>BoxCommentArt</source>
        <translation>Comment art</translation>
    </message>
    <message>
        <source>BoxOwnerCommands</source>
        <translation>Broadcaster commands</translation>
    </message>
    <message>
        <source>KeepaliveInterval</source>
        <translation>After a silence of:</translation>
    </message>
    <message>
        <source>ResetInterval</source>
        <translation>Every:</translation>
    </message>
</context>
</TS>
