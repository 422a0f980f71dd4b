<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>varnhold::MainWindow</name>
    <message>
        <source>View</source>
        <translation>表示</translation>
    </message>
    <message>
        <source>Larger Text</source>
        <translation>文字を大きく</translation>
    </message>
    <message>
        <source>Smaller Text</source>
        <translation>文字を小さく</translation>
    </message>
    <message>
        <source>Default Text Size</source>
        <translation>標準の文字の大きさ</translation>
    </message>
    <message>
        <source>Jump to Newest Comment</source>
        <translation>最新のコメントへ</translation>
    </message>
    <message>
        <source>Go to Comment List</source>
        <translation>コメント一覧へ</translation>
    </message>
    <message>
        <source>Go to Post Box</source>
        <translation>投稿欄へ</translation>
    </message>
    <message>
        <source>%1 new comments ↓</source>
        <translation>新着コメント %1 件 ↓</translation>
    </message>
    <message>
        <source>%1 elapsed</source>
        <translation>経過 %1</translation>
    </message>
    <message>
        <source>%1 viewers</source>
        <translation>来場者 %1 人</translation>
    </message>
    <message>
        <source>%1 comments</source>
        <translation>コメント %1 件</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>未接続</translation>
    </message>
    <message>
        <source>Connecting…</source>
        <translation>接続中…</translation>
    </message>
    <message>
        <source>On air</source>
        <translation>放送中</translation>
    </message>
    <message>
        <source>Reconnecting</source>
        <translation>再接続中</translation>
    </message>
    <message>
        <source>Program ended</source>
        <translation>放送終了</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <source>%1 older comments are no longer in the list</source>
        <translation>古いコメント %1 件は一覧から外れました</translation>
    </message>
    <message>
        <source>Show only comments with this text or by this viewer</source>
        <translation>このテキストを含むコメント、またはこの視聴者のコメントだけを表示</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>検索</translation>
    </message>
    <message>
        <source>Copy Text</source>
        <translation>テキストをコピー</translation>
    </message>
    <message>
        <source>Copy Viewer ID</source>
        <translation>視聴者IDをコピー</translation>
    </message>
    <message>
        <source>Open Viewer's Page</source>
        <translation>視聴者のページを開く</translation>
    </message>
    <message>
        <source>Show Only This Viewer</source>
        <translation>この視聴者だけを表示</translation>
    </message>
    <message>
        <source>Set Handle Name…</source>
        <translation>コテハンを設定…</translation>
    </message>
    <message>
        <source>Remove Handle Name</source>
        <translation>コテハンを削除</translation>
    </message>
    <message>
        <source>Mute This Viewer</source>
        <translation>この視聴者をミュート</translation>
    </message>
    <message>
        <source>Set Handle Name</source>
        <translation>コテハンを設定</translation>
    </message>
    <message>
        <source>The name the plug-ins call viewer %1 by, in this program and the next:</source>
        <translation>視聴者 %1 を呼ぶ名前（この放送でも次の放送でも）：</translation>
    </message>
    <message>
        <source>%1 muted</source>
        <translation>ミュート %1 件</translation>
    </message>
    <message>
        <source>Viewers</source>
        <translation>視聴者</translation>
    </message>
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
        <source>Connect to Program…</source>
        <translation>番組に接続…</translation>
    </message>
    <message>
        <source>Connect to Program</source>
        <translation>番組に接続</translation>
    </message>
    <message>
        <source>Program number (lvNNN) or watch page URL:</source>
        <translation>番組番号（lvNNN）または視聴ページのURL：</translation>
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
    <message>
        <source>With my name</source>
        <translation>名前を表示</translation>
    </message>
    <message>
        <source>Post with your name instead of anonymously</source>
        <translation>匿名ではなく名前を表示して投稿します</translation>
    </message>
    <message>
        <source>As the command line says</source>
        <translation>コマンドラインの指定どおり</translation>
    </message>
    <message>
        <source>%1: %2 (default)</source>
        <translation>%1: %2（既定）</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>cookies.txt file…</source>
        <translation>cookies.txt ファイル…</translation>
    </message>
    <message>
        <source>Not logged in</source>
        <translation>ログインしない</translation>
    </message>
    <message>
        <source>Log in with:</source>
        <translation>ログイン:</translation>
    </message>
    <message>
        <source>Login Cookies</source>
        <translation>ログインの Cookie</translation>
    </message>
    <message>
        <source>Cookies (*.txt);;All files (*)</source>
        <translation>Cookie (*.txt);;すべてのファイル (*)</translation>
    </message>
    <message>
        <source>Not on air: nothing was posted</source>
        <translation>放送につながっていません: 投稿しませんでした</translation>
    </message>
    <message>
        <source>A comment, posted as a viewer</source>
        <translation>コメント（視聴者として投稿）</translation>
    </message>
