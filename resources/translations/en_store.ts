<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Morrowdial</name>
    <message>
        <source>台式 Mac</source>
        <translation>Desktop computer</translation>
    </message>
    <message>
        <source>充电中</source>
        <translation>Charging</translation>
    </message>
    <message>
        <source>已接通电源</source>
        <translation>Power connected</translation>
    </message>
    <message>
        <source>使用电池</source>
        <translation>On battery</translation>
    </message>
    <message>
        <source>本应用缓存已清理，暂无额外内存可释放</source>
        <translation>This app's caches were cleared; there is no extra memory to release</translation>
    </message>
</context>
</TS>
