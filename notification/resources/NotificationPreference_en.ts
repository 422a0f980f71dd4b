<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>NotificationPreference</name>
    <message>
        <source>PreferenceTitle</source>
        <translation>Notification</translation>
    </message>
    <message>
        <source>MenuNotification</source>
        <translation>Notify comments</translation>
    </message>
    <message>
        <source>UserDefineTime</source>
        <translation>The time you set has come</translation>
    </message>
    <message>
        <source>Remain3Minute</source>
        <translation>3 minutes left</translation>
    </message>
    <message>
        <source>Remain1Minute</source>
        <translation>1 minute left</translation>
    </message>
    <message>
        <source>SoundOuputSettings</source>
        <translation>Sound output</translation>
    </message>
    <message>
        <source>SoundOutputTo</source>
        <translation>Output device:</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Volume:</translation>
    </message>
    <message>
        <source>DefaultOutput</source>
        <translation>(System default)</translation>
    </message>
    <message>
        <source>(not found)</source>
        <translation>(not found)</translation>
    </message>
    <message>
        <source>Notifytitle</source>
        <translation>Events to announce</translation>
    </message>
    <message>
        <source>BannerNotification</source>
        <translation>Desktop notification</translation>
    </message>
    <message>
        <source>SoundNotification</source>
        <translation>Sound</translation>
    </message>
    <message>
        <source>AtOwner</source>
        <translation>Own program</translation>
    </message>
    <message>
        <source>AtListener</source>
        <translation>Watching</translation>
    </message>
    <message>
        <source>Comment</source>
        <translation>Comments</translation>
    </message>
    <message>
        <source>NGComment</source>
        <translation>NG comments</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Time marks</translation>
    </message>
    <message>
        <source>NotifyFirstComment</source>
        <translation>First comment:</translation>
    </message>
    <message>
        <source>NotifyEveryComment</source>
        <translation>Every comment:</translation>
    </message>
    <message>
        <source>NotifyNGComment</source>
        <translation>NG comment:</translation>
    </message>
    <message>
        <source>NotifyStartFrom</source>
        <translation>Set time after the start:</translation>
    </message>
    <message>
        <source>UserDefinedTimeValue</source>
        <translation>Time after the start:</translation>
    </message>
    <message>
        <source>MinutesSuffix</source>
        <translation> min</translation>
    </message>
    <message>
        <source>NotifyRemain3min</source>
        <translation>3 minutes left:</translation>
    </message>
    <message>
        <source>NotifyRemain1min</source>
        <translation>1 minute left:</translation>
    </message>
    <message>
        <source>MaxPerMinute</source>
        <translation>Comment notifications a minute:</translation>
    </message>
    <message>
        <source>PerMinuteSuffix</source>
        <translation> at most</translation>
    </message>
    <message>
        <source>NoCap</source>
        <translation>No limit</translation>
    </message>
    <message>
        <source>MaxPerMinuteTip</source>
        <translation>The rest of the minute become one “N more comments” notification when it ends (sounds alike)</translation>
    </message>
    <message>
        <source>MoreComments</source>
        <translation>%1 more comments</translation>
    </message>
</context>
</TS>
