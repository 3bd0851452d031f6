<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Morrowdial</name>
    <message>
        <source>尚未开启</source>
        <translation>Not turned on</translation>
    </message>
    <message>
        <source>已暂停</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>已锁屏</source>
        <translation>Screen locked</translation>
    </message>
    <message>
        <source>锁屏状态不可用</source>
        <translation>Lock state unavailable</translation>
    </message>
    <message>
        <source>当前不计时</source>
        <translation>Not counting right now</translation>
    </message>
    <message>
        <source>活动状态不可用</source>
        <translation>Activity state unavailable</translation>
    </message>
    <message>
        <source>活跃中</source>
        <translation>Active</translation>
    </message>
    <message>
        <source>空闲中</source>
        <translation>Idle</translation>
    </message>
    <message>
        <source>活动记录读取失败，原文件已保留。可清除记录后重新开启。</source>
        <translation>The activity record could not be read; the original file was kept. Clear the record to turn recording on again.</translation>
    </message>
    <message>
        <source>活动记录保存失败，计时已停止。请重试或清除记录。</source>
        <translation>The activity record could not be saved, so counting has stopped. Try again or clear the record.</translation>
    </message>
    <message>
        <source>清除失败，请检查本地存储后重试。</source>
        <translation>Clearing failed. Check the local storage and try again.</translation>
    </message>
    <message>
        <source>正在读取活动记录…</source>
        <translation>Reading the activity record…</translation>
    </message>
    <message>
        <source>另一个 Morrowdial 正在记录屏幕时间，这里不计时也不保存。它退出后，这里会重新读取记录。</source>
        <translation>Another Morrowdial is recording screen time, so this one neither counts nor saves. Once it quits, this one reads the record again.</translation>
    </message>
</context>
</TS>
