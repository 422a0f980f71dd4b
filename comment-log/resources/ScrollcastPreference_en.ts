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
        <translation>“All” keeps every comment of the program, but comment.xml is rewritten whole after each comment, so what is written grows with the square of the comments: about 7 GB for 10,000 comments, 28 GB for 20,000. A number keeps only that many of the newest comments, and each rewrite stays quick however long the broadcast runs.</translation>
    </message>
    <message>
        <source>MaxCommentsOverlayHelp</source>
        <translation>Overlay pages that show one or two comments a second need 1,000 or more: with fewer, comments they have not shown yet are gone before they show them.</translation>
    </message>
</context>
</TS>
