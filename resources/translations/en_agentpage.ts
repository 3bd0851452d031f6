<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Morrowdial</name>
    <message>
        <source>自动检测本机 Agent，统计已连接的用量</source>
        <translation>Detects the agents on this computer and counts the usage of connected ones</translation>
    </message>
    <message>
        <source>来源拆分</source>
        <translation>By Source</translation>
    </message>
    <message>
        <source>今日用量</source>
        <translation>Usage today</translation>
    </message>
    <message>
        <source>本周用量</source>
        <translation>Usage this week</translation>
    </message>
    <message>
        <source>本月用量</source>
        <translation>Usage this month</translation>
    </message>
    <message>
        <source>日志连接</source>
        <translation>Log Connections</translation>
    </message>
    <message>
        <source>选择目录后在本机统计</source>
        <translation>Counted on this computer once a folder is chosen</translation>
    </message>
    <message>
        <source>暂未检测到本机 Agent。已安装但未识别时，可在“手动添加 Agent”中连接日志目录。</source>
        <translation>No agents detected on this computer yet. If one is installed but not recognised, connect its log folder under “Add Agent Manually”.</translation>
    </message>
    <message>
        <source>暂无 Agent 数据</source>
        <translation>No agent data yet</translation>
    </message>
    <message>
        <source>已检测到的 Agent 都未启用。</source>
        <translation>None of the detected agents is switched on.</translation>
    </message>
    <message>
        <source>连接 Agent 日志</source>
        <translation>Connect Agent Logs</translation>
    </message>
    <message>
        <source>安装并使用 Agent 后，点击刷新即可重新检测。也可手动连接日志目录。</source>
        <translation>After installing and using an agent, click Refresh to detect it again. You can also connect a log folder manually.</translation>
    </message>
    <message>
        <source>选择下方任一来源，启用后即可连接。</source>
        <translation>Pick any source below; once enabled it can be connected.</translation>
    </message>
    <message>
        <source>只剩已启用的 %@ 未连接，点击后会直接打开已定位目录。</source>
        <translation>Only the enabled %@ is not connected yet; clicking opens its located folder directly.</translation>
    </message>
    <message>
        <source>日志目录已连接。需要换位置时，点对应项目的“更改”。</source>
        <translation>Log folders are connected. To use another location, click “Change” on that item.</translation>
    </message>
    <message numerus="yes">
        <source>已有 %d/%d 个来源就绪；其余可按需启用。</source>
        <translation>
            <numerusform>%d/%d source ready; enable the others as needed.</numerusform>
            <numerusform>%d/%d sources ready; enable the others as needed.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%d 个来源可用</source>
        <translation>
            <numerusform>%d source available</numerusform>
            <numerusform>%d sources available</numerusform>
        </translation>
    </message>
    <message>
        <source>已全部连接</source>
        <translation>All connected</translation>
    </message>
    <message numerus="yes">
        <source>%d/%d 个来源已就绪</source>
        <translation>
            <numerusform>%d/%d source ready</numerusform>
            <numerusform>%d/%d sources ready</numerusform>
        </translation>
    </message>
    <message>
        <source>未启用</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>启用并连接</source>
        <translation>Enable and Connect</translation>
    </message>
</context>
</TS>
