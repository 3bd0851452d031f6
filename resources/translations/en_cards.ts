<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Morrowdial</name>
    <message>
        <source>还没有显示组件</source>
        <translation>No cards shown yet</translation>
    </message>
    <message>
        <source>在组件设置中勾选需要的内容</source>
        <translation>Choose what to show in the card settings</translation>
    </message>
    <message>
        <source>点击打开活动监视器</source>
        <translation>Click to open the system monitor</translation>
    </message>
    <message>
        <source>点击打开电池设置</source>
        <translation>Click to open the power settings</translation>
    </message>
    <message>
        <source>无法打开活动监视器</source>
        <translation>Couldn’t open the system monitor</translation>
    </message>
    <message>
        <source>无法打开电池设置</source>
        <translation>Couldn’t open the power settings</translation>
    </message>
    <message>
        <source>网络设置</source>
        <translation>Network Settings</translation>
    </message>
    <message>
        <source>声音设置</source>
        <translation>Sound Settings</translation>
    </message>
    <message>
        <source>清理本应用缓存</source>
        <translation>Clean Up This App’s Cache</translation>
    </message>
    <message>
        <source>正在清理本应用缓存…</source>
        <translation>Cleaning up this app’s cache…</translation>
    </message>
    <message>
        <source>清理本应用缓存，不影响其他应用</source>
        <translation>Clean up this app’s cache without affecting other apps</translation>
    </message>
    <message>
        <source>用户</source>
        <translation>User</translation>
    </message>
    <message>
        <source>系统</source>
        <translation>System</translation>
    </message>
    <message>
        <source>App</source>
        <translation>App</translation>
    </message>
    <message>
        <source>有线</source>
        <translation>Wired</translation>
    </message>
    <message>
        <source>已用</source>
        <translation>Used</translation>
    </message>
    <message>
        <source>可用</source>
        <translation>Free</translation>
    </message>
    <message>
        <source>剩余</source>
        <translation>Remaining</translation>
    </message>
    <message>
        <source>循环</source>
        <translation>Cycles</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>最大容量 %d mAh · 健康 %d%%</source>
        <translation>Max capacity %d mAh · Health %d%%</translation>
    </message>
    <message>
        <source>无内置电池</source>
        <translation>No Built-in Battery</translation>
    </message>
    <message>
        <source>当前设备未检测到电池</source>
        <translation>No battery was detected on this computer</translation>
    </message>
    <message>
        <source>传感器不可用</source>
        <translation>Sensor unavailable</translation>
    </message>
    <message>
        <source>热状态</source>
        <translation>Thermal State</translation>
    </message>
    <message>
        <source>温度</source>
        <translation>Temperature</translation>
    </message>
    <message>
        <source>系统资源与本地 Agent Token 监控</source>
        <translation>System resources and local agent token monitoring</translation>
    </message>
</context>
</TS>
