<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Overlay</name>
    <message>
        <source>OverlayMenuTitle</source>
        <translation>Overlay for the broadcasting software</translation>
    </message>
    <message>
        <source>ListenFailedWarning</source>
        <translation>The overlay cannot listen on port %1: %2</translation>
    </message>
</context>
</TS>
