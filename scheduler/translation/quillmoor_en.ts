<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>MainView</name>
    <message numerus="yes">
        <source>%n publications are scheduled.</source>
        <translation>
            <numerusform>%n publication is scheduled.</numerusform>
            <numerusform>%n publications are scheduled.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>They won’t be posted if the application is closed.</source>
        <translation>
            <numerusform>It won’t be posted if the application is closed.</numerusform>
            <numerusform>They won’t be posted if the application is closed.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ViewModel::SettingsViewModel</name>
    <message>
        <source>Posts&apos; order</source>
        <translation>Posts&apos; order</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Time</translation>
    </message>
</context>
</TS>
