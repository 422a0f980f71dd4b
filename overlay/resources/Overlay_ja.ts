<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>Overlay</name>
    <message>
        <source>OverlayMenuTitle</source>
        <translation>配信ソフトへのオーバーレイ</translation>
    </message>
    <message>
        <source>ListenFailedWarning</source>
        <translation>オーバーレイはポート %1 で待ち受けられません：%2</translation>
    </message>
</context>
</TS>
