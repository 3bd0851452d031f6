<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Morrowdial</name>
    <message>
        <source>已释放 %@ 本应用内存</source>
        <translation>Released %@ of app memory</translation>
    </message>
</context>
</TS>
