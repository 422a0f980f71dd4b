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
</context>
</TS>
