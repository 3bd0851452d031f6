<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Morrowdial</name>
    <message>
        <source>用过哪个就连哪个。Morrowdial 只在这台 Mac 上统计数字，不看你的提示词和代码。</source>
        <translation>用过哪个就连哪个。Morrowdial 只在这台电脑上统计数字，不看你的提示词和代码。</translation>
    </message>
    <message>
        <source>Morrowdial 会安静地待在菜单栏。花半分钟过一遍，之后怎么摆都由你。</source>
        <translation>Morrowdial 会安静地待在系统托盘里。花半分钟过一遍，之后怎么摆都由你。</translation>
    </message>
    <message>
        <source>主窗口和菜单栏弹层是两套布局。常看的打开，不常看的收起来，顺序和尺寸也能调。</source>
        <translation>主窗口和托盘弹层是两套布局。常看的打开，不常看的收起来，顺序和尺寸也能调。</translation>
    </message>
    <message>
        <source>分别设置桌面仪表盘和菜单栏弹层</source>
        <translation>分别设置桌面仪表盘和托盘弹层</translation>
    </message>
    <message>
        <source>桌面仪表盘和菜单栏弹层使用各自的组件列表。</source>
        <translation>桌面仪表盘和托盘弹层使用各自的组件列表。</translation>
    </message>
    <message>
        <source>菜单栏常驻</source>
        <translation>托盘常驻</translation>
    </message>
    <message>
        <source>设置里还能改菜单栏显示、刷新频率和登录后启动。默认值可以直接用，不用一次全改完。</source>
        <translation>设置里还能改托盘图标、刷新频率和登录后启动。默认值可以直接用，不用一次全改完。</translation>
    </message>
</context>
</TS>
