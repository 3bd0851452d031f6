<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Morrowdial</name>
    <message>
        <source>Wi-Fi 已连接</source>
        <translation>Wi-Fi connected</translation>
    </message>
    <message>
        <source>以太网已连接</source>
        <translation>Ethernet connected</translation>
    </message>
    <message>
        <source>网络已连接</source>
        <translation>Network connected</translation>
    </message>
    <message>
        <source>Wi-Fi 已关闭</source>
        <translation>Wi-Fi is off</translation>
    </message>
    <message>
        <source>网络未连接</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>设备未接受更改，请在系统声音设置中重试。</source>
        <translation>The device did not accept the change. Try again in the system sound settings.</translation>
    </message>
</context>
</TS>
