<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Reservation</name>
    <message>
        <source>ReservationManuTitle</source>
        <translation>Reservation</translation>
    </message>
    <message>
        <source>ContinuasMenuTitle</source>
        <translation>Continuous streaming</translation>
    </message>
    <message>
        <source>ReservWindwoMenuTitle</source>
        <translation>Show reservation window…</translation>
    </message>
    <message>
        <source>ReservStartMenuTitle</source>
        <translation>Start a program with the window’s settings</translation>
    </message>
    <message>
        <source>WindowTitle</source>
        <translation>Reservation</translation>
    </message>
    <message>
        <source>ProgramBox</source>
        <translation>Program</translation>
    </message>
    <message>
        <source>TagsBox</source>
        <translation>Tags</translation>
    </message>
    <message>
        <source>OptionsBox</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>ConfigurationsBox</source>
        <translation>Configuration sets</translation>
    </message>
    <message>
        <source>MethodLabel</source>
        <translation>Start method:</translation>
    </message>
    <message>
        <source>MethodClassic</source>
        <translation>Classic start</translation>
    </message>
    <message>
        <source>MethodNew</source>
        <translation>New start</translation>
    </message>
    <message>
        <source>TitleLabel</source>
        <translation>Title:</translation>
    </message>
    <message>
        <source>TitleToolTip</source>
        <translation>#no# is replaced by the program's number (factor number plus the continuation count)</translation>
    </message>
    <message>
        <source>FactorNumberLabel</source>
        <translation>Factor number:</translation>
    </message>
    <message>
        <source>DescriptionLabel</source>
        <translation>Description:</translation>
    </message>
    <message>
        <source>BoldButton</source>
        <translation>Bold</translation>
    </message>
    <message>
        <source>ObliqueButton</source>
        <translation>Italic</translation>
    </message>
    <message>
        <source>StrikeButton</source>
        <translation>Strike</translation>
    </message>
    <message>
        <source>UnderlineButton</source>
        <translation>Underline</translation>
    </message>
    <message>
        <source>NewlineButton</source>
        <translation>Line break</translation>
    </message>
    <message>
        <source>ColorResting</source>
        <translation>Colour</translation>
    </message>
    <message>
        <source>ColorCustom</source>
        <translation>Custom</translation>
    </message>
    <message>
        <source>ColorCodePlaceholder</source>
        <translation>#RRGGBB</translation>
    </message>
    <message>
        <source>SizeResting</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>PreviewButton</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>CommunityLabel</source>
        <translation>Community:</translation>
    </message>
    <message>
        <source>CategoryLabel</source>
        <translation>Category:</translation>
    </message>
    <message>
        <source>Tag1Label</source>
        <translation>Tag 1:</translation>
    </message>
    <message>
        <source>Tag2Label</source>
        <translation>Tag 2:</translation>
    </message>
    <message>
        <source>Tag3Label</source>
        <translation>Tag 3:</translation>
    </message>
    <message>
        <source>Tag4Label</source>
        <translation>Tag 4:</translation>
    </message>
    <message>
        <source>Tag5Label</source>
        <translation>Tag 5:</translation>
    </message>
    <message>
        <source>Tag6Label</source>
        <translation>Tag 6:</translation>
    </message>
    <message>
        <source>TagLock</source>
        <translation>Lock</translation>
    </message>
    <message>
        <source>EnableTimeshift</source>
        <translation>Enable timeshift</translation>
    </message>
    <message>
        <source>CommunityOnly</source>
        <translation>Community members only</translation>
    </message>
    <message>
        <source>UseNicoAd</source>
        <translation>Use ads</translation>
    </message>
    <message>
        <source>UseNicoMarket</source>
        <translation>Use market</translation>
    </message>
    <message>
        <source>ConfigurationLabel</source>
        <translation>Configuration set:</translation>
    </message>
    <message>
        <source>DeleteConfiguration</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>NewConfigurationLabel</source>
        <translation>New name:</translation>
    </message>
    <message>
        <source>AddConfiguration</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>CheckButton</source>
        <translation>Check what is sent…</translation>
    </message>
    <message>
        <source>CheckTitle</source>
        <translation>What is sent</translation>
    </message>
    <message>
        <source>CheckUrlEncoded</source>
        <translation>Fields sent by the classic start (URL-encoded):</translation>
    </message>
    <message>
        <source>CheckMultipart</source>
        <translation>Fields sent by the new start (multipart):</translation>
    </message>
    <message>
        <source>StartStreaming</source>
        <translation>Start streaming</translation>
    </message>
    <message>
        <source>RemainCharacters</source>
        <translation>%1 characters left</translation>
    </message>
    <message>
        <source>CancelStart</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>ProgressPostingForm</source>
        <translation>Posting the form, attempt %1 of %2</translation>
    </message>
    <message>
        <source>ProgressWaitingForWatchPage</source>
        <translation>Waiting for the watch page</translation>
    </message>
    <message>
        <source>StartedProgram</source>
        <translation>Started %1</translation>
    </message>
    <message>
        <source>StartCancelled</source>
        <translation>Start cancelled</translation>
    </message>
    <message>
        <source>ProgramNotStarted</source>
        <translation>The program could not be started</translation>
    </message>
    <message>
        <source>NextProgramNotStarted</source>
        <translation>The next program could not be started</translation>
    </message>
    <message>
        <source>RetryPage</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>ReadingPage</source>
        <translation>Reading the edit page for the community and category lists…</translation>
    </message>
    <message>
        <source>PageNotRead</source>
        <translation>The edit page could not be read, so the community and category lists are empty. Check the connection and your login, then Retry.</translation>
    </message>
    <message>
        <source>PageWithoutLists</source>
        <translation>The edit page holds no community list (is your login still valid?), so the lists are empty. Retry reads it again.</translation>
    </message>
    <message>
        <source>PageNoService</source>
        <translation>No live service was given to the viewer (--service URL and your login), so the community and category lists are empty.</translation>
    </message>
    <message>
        <source>FailureNoAgent</source>
        <translation>Not connected to the live service</translation>
    </message>
    <message>
        <source>FailureNoService</source>
        <translation>The viewer was given no live service (--service URL): nothing was sent</translation>
    </message>
    <message>
        <source>FailureNoBroadcastToken</source>
        <translation>No broadcast token after 5 attempts (classic start)</translation>
    </message>
    <message>
        <source>FailureConfigureRefused</source>
        <translation>The service refused to configure the program</translation>
    </message>
    <message>
        <source>FailureStartRefused</source>
        <translation>The service refused to start the program</translation>
    </message>
    <message>
        <source>FailureNoProgram</source>
        <translation>No streaming page after 5 attempts (new start)</translation>
    </message>
    <message>
        <source>FailureNoBroadcastId</source>
        <translation>No broadcast id on the watch page after 10 polls</translation>
    </message>
</context>
</TS>
