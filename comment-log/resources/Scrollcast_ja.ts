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
    <message>
        <source>WriteFailedWarning</source>
        <translation>%1 を書き込めません：%2。ファイルは最後に書けた内容のまま残り、コメントごとに再び書き込みを試みます。</translation>
    </message>
    <message>
        <source>WriteRecoveredWarning</source>
        <translation>%1 の書き込みが再開しました。</translation>
    </message>
    <message>
        <source>RelativeFolderWarning</source>
        <translation>コメントログの保存フォルダ「%1」は完全なパスではありません（/ か ~/ で始めてください）。comment.xml は書き込まれません。コメントログのメニューからフォルダを選んでください。</translation>
    </message>
</context>
</TS>
