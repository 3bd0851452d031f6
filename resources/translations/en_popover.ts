<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Morrowdial</name>
    <message>
        <source>CPU %@ · 内存 %@</source>
        <translation>CPU %@ · Memory %@</translation>
    </message>
    <message>
        <source>立即刷新</source>
        <translation>Refresh Now</translation>
    </message>
    <message>
        <source>更多</source>
        <translation>More</translation>
    </message>
    <message>
        <source>打开仪表盘</source>
        <translation>Open Dashboard</translation>
    </message>
    <message>
        <source>设置…</source>
        <translation>Settings…</translation>
    </message>
    <message>
        <source>活跃任务</source>
        <translation>Active Tasks</translation>
    </message>
    <message>
        <source>最近 5 分钟的会话</source>
        <translation>Sessions in the last 5 minutes</translation>
    </message>
    <message>
        <source>启用 Codex 查看额度</source>
        <translation>Enable Codex to see its quota</translation>
    </message>
    <message>
        <source>连接 Codex 查看额度</source>
        <translation>Connect Codex to see its quota</translation>
    </message>
    <message>
        <source>日志暂未提供额度</source>
        <translation>The logs do not report a quota yet</translation>
    </message>
    <message>
        <source>Codex 已用 · 查看详情</source>
        <translation>Codex used · View details</translation>
    </message>
    <message>
        <source>等待新的额度记录</source>
        <translation>Waiting for a new quota record</translation>
    </message>
    <message>
        <source>最近 5 分钟内有日志活动的会话，不代表任务仍在执行。</source>
        <translation>Sessions with log activity in the last 5 minutes. This does not mean a task is still running.</translation>
    </message>
    <message>
        <source>最近 5 分钟暂无活动会话</source>
        <translation>No active sessions in the last 5 minutes</translation>
    </message>
    <message>
        <source>本会话 %@ Token</source>
        <translation>%@ tokens this session</translation>
    </message>
    <message>
        <source>按本地日志时间统计，约每 30 秒更新。</source>
        <translation>Based on local log times, updated about every 30 seconds.</translation>
    </message>
</context>
</TS>
