<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Shout</name>
    <message>
        <source>ShoutMenuTitle</source>
        <translation>Shout Comments</translation>
    </message>
    <message>
        <source>PreferenceTitle</source>
        <translation>Shout</translation>
    </message>
    <message>
        <source>Suffix</source>
        <translation>Suffix:</translation>
    </message>
</context>
</TS>
