<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>MorrowdialWidgets</name>
    <message>
        <source>系统资源</source>
        <translation>System Vitals</translation>
    </message>
    <message>
        <source>快速查看 CPU、内存、磁盘和电量。</source>
        <translation>CPU, memory, disk and battery at a glance.</translation>
    </message>
    <message>
        <source>Agent Token</source>
        <translation>Agent Tokens</translation>
    </message>
    <message>
        <source>查看 8 个本地 Agent 的 Token 用量。</source>
        <translation>Token usage of 8 local agents.</translation>
    </message>
    <message>
        <source>打开 Morrowdial</source>
        <translation>Open Morrowdial</translation>
    </message>
    <message>
        <source>小组件显示 Morrowdial 的数据，请先运行一次 Morrowdial。</source>
        <translation>The widgets show Morrowdial’s figures: run Morrowdial once first.</translation>
    </message>
    <message>
        <source>启动应用后显示系统数据</source>
        <translation>Start the app to show system data</translation>
    </message>
    <message>
        <source>启动应用后汇总 Agent Token</source>
        <translation>Start the app to total agent tokens</translation>
    </message>
    <message>
        <source>内存</source>
        <translation>Memory</translation>
    </message>
    <message>
        <source>磁盘</source>
        <translation>Disk</translation>
    </message>
    <message>
        <source>电量</source>
        <translation>Battery</translation>
    </message>
    <message>
        <source>数据由 Morrowdial 主应用更新。</source>
        <translation>Data is updated by the Morrowdial app.</translation>
    </message>
    <message>
        <source>更新 %@</source>
        <translation>Updated %@</translation>
    </message>
    <message>
        <source>今日 Token</source>
        <translation>Tokens today</translation>
    </message>
    <message>
        <source>本周</source>
        <translation>This Week</translation>
    </message>
    <message>
        <source>5 小时</source>
        <translation>5 hours</translation>
    </message>
    <message>
        <source>一周</source>
        <translation>Week</translation>
    </message>
    <message>
        <source>添加小组件…</source>
        <translation>Add a Widget…</translation>
    </message>
    <message>
        <source>移除小组件</source>
        <translation>Remove Widget</translation>
    </message>
    <message>
        <source>小组件</source>
        <translation>Widgets</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>小</source>
        <translation>Small</translation>
    </message>
    <message>
        <source>中</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>大</source>
        <translation>Large</translation>
    </message>
</context>
</TS>