</context>
<context>
    <name>varnhold::CommentListModel</name>
    <message>
        <source>System</source>
        <translation>システム</translation>
    </message>
    <message>
        <source>Premium</source>
        <translation>プレ</translation>
    </message>
    <message>
        <source>184</source>
        <translation>184</translation>
    </message>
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
<context>
    <name>varnhold::ViewersPage</name>
    <message>
        <source>Handle names</source>
        <translation>コテハン</translation>
    </message>
    <message>
        <source>Remember the handle name a viewer gives with @name in a comment</source>
        <translation>コメントの「@名前」で名乗ったコテハンを覚える</translation>
    </message>
    <message>
        <source>Muted viewers</source>
        <translation>ミュートした視聴者</translation>
    </message>
    <message>
        <source>Their comments are hidden from the list and never reach the plug-ins.</source>
        <translation>この視聴者のコメントは一覧に出ず、プラグインにも渡りません。</translation>
    </message>
    <message>
        <source>Unmute</source>
        <translation>ミュートを解除</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1（%2）</translation>
    </message>
</context>
<context>
    <name>varnhold::ReplayTransport</name>
    <message>
        <source>Pause or go on with the replay (%1)</source>
        <translation>再生の一時停止と再開（%1）</translation>
    </message>
    <message>
        <source>%1×</source>
        <translation>%1倍</translation>
    </message>
    <message>
        <source>Instant</source>
        <translation>一瞬で</translation>
    </message>
    <message>
        <source>Replay speed</source>
        <translation>再生の速さ</translation>
    </message>
    <message>
        <source>Where the replay is; drag forward to skip ahead (skipped comments are shown as past comments, not handed to the plug-ins)</source>
        <translation>再生の位置。先へ動かすと飛ばします（飛ばしたコメントは過去のコメントとして表示し、プラグインには渡しません）</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>再生</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>一時停止</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1／%2</translation>
    </message>
</context>
<context>
    <name>LiveSource</name>
    <message>
        <source>%1 is not a program number (lvNNN) or a watch page URL</source>
        <translation>%1 は番組番号（lvNNN）でも視聴ページのURLでもありません</translation>
    </message>
    <message>
        <source>Connecting…</source>
        <translation>接続中…</translation>
    </message>
    <message>
        <source>Reconnecting (%1)…</source>
        <translation>再接続中（%1 回目）…</translation>
    </message>
    <message>
        <source>Connection lost: %1</source>
        <translation>接続が切れました：%1</translation>
    </message>
    <message>
        <source>Ended</source>
        <translation>終了</translation>
    </message>
    <message>
        <source>On air</source>
        <translation>放送中</translation>
    </message>
    <message>
        <source> · %1 viewers · %2 comments</source>
        <translation>・来場者 %1・コメント %2</translation>
    </message>
    <message>
        <source>not logged in</source>
        <translation>未ログイン</translation>
    </message>
    <message>
        <source>logged in as %1</source>
        <translation>%1 でログイン中</translation>
    </message>
</context>
<context>
    <name>Varnhold</name>
    <message>
        <source>The login cookies of %1 cannot be read: %2</source>
        <translation>%1 のログイン Cookie を読めません: %2</translation>
    </message>
</context>
</TS>
