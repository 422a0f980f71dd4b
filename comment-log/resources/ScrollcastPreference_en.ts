<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>ScrollcastPreference</name>
    <message>
        <source>PreferenceTitle</source>
        <translation>Comment Log</translation>
    </message>
    <message>
        <source>BoxCommentLog</source>
        <translation>comment.xml</translation>
    </message>
    <message>
        <source>MaxComments</source>
        <translation>Comments kept:</translation>
    </message>
    <message>
        <source>MaxCommentsAll</source>
        <translation>All</translation>
    </message>
    <message>
        <source>MaxCommentsSuffix</source>
        <translation> comments</translation>
    </message>
    <message>
        <source>MaxCommentsHelp</source>
        <translation>“All” keeps every comment of the program. A number keeps only that many of the newest comments, so rewriting comment.xml after each comment stays quick however long the broadcast runs.</translation>
    </message>
</context>
</TS>
