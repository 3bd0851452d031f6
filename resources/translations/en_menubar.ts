<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Morrowdial</name>
    <message>
        <source>已是最新版本</source>
        <translation>You’re up to date</translation>
    </message>
    <message>
        <source>当前版本：%@</source>
        <translation>Current version: %@</translation>
    </message>
    <message>
        <source>好</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>发现新版本 %@（%@）</source>
        <translation>New version %@ (%@) available</translation>
    </message>
    <message>
        <source>下载后，请退出 Morrowdial，再将新版拖入“应用程序”替换旧版。</source>
        <translation>After downloading, quit Morrowdial and install the new .deb package to replace this version.</translation>
    </message>
    <message>
        <source>下载新版</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>稍后</source>
        <translation>Later</translation>
    </message>
    <message>
        <source>无法检查更新</source>
        <translation>Couldn’t check for updates</translation>
    </message>
    <message>
        <source>请检查网络连接，稍后重试，也可前往官网下载最新版。</source>
        <translation>Check your network connection and try again later, or download the latest version from the website.</translation>
    </message>
    <message>
        <source>正在检查更新…</source>
        <translation>Checking for Updates…</translation>
    </message>
    <message>
        <source>检查更新…</source>
        <translation>Check for Updates…</translation>
    </message>
    <message>
        <source>无法创建文件夹 %@：%@</source>
        <translation>Cannot create the folder %@: %@</translation>
    </message>
    <message>
        <source>无法读取自启动项 %@：%@</source>
        <translation>Cannot read the autostart entry %@: %@</translation>
    </message>
    <message>
        <source>自启动项 %@ 不是普通文件，已保持原样。</source>
        <translation>The autostart entry %@ is not a regular file; it was left as it is.</translation>
    </message>
</context>
</TS>
