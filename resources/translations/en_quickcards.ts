<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Morrowdial</name>
    <message>
        <source>信号强度</source>
        <translation>Signal</translation>
    </message>
    <message>
        <source>连接速率</source>
        <translation>Link rate</translation>
    </message>
    <message>
        <source>已复制</source>
        <translation>Copied</translation>
    </message>
    <message>
        <source>复制 IP 地址</source>
        <translation>Copy IP address</translation>
    </message>
    <message>
        <source>暂无声音输出设备</source>
        <translation>No sound output device</translation>
    </message>
    <message>
        <source>声音输出</source>
        <translation>Sound output</translation>
    </message>
    <message>
        <source>取消静音</source>
        <translation>Unmute</translation>
    </message>
    <message>
        <source>静音</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>音量</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>左</source>
        <translation>L</translation>
    </message>
    <message>
        <source>右</source>
        <translation>R</translation>
    </message>
    <message>
        <source>左右声道平衡</source>
        <translation>Left/right balance</translation>
    </message>
    <message>
        <source>此设备不支持声道平衡</source>
        <translation>This device has no left/right balance</translation>
    </message>
    <message>
        <source>此设备的音量由硬件控制。</source>
        <translation>This device's volume is set on the hardware.</translation>
    </message>
</context>
</TS>
