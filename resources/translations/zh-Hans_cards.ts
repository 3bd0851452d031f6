<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="zh_CN">
<context>
    <name>Morrowdial</name>
    <message>
        <source>点击打开活动监视器</source>
        <translation>点击打开系统监视器</translation>
    </message>
    <message>
        <source>点击打开电池设置</source>
        <translation>点击打开电源设置</translation>
    </message>
    <message>
        <source>无法打开活动监视器</source>
        <translation>无法打开系统监视器</translation>
    </message>
    <message>
        <source>无法打开电池设置</source>
        <translation>无法打开电源设置</translation>
    </message>
    <message>
        <source>App</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>有线</source>
        <translation>联动</translation>
    </message>
</context>
</TS>
