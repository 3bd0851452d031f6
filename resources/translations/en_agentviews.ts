<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Morrowdial</name>
    <message>
        <source>今日 Token</source>
        <translation>Tokens today</translation>
    </message>
    <message>
        <source>本周 Token</source>
        <translation>Tokens this week</translation>
    </message>
    <message>
        <source>本月 Token</source>
        <translation>Tokens this month</translation>
    </message>
    <message>
        <source>当前会话</source>
        <translation>Current session</translation>
    </message>
    <message>
        <source>暂无 Codex 额度</source>
        <translation>No Codex quota yet</translation>
    </message>
    <message>
        <source>授权日志目录并运行 Codex 后显示</source>
        <translation>Shown once the log folder is authorised and Codex has run</translation>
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
        <source>%@重置</source>
        <translation>resets %@</translation>
    </message>
    <message>
        <source>%@已重置</source>
        <translation>reset %@</translation>
    </message>
    <message>
        <source>刚刚重置</source>
        <translation>resets now</translation>
    </message>
    <message>
        <source>刚刚已重置</source>
        <translation>reset just now</translation>
    </message>
    <message>
        <source>时间范围</source>
        <translation>Time range</translation>
    </message>
    <message>
        <source>更新于 %@</source>
        <translation>Updated %@</translation>
    </message>
    <message>
        <source>更新于 刚刚</source>
        <translation>Updated just now</translation>
    </message>
    <message numerus="yes">
        <source>%d 个会话</source>
        <translation>
            <numerusform>%d session</numerusform>
            <numerusform>%d sessions</numerusform>
        </translation>
    </message>
    <message>
        <source>输入</source>
        <translation>Input</translation>
    </message>
    <message>
        <source>输出</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>缓存命中</source>
        <translation>Cache hits</translation>
    </message>
    <message>
        <source>缓存</source>
        <translation>Cache</translation>
    </message>
    <message>
        <source>命中率</source>
        <translation>Hit rate</translation>
    </message>
    <message>
        <source>用量趋势</source>
        <translation>Usage Trend</translation>
    </message>
    <message>
        <source>按小时</source>
        <translation>by hour</translation>
    </message>
    <message>
        <source>按天</source>
        <translation>by day</translation>
    </message>
    <message>
        <source>峰值 %@</source>
        <translation>Peak %@</translation>
    </message>
    <message>
        <source>Codex 额度</source>
        <translation>Codex quota</translation>
    </message>
    <message>
        <source>这个时间段还没有用量</source>
        <translation>No usage in this period yet</translation>
    </message>
    <message>
        <source>%@ Agent Token 用量趋势</source>
        <translation>%@ agent token usage trend</translation>
    </message>
    <message>
        <source>%d 时</source>
        <translation>%d:00</translation>
    </message>
    <message>
        <source>未启用 · 可在下方连接</source>
        <translation>Off · connect below</translation>
    </message>
    <message>
        <source>等待连接日志</source>
        <translation>Waiting for a log folder</translation>
    </message>
    <message>
        <source>暂无可用日志</source>
        <translation>No usable logs yet</translation>
    </message>
    <message>
        <source>已读取日志 · 千问暂未提供 Token 数字</source>
        <translation>Logs read · Qwen does not report token counts yet</translation>
    </message>
    <message>
        <source>%@更新</source>
        <translation>updated %@</translation>
    </message>
    <message>
        <source>刚刚更新</source>
        <translation>updated just now</translation>
    </message>
    <message>
        <source>已读取日志</source>
        <translation>Logs read</translation>
    </message>
    <message>
        <source>会话累计用量按开始日期归档，非逐次请求时间。</source>
        <translation>Session totals are filed under the day the session started, not the time of each request.</translation>
    </message>
    <message numerus="yes">
        <source>有 %d 个数据源读取失败，统计可能不完整。</source>
        <translation>
            <numerusform>%d data source could not be read; the figures may be incomplete.</numerusform>
            <numerusform>%d data sources could not be read; the figures may be incomplete.</numerusform>
        </translation>
    </message>
    <message>
        <source>支持 JSONL、SQLite 和 Zstandard 压缩归档，重复消息只计一次。</source>
        <translation>Reads JSONL, SQLite and Zstandard-compressed archives; repeated messages count once.</translation>
    </message>
</context>
</TS>
