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
        <translation>「すべて」は放送中のコメントをすべて残しますが、comment.xml はコメントのたびに全体を書き直すため、書き込む量はコメント数の2乗で増えます（1万件でおよそ 7 GB、2万件でおよそ 28 GB）。件数を指定すると新しいコメントだけがその件数まで残り、長い放送でも書き換えは軽いままです。</translation>
    </message>
    <message>
        <source>MaxCommentsOverlayHelp</source>
        <translation>1秒に1〜2件ずつコメントを表示するオーバーレイには 1,000 件以上が合います。それより少ないと、まだ表示していないコメントが表示の前に消えてしまいます。</translation>
    </message>
</context>
</TS>
