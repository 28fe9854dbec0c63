<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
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
