<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Scrollcast</name>
    <message>
        <source>ScrollcastManuTitle</source>
        <translation>Comment Log</translation>
    </message>
    <message>
        <source>ChooseFolderMenuTitle</source>
        <translation>Choose Folder…</translation>
    </message>
    <message>
        <source>ChooseFolderPanelTitle</source>
        <translation>Choose the folder for comment.xml</translation>
    </message>
    <message>
        <source>WriteFailedWarning</source>
        <translation>Cannot write %1: %2. The file keeps its last complete version; every new comment tries again.</translation>
    </message>
    <message>
        <source>WriteRecoveredWarning</source>
        <translation>%1 is written again.</translation>
    </message>
    <message>
        <source>RelativeFolderWarning</source>
        <translation>The comment log folder “%1” is not a full path (it must start with / or ~/): comment.xml is not written. Choose a folder from the Comment Log menu.</translation>
    </message>
</context>
</TS>
