<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>Scrollcast</name>
    <message>
        <source>ScrollcastManuTitle</source>
        <translation>コメントログ</translation>
    </message>
    <message>
        <source>ChooseFolderMenuTitle</source>
        <translation>保存フォルダを選択…</translation>
    </message>
    <message>
        <source>ChooseFolderPanelTitle</source>
        <translation>comment.xml を保存するフォルダを選択</translation>
    </message>
</context>
</TS>
