<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Morrowdial</name>
    <message>
        <source>%d 秒</source>
        <translation>%d s</translation>
    </message>
    <message>
        <source>%d 分钟</source>
        <translation>%d min</translation>
    </message>
    <message>
        <source>%d 小时 %d 分钟</source>
        <translation>%d h %d min</translation>
    </message>
    <message>
        <source>仅在本机保留最近 30 个自然日</source>
        <translation>Kept only on this computer, for the last 30 calendar days</translation>
    </message>
    <message>
        <source>仅记录应用名称、标识和时间；不采集窗口标题、网页地址、按键内容或屏幕画面。</source>
        <translation>Only application names, identifiers and times are recorded; window titles, web addresses, keystrokes and screen contents are never collected.</translation>
    </message>
    <message>
        <source>前台应用在无操作 60 秒后停止计时，前 60 秒计入使用。锁屏、睡眠、切换用户和采样中断期间不累计。</source>
        <translation>The foreground application stops counting after 60 seconds without input; those first 60 seconds count as use. Nothing is counted while the screen is locked, the computer sleeps, another user is active or sampling is interrupted.</translation>
    </message>
    <message>
        <source>需保持 Morrowdial 运行；每 30 秒保存，异常退出可能丢失尚未保存的记录，未运行期间不补记。</source>
        <translation>Morrowdial has to keep running. Records are saved every 30 seconds; a crash may lose what was not saved yet, and time while it is not running is not filled in later.</translation>
    </message>
    <message>
        <source>按约 1 秒采样，边界可能有秒级误差，统计口径与系统屏幕时间不同。</source>
        <translation>Sampled about once a second, so boundaries may be off by a second or so; the figures are counted differently from any system screen-time report.</translation>
    </message>
    <message>
        <source>开始记录</source>
        <translation>Recording since</translation>
    </message>
    <message>
        <source>这台 Mac 上的应用使用时长与活动记录</source>
        <translation>How long applications are used on this computer, and when</translation>
    </message>
    <message>
        <source>清除所有活动记录？</source>
        <translation>Clear all activity records?</translation>
    </message>
    <message>
        <source>此操作会删除这台 Mac 的全部活动记录，并关闭计时。之后可重新开启。</source>
        <translation>This deletes every activity record on this computer and turns counting off. You can turn it on again later.</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>清除记录</source>
        <translation>Clear Records</translation>
    </message>
    <message>
        <source>重试保存</source>
        <translation>Retry Saving</translation>
    </message>
    <message>
        <source>有效使用时间</source>
        <translation>Active Time</translation>
    </message>
    <message>
        <source>最长连续使用</source>
        <translation>Longest Session</translation>
    </message>
    <message>
        <source>使用应用</source>
        <translation>Apps Used</translation>
    </message>
    <message>
        <source>统计范围</source>
        <translation>Range</translation>
    </message>
    <message>
        <source>按日</source>
        <translation>By Day</translation>
    </message>
    <message>
        <source>最近 7 天</source>
        <translation>Last 7 Days</translation>
    </message>
    <message>
        <source>选择日期</source>
        <translation>Choose a date</translation>
    </message>
    <message>
        <source>日期</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>今天</source>
        <translation>Today</translation>
    </message>
    <message>
        <source>暂停记录</source>
        <translation>Pause Recording</translation>
    </message>
    <message>
        <source>开启记录</source>
        <translation>Start Recording</translation>
    </message>
    <message>
        <source>继续记录</source>
        <translation>Resume Recording</translation>
    </message>
    <message>
        <source>关闭记录</source>
        <translation>Turn Off Recording</translation>
    </message>
    <message>
        <source>了解时间花在哪里</source>
        <translation>See where your time goes</translation>
    </message>
    <message>
        <source>开启后，在本机记录前台应用与使用时长，查看每日趋势和应用排行。</source>
        <translation>Once turned on, this computer records which application is in front and for how long, so you can see daily trends and an application ranking.</translation>
    </message>
    <message>
        <source>从开启后开始统计，不读取系统屏幕时间历史。</source>
        <translation>Counting starts when you turn it on; no earlier screen-time history is read.</translation>
    </message>
    <message>
        <source>开启屏幕时间</source>
        <translation>Turn On Screen Time</translation>
    </message>
    <message>
        <source>当前活动</source>
        <translation>Current Activity</translation>
    </message>
    <message>
        <source>使用趋势</source>
        <translation>Usage Trend</translation>
    </message>
    <message>
        <source>按小时汇总，点击柱形查看活动</source>
        <translation>By hour; click a bar to see its activity</translation>
    </message>
    <message>
        <source>按天汇总，点击柱形查看活动</source>
        <translation>By day; click a bar to see its activity</translation>
    </message>
    <message>
        <source>此范围暂无记录，开启后会逐步积累。</source>
        <translation>Nothing recorded in this range yet; records build up once recording is on.</translation>
    </message>
    <message>
        <source>此范围暂无记录，使用时会逐步积累。</source>
        <translation>Nothing recorded in this range yet; records build up as you use this computer.</translation>
    </message>
    <message>
        <source>此范围暂无记录：当前会话无法计时。</source>
        <translation>Nothing recorded in this range: screen time cannot be counted in this session.</translation>
    </message>
    <message>
        <source>应用排行</source>
        <translation>App Ranking</translation>
    </message>
    <message>
        <source>点击应用筛选下方时间线</source>
        <translation>Click an app to filter the timeline below</translation>
    </message>
    <message>
        <source>查看全部应用（%d）</source>
        <translation>Show All Apps (%d)</translation>
    </message>
</context>
</TS>
