<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Morrowdial</name>
    <message>
        <source>无法连接 Wayland 显示服务器，屏幕使用时间无法计时。</source>
        <translation>Cannot connect to the Wayland display server, so screen time cannot be counted.</translation>
    </message>
    <message>
        <source>这个 Wayland 桌面（例如 GNOME）既不向其他程序提供当前窗口，也不提供输入空闲时间，无法计时。</source>
        <translation>This Wayland desktop (GNOME, for example) tells other programs neither the active window nor the time since the last input, so screen time cannot be counted.</translation>
    </message>
    <message>
        <source>这个 Wayland 桌面不向其他程序提供当前窗口，无法计时。</source>
        <translation>This Wayland desktop does not tell other programs which window is active, so screen time cannot be counted.</translation>
    </message>
    <message>
        <source>这个 Wayland 桌面不提供输入空闲时间，无法计时。</source>
        <translation>This Wayland desktop does not tell other programs the time since the last input, so screen time cannot be counted.</translation>
    </message>
    <message>
        <source>Morrowdial 未能在 KWin 中载入当前窗口脚本，无法计时。</source>
        <translation>Morrowdial could not load its active-window script into KWin, so screen time cannot be counted.</translation>
    </message>
    <message>
        <source>无法从 logind 读取登录会话，无法得知屏幕是否锁定，无法计时。</source>
        <translation>The login session cannot be read from logind, so whether the screen is locked is unknown and screen time cannot be counted.</translation>
    </message>
</context>
</TS>
