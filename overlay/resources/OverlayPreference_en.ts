<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>OverlayPreference</name>
    <message>
        <source>PreferenceTitle</source>
        <translation>Overlay</translation>
    </message>
    <message>
        <source>BoxServing</source>
        <translation>Browser source of the broadcasting software</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Serve the overlay page</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>PortFree</source>
        <translation>A free port</translation>
    </message>
    <message>
        <source>URL</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>CopyURL</source>
        <translation>Copy URL</translation>
    </message>
    <message>
        <source>OpenPage</source>
        <translation>Preview in the browser</translation>
    </message>
    <message>
        <source>StatusOff</source>
        <translation>Off.</translation>
    </message>
    <message>
        <source>StatusServing</source>
        <translation>Serving. Set this URL as the browser source (it holds the token: do not show it to others).</translation>
    </message>
    <message>
        <source>StatusStarting</source>
        <translation>Starting…</translation>
    </message>
    <message>
        <source>StatusProblem</source>
        <translation>Cannot listen: %1</translation>
    </message>
    <message>
        <source>BoxComments</source>
        <translation>Comments</translation>
    </message>
    <message>
        <source>OwnerConnection</source>
        <translation>Comments of your own programs</translation>
    </message>
    <message>
        <source>ListenerConnection</source>
        <translation>Comments of programs you watch</translation>
    </message>
    <message>
        <source>ReplacedTexts</source>
        <translation>Show texts other plug-ins replaced</translation>
    </message>
    <message>
        <source>ShowHandles</source>
        <translation>Show handle names</translation>
    </message>
    <message>
        <source>ShowOwnComments</source>
        <translation>Show the broadcaster's comments</translation>
    </message>
    <message>
        <source>BoxLook</source>
        <translation>Look</translation>
    </message>
    <message>
        <source>Layout</source>
        <translation>Layout:</translation>
    </message>
    <message>
        <source>ChatList</source>
        <translation>Chat list (old comments fade)</translation>
    </message>
    <message>
        <source>Scrolling</source>
        <translation>Scrolling right to left</translation>
    </message>
    <message>
        <source>Font</source>
        <translation>Font:</translation>
    </message>
    <message>
        <source>FontSize</source>
        <translation>Size:</translation>
    </message>
    <message>
        <source>PixelSuffix</source>
        <translation> px</translation>
    </message>
    <message>
        <source>TextColor</source>
        <translation>Text colour:</translation>
    </message>
    <message>
        <source>OutlineColor</source>
        <translation>Outline colour:</translation>
    </message>
    <message>
        <source>ColorHelp</source>
        <translation>A CSS colour (#ffffff, white, …)</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Shown for:</translation>
    </message>
    <message>
        <source>SecondsSuffix</source>
        <translation> s</translation>
    </message>
    <message>
        <source>MaxOnScreen</source>
        <translation>At most on screen:</translation>
    </message>
    <message>
        <source>CommentsSuffix</source>
        <translation> comments</translation>
    </message>
</context>
</TS>
