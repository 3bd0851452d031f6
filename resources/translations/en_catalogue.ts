<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Morrowdial</name>
    <message>
        <source>刚刚</source>
        <translation>Just now</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>sec</translation>
    </message>
    <message>
        <source>分钟</source>
        <translation>min</translation>
    </message>
    <message>
        <source>小时</source>
        <translation>hr</translation>
    </message>
    <message>
        <source>天</source>
        <translation>d</translation>
    </message>
    <message>
        <source>%@前</source>
        <translation>%@ ago</translation>
    </message>
    <message>
        <source>%@后</source>
        <translation>in %@</translation>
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
        <source>网络</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>散热</source>
        <translation>Cooling</translation>
    </message>
    <message>
        <source>使用额度</source>
        <translation>Usage Limits</translation>
    </message>
    <message>
        <source>声音</source>
        <translation>Sound</translation>
    </message>
    <message>
        <source>Agent Token</source>
        <translation>Agent Tokens</translation>
    </message>
    <message>
        <source>处理器负载</source>
        <translation>Processor load</translation>
    </message>
    <message>
        <source>内存压力</source>
        <translation>Memory pressure</translation>
    </message>
    <message>
        <source>系统盘占用</source>
        <translation>Startup disk usage</translation>
    </message>
    <message>
        <source>续航与健康</source>
        <translation>Battery life and health</translation>
    </message>
    <message>
        <source>实时吞吐</source>
        <translation>Live throughput</translation>
    </message>
    <message>
        <source>风扇与热状态</source>
        <translation>Fans and thermal state</translation>
    </message>
    <message>
        <source>8 个本地 Agent</source>
        <translation>Up to 8 local agents</translation>
    </message>
    <message>
        <source>Codex 时间窗口</source>
        <translation>Codex time windows</translation>
    </message>
    <message>
        <source>网络连接</source>
        <translation>Network connection</translation>
    </message>
    <message>
        <source>耳机与声音输出</source>
        <translation>Headphones and sound output</translation>
    </message>
    <message>
        <source>系统资源</source>
        <translation>System Resources</translation>
    </message>
    <message>
        <source>Agent 用量</source>
        <translation>Agent Usage</translation>
    </message>
    <message>
        <source>紧凑</source>
        <translation>Compact</translation>
    </message>
    <message>
        <source>宽卡片</source>
        <translation>Wide</translation>
    </message>
    <message>
        <source>仅图标</source>
        <translation>Icon only</translation>
    </message>
</context>
</TS>
