<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Morrowdial</name>
    <message>
        <source>刷新所有数据（⌘R）</source>
        <translation>刷新所有数据（Ctrl+R）</translation>
    </message>
    <message>
        <source>打开设置（⌘,）</source>
        <translation>打开设置（Ctrl+,）</translation>
    </message>
</context>
</TS>
