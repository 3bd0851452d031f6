<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="zh_CN">
<context>
    <name>Morrowdial</name>
    <message>
        <source>关闭后仍可从菜单栏打开仪表盘和设置</source>
        <translation>关闭后仍可从托盘图标打开仪表盘和设置</translation>
    </message>
    <message>
        <source>在 Dock 中显示</source>
        <translation>在任务栏中显示</translation>
    </message>
    <message>
        <source>无法更新 Dock 显示状态，请重新打开应用后再试</source>
        <translation>无法更新任务栏显示状态，请重新打开应用后再试</translation>
    </message>
    <message>
        <source>请到系统设置的“登录项”中批准</source>
        <translation>请在桌面环境的自启动设置中允许 Morrowdial</translation>
    </message>
    <message>
        <source>日志不会离开这台 Mac</source>
        <translation>日志不会离开这台电脑</translation>
    </message>
    <message>
        <source>macOS 会要求你逐个确认首次使用的日志目录。</source>
        <translation>首次使用时，需要你在目录选择窗口中逐个确认日志目录。</translation>
    </message>
    <message>
        <source>仪表盘和菜单栏弹层使用各自的组件配置。</source>
        <translation>仪表盘和托盘弹层使用各自的组件配置。</translation>
    </message>
    <message>
        <source>点击菜单栏图标后显示的弹层</source>
        <translation>点击托盘图标后显示的弹层</translation>
    </message>
    <message>
        <source>菜单栏弹层</source>
        <translation>托盘弹层</translation>
    </message>
    <message>
        <source>菜单栏显示</source>
        <translation>托盘显示</translation>
    </message>
    <message>
        <source>调整外观、语言、菜单栏和更新频率。</source>
        <translation>调整外观、语言、托盘和更新频率。</translation>
    </message>
    <message>
        <source>这些选项会同时影响仪表盘和菜单栏弹层。</source>
        <translation>这些选项会同时影响仪表盘和托盘弹层。</translation>
    </message>
    <message>
        <source>只读取时间、usage 和额度字段，不保存消息、代码或工具输出。</source>
        <translation>只读取时间、用量和额度字段，不保存消息、代码或工具输出。</translation>
    </message>
</context>
</TS>
