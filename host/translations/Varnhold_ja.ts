<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>varnhold::MainWindow</name>
    <message>
        <source>A comment or a /command, posted as the broadcaster</source>
        <translation>放送者として投稿するコメント、または /コマンド</translation>
    </message>
    <message>
        <source>Post</source>
        <translation>投稿</translation>
    </message>
    <message>
        <source>No comment source: open a recording or listen for one from the File menu</source>
        <translation>コメントの入手先がありません：「ファイル」メニューで記録を開くか、受け口を開いてください</translation>
    </message>
    <message>
        <source>File</source>
        <translation>ファイル</translation>
    </message>
    <message>
        <source>Open Recording…</source>
        <translation>記録を開く…</translation>
    </message>
    <message>
        <source>Listen for a Comment Source…</source>
        <translation>コメントの受け口を開く…</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>切断</translation>
    </message>
    <message>
        <source>Preferences…</source>
        <translation>環境設定…</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>終了</translation>
    </message>
    <message>
        <source>Comments from %1</source>
        <translation>コメントの入手先：%1</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>切断しました</translation>
    </message>
    <message>
        <source>Open Recording</source>
        <translation>記録を開く</translation>
    </message>
    <message>
        <source>Recorded broadcasts (*.xml *.json);;All files (*)</source>
        <translation>放送の記録 (*.xml *.json);;すべてのファイル (*)</translation>
    </message>
    <message>
        <source>Listen for a Comment Source</source>
        <translation>コメントの受け口を開く</translation>
    </message>
    <message>
        <source>Not connected: nothing was posted</source>
        <translation>接続していないため、投稿しませんでした</translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation>残り %1</translation>
    </message>
    <message>
        <source>Ended</source>
        <translation>放送終了</translation>
    </message>
    <message>
        <source>Plug-ins are behind: %1 comments waiting, %2 s behind</source>
        <translation>プラグインの遅れ：%1 件待ち、%2 秒遅れ</translation>
    </message>
    <message>
        <source>, %1 skipped</source>
        <translation>、%1 件は読み飛ばし</translation>
    </message>
</context>
<context>
    <name>varnhold::CommentListModel</name>
    <message>
        <source>Owner</source>
        <translation>主</translation>
    </message>
    <message>
        <source>First</source>
        <translation>初</translation>
    </message>
    <message>
        <source>NG</source>
        <translation>NG</translation>
    </message>
    <message>
        <source>Past</source>
        <translation>過去</translation>
    </message>
    <message>
        <source>No.</source>
        <translation>コメ番</translation>
    </message>
    <message>
        <source>Mark</source>
        <translation>印</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>時間</translation>
    </message>
    <message>
        <source>User</source>
        <translation>ユーザー</translation>
    </message>
    <message>
        <source>Comment</source>
        <translation>コメント</translation>
    </message>
</context>
<context>
    <name>QWidget</name>
    <message>
        <source>Varnhold Preferences</source>
        <translation>Varnhold 環境設定</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>A comment source connects to this address (its token included; keep it to yourself):
%1</source>
        <translation>コメントの入手元はこのアドレスに接続します（トークンを含みます。他人に教えないでください）：
%1</translation>
    </message>
</context>
</TS>
