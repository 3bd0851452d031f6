<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Morrowdial</name>
    <message>
        <source>1 秒</source>
        <translation>1 s</translation>
    </message>
    <message>
        <source>2 秒</source>
        <translation>2 s</translation>
    </message>
    <message>
        <source>5 秒</source>
        <translation>5 s</translation>
    </message>
    <message>
        <source>Agent 用量固定每 30 秒统计一次</source>
        <translation>Agent usage is always counted every 30 seconds</translation>
    </message>
    <message>
        <source>Morrowdial 设置</source>
        <translation>Morrowdial Settings</translation>
    </message>
    <message>
        <source>主题</source>
        <translation>Theme</translation>
    </message>
    <message>
        <source>了解本地数据的处理方式，或联系开发者。</source>
        <translation>Learn how local data is handled, or contact the developer.</translation>
    </message>
    <message>
        <source>仪表盘和菜单栏弹层使用各自的组件配置。</source>
        <translation>The dashboard and the tray panel each have their own cards.</translation>
    </message>
    <message>
        <source>使用说明、常见问题与联系邮箱</source>
        <translation>Instructions, FAQ and contact email</translation>
    </message>
    <message>
        <source>关闭后仍可从菜单栏打开仪表盘和设置</source>
        <translation>When off, open the dashboard and settings from the tray icon</translation>
    </message>
    <message>
        <source>关闭的组件会保留尺寸和位置。</source>
        <translation>Hidden cards keep their size and position.</translation>
    </message>
    <message>
        <source>切换后立即应用，无需重新启动</source>
        <translation>Applies at once, no restart needed</translation>
    </message>
    <message>
        <source>刷新频率</source>
        <translation>Refresh rate</translation>
    </message>
    <message>
        <source>刷新频率越高，显示越及时，也会增加少量耗电。</source>
        <translation>Faster refreshing shows changes sooner and uses a little more power.</translation>
    </message>
    <message>
        <source>向前移动</source>
        <translation>Move up</translation>
    </message>
    <message>
        <source>向后移动</source>
        <translation>Move down</translation>
    </message>
    <message>
        <source>图标旁边可同时显示多项数据</source>
        <translation>Show several values next to the icon</translation>
    </message>
    <message>
        <source>在 Dock 中显示</source>
        <translation>Show in taskbar</translation>
    </message>
    <message>
        <source>尺寸</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>已关闭</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>已开启</source>
        <translation>On</translation>
    </message>
    <message numerus="yes">
        <source>已显示 %d 个组件，共 %d 个。</source>
        <translation>
            <numerusform>%d of %d card shown.</numerusform>
            <numerusform>%d of %d cards shown.</numerusform>
        </translation>
    </message>
    <message>
        <source>帮助与支持</source>
        <translation>Help &amp; Support</translation>
    </message>
    <message>
        <source>应用主窗口</source>
        <translation>The main window</translation>
    </message>
    <message>
        <source>应用更新</source>
        <translation>Updates</translation>
    </message>
    <message>
        <source>恢复默认</source>
        <translation>Restore Defaults</translation>
    </message>
    <message>
        <source>手动检查官网发布的新版本。</source>
        <translation>Check the website for a new version.</translation>
    </message>
    <message>
        <source>打开支持页面</source>
        <translation>Open Support Page</translation>
    </message>
    <message>
        <source>数据保留、删除与撤销目录授权</source>
        <translation>Data retention, deletion and revoking folder access</translation>
    </message>
    <message>
        <source>数据留在本机</source>
        <translation>Data stays on this computer</translation>
    </message>
    <message>
        <source>无法更新 Dock 显示状态，请重新打开应用后再试</source>
        <translation>Couldn’t change the taskbar entry. Reopen the app and try again.</translation>
    </message>
    <message>
        <source>明亮</source>
        <translation>Light</translation>
    </message>
    <message>
        <source>显示</source>
        <translation>Display</translation>
    </message>
    <message>
        <source>显示 %@</source>
        <translation>Show %@</translation>
    </message>
    <message>
        <source>显示位置</source>
        <translation>Where</translation>
    </message>
    <message>
        <source>查看隐私政策</source>
        <translation>View Privacy Policy</translation>
    </message>
    <message>
        <source>桌面仪表盘</source>
        <translation>Dashboard</translation>
    </message>
    <message>
        <source>正在编辑</source>
        <translation>Editing</translation>
    </message>
    <message>
        <source>深色</source>
        <translation>Dark</translation>
    </message>
    <message>
        <source>点击菜单栏图标后显示的弹层</source>
        <translation>The panel that opens from the tray icon</translation>
    </message>
    <message>
        <source>版本 %@</source>
        <translation>Version %@</translation>
    </message>
    <message>
        <source>简体中文</source>
        <translation>简体中文</translation>
    </message>
    <message>
        <source>系统数据</source>
        <translation>System data</translation>
    </message>
    <message>
        <source>组件</source>
        <translation>Cards</translation>
    </message>
    <message>
        <source>菜单栏弹层</source>
        <translation>Tray Panel</translation>
    </message>
    <message>
        <source>菜单栏显示</source>
        <translation>Tray display</translation>
    </message>
    <message>
        <source>语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>请到系统设置的“登录项”中批准</source>
        <translation>Allow Morrowdial in your desktop’s autostart settings</translation>
    </message>
    <message>
        <source>调整外观、语言、菜单栏和更新频率。</source>
        <translation>Appearance, language, tray and refresh rate.</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>System</translation>
    </message>
    <message>
        <source>运行</source>
        <translation>Running</translation>
    </message>
    <message>
        <source>这些选项会同时影响仪表盘和菜单栏弹层。</source>
        <translation>These options apply to the dashboard and the tray panel.</translation>
    </message>
    <message>
        <source>选择应用的明暗外观</source>
        <translation>Choose a light or dark look</translation>
    </message>
    <message>
        <source>选择要显示的组件，并调整顺序和尺寸。</source>
        <translation>Choose the cards to show, their order and size.</translation>
    </message>
    <message>
        <source>通用</source>
        <translation>General</translation>
    </message>
    <message>
        <source>隐私与支持</source>
        <translation>Privacy &amp; Support</translation>
    </message>
    <message>
        <source>隐私政策</source>
        <translation>Privacy Policy</translation>
    </message>
    <message>
        <source>从本机数据统计 Codex、Claude Code、千问办公、WorkBuddy、OpenCode、Hermes、OpenClaw 与 Pi 的 Token 用量。</source>
        <translation>Token usage of Codex, Claude Code, Qwen Office, WorkBuddy, OpenCode, Hermes, OpenClaw and Pi, counted from data on this computer.</translation>
    </message>
    <message>
        <source>统计</source>
        <translation>Statistics</translation>
    </message>
    <message>
        <source>关闭后会停止扫描日志，已保存的目录不会被移除。</source>
        <translation>Turning this off stops reading logs; folders already connected are kept.</translation>
    </message>
    <message>
        <source>Agent 用量监控</source>
        <translation>Agent usage monitoring</translation>
    </message>
    <message>
        <source>每 30 秒更新一次</source>
        <translation>Updates every 30 seconds</translation>
    </message>
    <message>
        <source>当前已暂停</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>数据来源</source>
        <translation>Data Sources</translation>
    </message>
    <message>
        <source>macOS 会要求你逐个确认首次使用的日志目录。</source>
        <translation>You choose and confirm each log folder once, the first time it is used.</translation>
    </message>
    <message>
        <source>日志目录已连接</source>
        <translation>Log folders connected</translation>
    </message>
    <message>
        <source>连接日志目录</source>
        <translation>Connect log folders</translation>
    </message>
    <message>
        <source>暂无需要连接的日志目录</source>
        <translation>No log folders to connect yet</translation>
    </message>
    <message>
        <source>请先启用至少一个来源</source>
        <translation>Turn on at least one source first</translation>
    </message>
    <message>
        <source>已启用的 Agent 都可以读取</source>
        <translation>Every enabled agent can be read</translation>
    </message>
    <message>
        <source>只剩已启用的 %@ 未连接，确认一次即可。</source>
        <translation>Only %@ is not connected yet; one confirmation will do.</translation>
    </message>
    <message>
        <source>没有启用的来源</source>
        <translation>No sources enabled</translation>
    </message>
    <message>
        <source>未授权 · %@</source>
        <translation>Not authorised · %@</translation>
    </message>
    <message>
        <source>移除 %@ 目录</source>
        <translation>Remove the %@ folder</translation>
    </message>
    <message>
        <source>启用 %@</source>
        <translation>Enable %@</translation>
    </message>
    <message>
        <source>日志不会离开这台 Mac</source>
        <translation>Logs never leave this computer</translation>
    </message>
    <message>
        <source>只读取时间、usage 和额度字段，不保存消息、代码或工具输出。</source>
        <translation>Only times, usage and quota fields are read; no messages, code or tool output is kept.</translation>
    </message>
    <message>
        <source>扫描中</source>
        <translation>Scanning</translation>
    </message>
    <message>
        <source>重新扫描</source>
        <translation>Scan again</translation>
    </message>
    <message>
        <source>最近更新：%@</source>
        <translation>Last updated: %@</translation>
    </message>
    <message>
        <source>登录后启动</source>
        <translation>Start at login</translation>
    </message>
    <message>
        <source>开机登录后自动运行 Morrowdial</source>
        <translation>Run Morrowdial automatically after you log in</translation>
    </message>
    <message>
        <source>设置文件正被其他程序锁定，暂时使用默认设置。解锁后会自动读取，期间的更改会等到那时才写入；若在解锁前退出，这些更改将会丢失。</source>
        <translation>Another program is holding the settings file locked, so default settings are in use for now. The file is read as soon as it is free; changes made meanwhile wait until then to be written, and are lost if Morrowdial quits while the file is still locked.</translation>
    </message>
    <message>
        <source>小组件的共享文件正被其他程序锁定，最新数据会等到解锁后才写入；若在解锁前退出，这些数据将会丢失。</source>
        <translation>Another program is holding the widgets' shared file locked; the latest figures wait to be written until it is free, and are lost if Morrowdial quits while it is still locked.</translation>
    </message>
</context>
</TS>
