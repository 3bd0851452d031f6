<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Morrowdial</name>
    <message>
        <source>图标与数字</source>
        <translation>Icons and numbers</translation>
    </message>
    <message>
        <source>系统三合一</source>
        <translation>System trio</translation>
    </message>
    <message>
        <source>资源三合一</source>
        <translation>Resource trio</translation>
    </message>
    <message>
        <source>简约图标</source>
        <translation>Simple icon</translation>
    </message>
</context>
</TS>
