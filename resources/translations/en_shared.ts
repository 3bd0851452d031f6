<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Morrowdial</name>
    <message numerus="yes">
        <source>将依次打开 %d 个已启用来源的目录；确认一个后自动继续。</source>
        <translation>
            <numerusform>The folder of %d enabled source opens for you to confirm.</numerusform>
            <numerusform>The folders of %d enabled sources open one after another; confirming one moves on to the next.</numerusform>
        </translation>
    </message>
    <message>
        <source>正在打开目录选择…</source>
        <translation>Opening the folder chooser…</translation>
    </message>
    <message numerus="yes">
        <source>依次连接 %d 个</source>
        <translation>
            <numerusform>Connect %d</numerusform>
            <numerusform>Connect %d in Turn</numerusform>
        </translation>
    </message>
    <message>
        <source>未连接</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>已连接</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>单独连接</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>更改</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>手动添加 Agent</source>
        <translation>Add Agent Manually</translation>
    </message>
    <message>
        <source>今日</source>
        <translation>Today</translation>
    </message>
    <message>
        <source>本周</source>
        <translation>This Week</translation>
    </message>
    <message>
        <source>本月</source>
        <translation>This Month</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>上传</source>
        <translation>Upload</translation>
    </message>
    <message>
        <source>正在采样</source>
        <translation>Sampling</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>监控运行中</source>
        <translation>Monitoring</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>本地处理</source>
        <translation>Processed Locally</translation>
    </message>
    <message>
        <source>连接 %@</source>
        <translation>Connect %@</translation>
    </message>
    <message>
        <source>关于 Morrowdial</source>
        <translation>About Morrowdial</translation>
    </message>
    <message>
        <source>退出 Morrowdial</source>
        <translation>Quit Morrowdial</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>暂无应用记录</source>
        <translation>No apps recorded</translation>
    </message>
    <message>
        <source>当前系统版本暂不支持开机自启。</source>
        <translation>Starting at login is not supported on this system.</translation>
    </message>
</context>
</TS>
