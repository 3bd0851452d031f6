<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Morrowdial</name>
    <message numerus="yes">
        <source>尚未选择 %@ 日志文件夹</source>
        <translation>
            <numerusform>No %@ log folder selected yet</numerusform>
            <numerusform>No %@ log folders selected yet</numerusform>
        </translation>
    </message>
    <message>
        <source>%@ 的部分日志读取失败，统计可能不完整。</source>
        <translation>Some %@ logs could not be read; the figures may be incomplete.</translation>
    </message>
    <message>
        <source>%@ 的日志文件过多，仅读取了最新的部分，统计可能不完整。</source>
        <translation>Only the newest %@ log files were read; the figures may be incomplete.</translation>
    </message>
    <message>
        <source>正在读取本地 Agent 日志</source>
        <translation>Reading local agent logs</translation>
    </message>
    <message>
        <source>Agent Token 监控已关闭</source>
        <translation>Agent token monitoring is off</translation>
    </message>
    <message>
        <source>所选文件夹中暂无可统计的 Agent 日志</source>
        <translation>No agent logs to count in the selected folders yet</translation>
    </message>
    <message>
        <source>千问办公</source>
        <translation>Qwen Office</translation>
    </message>
    <message>
        <source>请选择 %@。</source>
        <translation>Please choose %@.</translation>
    </message>
    <message>
        <source>所选目录中没有 %@ 日志文件夹。</source>
        <translation>The selected folder has no %@ log folder.</translation>
    </message>
    <message>
        <source>无法保存文件夹访问权限，请重新选择。</source>
        <translation>Could not save access to the folder. Please choose it again.</translation>
    </message>
    <message>
        <source>Morrowdial 无法读取这个文件夹的名称（不是 UTF-8 编码）。请给它改个名字，或选择其他文件夹。</source>
        <translation>Morrowdial cannot read this folder&apos;s name (it is not UTF-8). Rename the folder, or choose another one.</translation>
    </message>
</context>
</TS>
