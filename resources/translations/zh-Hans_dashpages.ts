<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Morrowdial</name>
    <message>
        <source>用过哪个就连哪个。Morrowdial 只在这台 Mac 上统计数字，不看你的提示词和代码。</source>
        <translation>用过哪个就连哪个。Morrowdial 只在这台电脑上统计数字，不看你的提示词和代码。</translation>
    </message>
</context>
</TS>
