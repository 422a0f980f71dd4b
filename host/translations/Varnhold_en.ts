<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>varnhold::MainWindow</name>
    <message>
        <source>View</source>
        <translation>View</translation>
    </message>
    <message>
        <source>Larger Text</source>
        <translation>Larger Text</translation>
    </message>
    <message>
        <source>Smaller Text</source>
        <translation>Smaller Text</translation>
    </message>
    <message>
        <source>Default Text Size</source>
        <translation>Default Text Size</translation>
    </message>
    <message>
        <source>Jump to Newest Comment</source>
        <translation>Jump to Newest Comment</translation>
    </message>
    <message>
        <source>Go to Comment List</source>
        <translation>Go to Comment List</translation>
    </message>
    <message>
        <source>Go to Post Box</source>
        <translation>Go to Post Box</translation>
    </message>
    <message>
        <source>%1 new comments ↓</source>
        <translation>%1 new comments ↓</translation>
    </message>
    <message>
        <source>%1 elapsed</source>
        <translation>%1 elapsed</translation>
    </message>
    <message>
        <source>%1 viewers</source>
        <translation>%1 viewers</translation>
    </message>
    <message>
        <source>%1 comments</source>
        <translation>%1 comments</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>Connecting…</source>
        <translation>Connecting…</translation>
    </message>
    <message>
        <source>On air</source>
        <translation>On air</translation>
    </message>
    <message>
        <source>Reconnecting</source>
        <translation>Reconnecting</translation>
    </message>
    <message>
        <source>Program ended</source>
        <translation>Program ended</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>%1 older comments are no longer in the list</source>
        <translation>%1 older comments are no longer in the list</translation>
    </message>
    <message>
        <source>Show only comments with this text or by this viewer</source>
        <translation>Show only comments with this text or by this viewer</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>Copy Text</source>
        <translation>Copy Text</translation>
    </message>
    <message>
        <source>Copy Viewer ID</source>
        <translation>Copy Viewer ID</translation>
    </message>
    <message>
        <source>Open Viewer's Page</source>
        <translation>Open Viewer's Page</translation>
    </message>
    <message>
        <source>Show Only This Viewer</source>
        <translation>Show Only This Viewer</translation>
    </message>
    <message>
        <source>Set Handle Name…</source>
        <translation>Set Handle Name…</translation>
    </message>
    <message>
        <source>Remove Handle Name</source>
        <translation>Remove Handle Name</translation>
    </message>
    <message>
        <source>Mute This Viewer</source>
        <translation>Mute This Viewer</translation>
    </message>
    <message>
        <source>Set Handle Name</source>
        <translation>Set Handle Name</translation>
    </message>
    <message>
        <source>The name the plug-ins call viewer %1 by, in this program and the next:</source>
        <translation>The name the plug-ins call viewer %1 by, in this program and the next:</translation>
    </message>
    <message>
        <source>%1 muted</source>
        <translation>%1 muted</translation>
    </message>
    <message>
        <source>Viewers</source>
        <translation>Viewers</translation>
    </message>
    <message>
        <source>A comment or a /command, posted as the broadcaster</source>
        <translation>A comment or a /command, posted as the broadcaster</translation>
    </message>
    <message>
        <source>Post</source>
        <translation>Post</translation>
    </message>
    <message>
        <source>No comment source: open a recording or listen for one from the File menu</source>
        <translation>No comment source: open a recording or listen for one from the File menu</translation>
    </message>
    <message>
        <source>File</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Open Recording…</source>
        <translation>Open Recording…</translation>
    </message>
    <message>
        <source>Connect to Program…</source>
        <translation>Connect to Program…</translation>
    </message>
    <message>
        <source>Connect to Program</source>
        <translation>Connect to Program</translation>
    </message>
    <message>
        <source>Program number (lvNNN) or watch page URL:</source>
        <translation>Program number (lvNNN) or watch page URL:</translation>
    </message>
    <message>
        <source>Listen for a Comment Source…</source>
        <translation>Listen for a Comment Source…</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>Preferences…</source>
        <translation>Preferences…</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Comments from %1</source>
        <translation>Comments from %1</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>Open Recording</source>
        <translation>Open Recording</translation>
    </message>
    <message>
        <source>Recorded broadcasts (*.xml *.json);;All files (*)</source>
        <translation>Recorded broadcasts (*.xml *.json);;All files (*)</translation>
    </message>
    <message>
        <source>Listen for a Comment Source</source>
        <translation>Listen for a Comment Source</translation>
    </message>
    <message>
        <source>Not connected: nothing was posted</source>
        <translation>Not connected: nothing was posted</translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation>%1 left</translation>
    </message>
    <message>
        <source>Ended</source>
        <translation>Ended</translation>
    </message>
    <message>
        <source>Plug-ins are behind: %1 comments waiting, %2 s behind</source>
        <translation>Plug-ins are behind: %1 comments waiting, %2 s behind</translation>
    </message>
    <message>
        <source>, %1 skipped</source>
        <translation>, %1 skipped</translation>
    </message>
    <message>
        <source>With my name</source>
        <translation>With my name</translation>
    </message>
    <message>
        <source>Post with your name instead of anonymously</source>
        <translation>Post with your name instead of anonymously</translation>
    </message>
    <message>
        <source>As the command line says</source>
        <translation>As the command line says</translation>
    </message>
    <message>
        <source>%1: %2 (default)</source>
        <translation>%1: %2 (default)</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>cookies.txt file…</source>
        <translation>cookies.txt file…</translation>
    </message>
    <message>
        <source>Not logged in</source>
        <translation>Not logged in</translation>
    </message>
    <message>
        <source>Log in with:</source>
        <translation>Log in with:</translation>
    </message>
    <message>
        <source>Login Cookies</source>
        <translation>Login Cookies</translation>
    </message>
    <message>
        <source>Cookies (*.txt);;All files (*)</source>
        <translation>Cookies (*.txt);;All files (*)</translation>
    </message>
    <message>
        <source>Not on air: nothing was posted</source>
        <translation>Not on air: nothing was posted</translation>
    </message>
    <message>
        <source>A comment, posted as a viewer</source>
        <translation>A comment, posted as a viewer</translation>
    </message>
