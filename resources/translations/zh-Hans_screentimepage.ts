<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Morrowdial</name>
    <message>
        <source>这台 Mac 上的应用使用时长与活动记录</source>
        <translation>这台电脑上的应用使用时长与活动记录</translation>
    </message>
    <message>
        <source>此操作会删除这台 Mac 的全部活动记录，并关闭计时。之后可重新开启。</source>
        <translation>此操作会删除这台电脑的全部活动记录，并关闭计时。之后可重新开启。</translation>
    </message>
</context>
</TS>
