<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Morrowdial</name>
    <message>
        <source>刷新所有数据</source>
        <translation>Refresh All Data</translation>
    </message>
    <message>
        <source>监控</source>
        <translation>Monitor</translation>
    </message>
    <message>
        <source>菜单栏样式</source>
        <translation>Tray icon style</translation>
    </message>
    <message>
        <source>实时预览</source>
        <translation>Live preview</translation>
    </message>
    <message>
        <source>电量颜色</source>
        <translation>Battery colours</translation>
    </message>
    <message>
        <source>图标尺寸</source>
        <translation>Icon size</translation>
    </message>
    <message>
        <source>音量样式</source>
        <translation>Volume style</translation>
    </message>
    <message>
        <source>点阵</source>
        <translation>Dots</translation>
    </message>
    <message>
        <source>弧线</source>
        <translation>Arc</translation>
    </message>
    <message>
        <source>环线粗细</source>
        <translation>Ring width</translation>
    </message>
    <message>
        <source>蓝牙音频连接时显示设备图标</source>
        <translation>Show the device icon while Bluetooth audio is connected</translation>
    </message>
    <message>
        <source>深色预览</source>
        <translation>Dark preview</translation>
    </message>
    <message>
        <source>浅色预览</source>
        <translation>Light preview</translation>
    </message>
    <message>
        <source>外环电量 · 中间网络 · 底部音量</source>
        <translation>Outer ring battery · centre network · bottom volume</translation>
    </message>
    <message>
        <source>由外到内：电量、内存、CPU</source>
        <translation>Outside in: battery, memory, CPU</translation>
    </message>
    <message>
        <source>选择你喜欢的菜单栏图标</source>
        <translation>Choose the tray icon you like</translation>
    </message>
    <message>
        <source>管理 Wi-Fi、声音与电量组件</source>
        <translation>Manage the Wi-Fi, sound and battery cards</translation>
    </message>
    <message>
        <source>Wi-Fi、声音与电量分别设置显示位置、顺序和尺寸。</source>
        <translation>Wi-Fi, sound and battery each have their own place, order and size.</translation>
    </message>
    <message>
        <source>充电时显示闪电，接通电源时显示插头；网络断开时优先显示网络状态。</source>
        <translation>A bolt shows while charging and a plug while on power; when the network is down, its state comes first.</translation>
    </message>
    <message>
        <source>电量高于 20% 为绿色，11%–20% 为黄色，10% 及以下为红色；其他部分跟随系统黑白色。</source>
        <translation>Battery above 20% is green, 11%–20% yellow, 10% and below red; everything else follows the desktop's black or white.</translation>
    </message>
</context>
</TS>
