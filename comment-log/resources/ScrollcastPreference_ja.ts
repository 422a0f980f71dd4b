<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>ScrollcastPreference</name>
    <message>
        <source>PreferenceTitle</source>
        <translation>コメントログ</translation>
    </message>
    <message>
        <source>BoxCommentLog</source>
        <translation>comment.xml</translation>
    </message>
    <message>
        <source>MaxComments</source>
        <translation>残すコメント数：</translation>
    </message>
    <message>
        <source>MaxCommentsAll</source>
        <translation>すべて</translation>
    </message>
    <message>
        <source>MaxCommentsSuffix</source>
        <translation> 件</translation>
    </message>
    <message>
        <source>MaxCommentsHelp</source>
        <translation>「すべて」は放送中のコメントをすべて残します。件数を指定すると comment.xml には新しいコメントだけがその件数まで残り、長い放送でもコメントごとの書き換えが軽いままです。</translation>
    </message>
</context>
</TS>
