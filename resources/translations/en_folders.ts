<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Morrowdial</name>
    <message>
        <source>连接 %@（%d/%d）</source>
        <translation>Connect %@ (%d/%d)</translation>
    </message>
    <message>
        <source>已为你定位到 %@。确认无误后点“连接这个目录”。</source>
        <translation>We opened %@ for you. If it is right, click “Connect This Folder”.</translation>
    </message>
    <message>
        <source>第 %d/%d 个：已为你定位到 %@。确认后即完成。</source>
        <translation>%d of %d: we opened %@ for you. Confirm to finish.</translation>
    </message>
    <message>
        <source>第 %d/%d 个：已为你定位到 %@。确认后会自动打开下一个目录。</source>
        <translation>%d of %d: we opened %@ for you. Confirm and the next folder opens.</translation>
    </message>
    <message>
        <source>%@：%@</source>
        <translation>%@: %@</translation>
    </message>
    <message>
        <source>连接这个目录</source>
        <translation>Connect This Folder</translation>
    </message>
    <message>
        <source>%@ 已连好，正在找可统计的日志。</source>
        <translation>%@ is connected. Looking for logs to count.</translation>
    </message>
    <message>
        <source>这次没有选择目录，想继续时再点一次。</source>
        <translation>No folder was chosen. Click again when you want to continue.</translation>
    </message>
    <message numerus="yes">
        <source>已连好 %d 个来源，正在找可统计的日志。</source>
        <translation>
            <numerusform>Connected %d source. Looking for logs to count.</numerusform>
            <numerusform>Connected %d sources. Looking for logs to count.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已连好 %d 个来源，剩下的下次会接着来。</source>
        <translation>
            <numerusform>Connected %d source. The rest can follow next time.</numerusform>
            <numerusform>Connected %d sources. The rest can follow next time.</numerusform>
        </translation>
    </message>
    <message>
        <source>目录都已连好，正在找可统计的日志。</source>
        <translation>All folders are connected. Looking for logs to count.</translation>
    </message>
    <message>
        <source>正在连接 %@（%d/%d）</source>
        <translation>Connecting %@ (%d/%d)</translation>
    </message>
</context>
</TS>
