<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>Shout</name>
    <message>
        <source>ShoutMenuTitle</source>
        <translation>コメントを叫ぶ</translation>
    </message>
    <message>
        <source>PreferenceTitle</source>
        <translation>叫ぶ</translation>
    </message>
    <message>
        <source>Suffix</source>
        <translation>語尾：</translation>
    </message>
</context>
</TS>