</context>
<context>
    <name>varnhold::CommentListModel</name>
    <message>
        <source>System</source>
        <translation>System</translation>
    </message>
    <message>
        <source>Premium</source>
        <translation>Premium</translation>
    </message>
    <message>
        <source>184</source>
        <translation>184</translation>
    </message>
    <message>
        <source>Owner</source>
        <translation>Owner</translation>
    </message>
    <message>
        <source>First</source>
        <translation>First</translation>
    </message>
    <message>
        <source>NG</source>
        <translation>NG</translation>
    </message>
    <message>
        <source>Past</source>
        <translation>Past</translation>
    </message>
    <message>
        <source>No.</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>Mark</source>
        <translation>Mark</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>User</source>
        <translation>User</translation>
    </message>
    <message>
        <source>Comment</source>
        <translation>Comment</translation>
    </message>
</context>
<context>
    <name>QWidget</name>
    <message>
        <source>Varnhold Preferences</source>
        <translation>Varnhold Preferences</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>A comment source connects to this address (its token included; keep it to yourself):
%1</source>
        <translation>A comment source connects to this address (its token included; keep it to yourself):
%1</translation>
    </message>
</context>
<context>
    <name>varnhold::ViewersPage</name>
    <message>
        <source>Handle names</source>
        <translation>Handle names</translation>
    </message>
    <message>
        <source>Remember the handle name a viewer gives with @name in a comment</source>
        <translation>Remember the handle name a viewer gives with @name in a comment</translation>
    </message>
    <message>
        <source>Muted viewers</source>
        <translation>Muted viewers</translation>
    </message>
    <message>
        <source>Their comments are hidden from the list and never reach the plug-ins.</source>
        <translation>Their comments are hidden from the list and never reach the plug-ins.</translation>
    </message>
    <message>
        <source>Unmute</source>
        <translation>Unmute</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>varnhold::ReplayTransport</name>
    <message>
        <source>Pause or go on with the replay (%1)</source>
        <translation>Pause or go on with the replay (%1)</translation>
    </message>
    <message>
        <source>%1×</source>
        <translation>%1×</translation>
    </message>
    <message>
        <source>Instant</source>
        <translation>Instant</translation>
    </message>
    <message>
        <source>Replay speed</source>
        <translation>Replay speed</translation>
    </message>
    <message>
        <source>Where the replay is; drag forward to skip ahead (skipped comments are shown as past comments, not handed to the plug-ins)</source>
        <translation>Where the replay is; drag forward to skip ahead (skipped comments are shown as past comments, not handed to the plug-ins)</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
</context>
<context>
    <name>LiveSource</name>
    <message>
        <source>%1 is not a program number (lvNNN) or a watch page URL</source>
        <translation>%1 is not a program number (lvNNN) or a watch page URL</translation>
    </message>
    <message>
        <source>Connecting…</source>
        <translation>Connecting…</translation>
    </message>
    <message>
        <source>Reconnecting (%1)…</source>
        <translation>Reconnecting (%1)…</translation>
    </message>
    <message>
        <source>Connection lost: %1</source>
        <translation>Connection lost: %1</translation>
    </message>
    <message>
        <source>Ended</source>
        <translation>Ended</translation>
    </message>
    <message>
        <source>On air</source>
        <translation>On air</translation>
    </message>
    <message>
        <source> · %1 viewers · %2 comments</source>
        <translation> · %1 viewers · %2 comments</translation>
    </message>
    <message>
        <source>not logged in</source>
        <translation>not logged in</translation>
    </message>
    <message>
        <source>logged in as %1</source>
        <translation>logged in as %1</translation>
    </message>
</context>
<context>
    <name>Varnhold</name>
    <message>
        <source>The login cookies of %1 cannot be read: %2</source>
        <translation>The login cookies of %1 cannot be read: %2</translation>
    </message>
</context>
</TS>
