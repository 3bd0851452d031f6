<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="zh_CN">
<context>
    <name>Morrowdial</name>
    <message>
        <source>下载后，请退出 Morrowdial，再将新版拖入“应用程序”替换旧版。</source>
        <translation>下载后，请退出 Morrowdial，再安装新版的 .deb 软件包替换旧版。</translation>
    </message>
</context>
</TS>
