<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="zh_CN">
<context>
    <name>Morrowdial</name>
    <message>
        <source>下载后，请退出 Morrowdial，再将新版拖入“应用程序”替换旧版。</source>
        <translation>下载后，请退出 Morrowdial，再安装新版的 .deb 软件包替换旧版。</translation>
    </message>
    <message>
        <source>台式 Mac</source>
        <translation>台式电脑</translation>
    </message>
    <message>
        <source>菜单栏样式</source>
        <translation>托盘图标样式</translation>
    </message>
    <message>
        <source>选择你喜欢的菜单栏图标</source>
        <translation>选择你喜欢的托盘图标</translation>
    </message>
</context>
</TS>
