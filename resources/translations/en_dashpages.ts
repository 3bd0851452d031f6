<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Morrowdial</name>
    <message>
        <source>CPU、内存、磁盘和 Agent Token</source>
        <translation>CPU, memory, disk and agent tokens</translation>
    </message>
    <message>
        <source>当前数据</source>
        <translation>Current Data</translation>
    </message>
    <message>
        <source>最近一次采样</source>
        <translation>Latest sample</translation>
    </message>
    <message>
        <source>监控组件</source>
        <translation>Monitor Cards</translation>
    </message>
    <message>
        <source>可在组件管理中调整顺序和尺寸</source>
        <translation>Order and sizes can be changed under Cards</translation>
    </message>
    <message>
        <source>CPU、内存、磁盘、电池、网络和散热</source>
        <translation>CPU, memory, disk, battery, network and cooling</translation>
    </message>
    <message>
        <source>分别设置桌面仪表盘和菜单栏弹层</source>
        <translation>Set up the dashboard and the tray panel separately</translation>
    </message>
    <message>
        <source>设置显示内容、顺序和卡片尺寸</source>
        <translation>Choose what is shown, its order and card sizes</translation>
    </message>
    <message>
        <source>桌面仪表盘和菜单栏弹层使用各自的组件列表。</source>
        <translation>The dashboard and the tray panel each have their own list of cards.</translation>
    </message>
    <message>
        <source>打开组件设置</source>
        <translation>Open Card Settings</translation>
    </message>
    <message numerus="yes">
        <source>%d 个已启用组件</source>
        <translation>
            <numerusform>%d card enabled</numerusform>
            <numerusform>%d cards enabled</numerusform>
        </translation>
    </message>
    <message>
        <source>每日一文</source>
        <translation>Daily Note</translation>
    </message>
    <message>
        <source>先把常看的，留在手边</source>
        <translation>Keep what you check often close at hand</translation>
    </message>
    <message>
        <source>Morrowdial 会安静地待在菜单栏。花半分钟过一遍，之后怎么摆都由你。</source>
        <translation>Morrowdial sits quietly in the tray. Take half a minute for a quick tour; after that, arrange things however you like.</translation>
    </message>
    <message>
        <source>总览：打开就能看懂</source>
        <translation>Overview: clear at a glance</translation>
    </message>
    <message>
        <source>CPU、内存、磁盘和今天的 Agent 用量都放在这里。平时打开这一页就够了。</source>
        <translation>CPU, memory, disk and today's agent usage all live here. Most days this page is all you need.</translation>
    </message>
    <message>
        <source>系统资源：哪里吃紧，一眼就知道</source>
        <translation>System: see at once what is running short</translation>
    </message>
    <message>
        <source>卡顿、发热或网速不对时，来这里看 CPU、内存、磁盘、电池、网络和散热。</source>
        <translation>When things lag, run hot or the network feels off, check CPU, memory, disk, battery, network and cooling here.</translation>
    </message>
    <message>
        <source>Agent 用量：只差一次目录连接</source>
        <translation>Agent usage: one folder connection away</translation>
    </message>
    <message>
        <source>用过哪个就连哪个。Morrowdial 只在这台 Mac 上统计数字，不看你的提示词和代码。</source>
        <translation>Connect the agents you use. Morrowdial only counts numbers on this computer and never reads your prompts or code.</translation>
    </message>
    <message>
        <source>组件管理：只留你关心的</source>
        <translation>Cards: keep only what you care about</translation>
    </message>
    <message>
        <source>主窗口和菜单栏弹层是两套布局。常看的打开，不常看的收起来，顺序和尺寸也能调。</source>
        <translation>The main window and the tray panel have separate layouts. Switch on what you check often, hide the rest, and adjust order and sizes.</translation>
    </message>
    <message>
        <source>最后，按你的习惯收一下尾</source>
        <translation>Finally, make it yours</translation>
    </message>
    <message>
        <source>设置里还能改菜单栏显示、刷新频率和登录后启动。默认值可以直接用，不用一次全改完。</source>
        <translation>Settings also cover the tray icon, the refresh rate and starting at login. The defaults work fine; no need to change everything at once.</translation>
    </message>
    <message>
        <source>菜单栏常驻</source>
        <translation>Always in the tray</translation>
    </message>
    <message>
        <source>组件随你调</source>
        <translation>Cards your way</translation>
    </message>
    <message>
        <source>跳过引导</source>
        <translation>Skip the tour</translation>
    </message>
    <message>
        <source>开始看看</source>
        <translation>Take a look</translation>
    </message>
    <message>
        <source>下一步</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>上一步</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>先跳过</source>
        <translation>Skip for now</translation>
    </message>
    <message>
        <source>连接日志</source>
        <translation>Connect logs</translation>
    </message>
    <message>
        <source>正在连接</source>
        <translation>Connecting</translation>
    </message>
    <message>
        <source>就这样</source>
        <translation>That's it</translation>
    </message>
    <message>
        <source>去设置</source>
        <translation>Open Settings</translation>
    </message>
    <message numerus="yes">
        <source>还有 %d 个来源没连接</source>
        <translation>
            <numerusform>%d source not connected yet</numerusform>
            <numerusform>%d sources not connected yet</numerusform>
        </translation>
    </message>
    <message>
        <source>日志目录已连好</source>
        <translation>Log folders connected</translation>
    </message>
</context>
</TS>
