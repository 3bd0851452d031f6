<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Morrowdial</name>
    <message>
        <source>活动时间线</source>
        <translation>Activity Timeline</translation>
    </message>
    <message>
        <source>按天汇总，选择日期查看明细</source>
        <translation>Summed by day; pick a date for details</translation>
    </message>
    <message>
        <source>按小时汇总，选择时段查看明细</source>
        <translation>Summed by hour; pick a period for details</translation>
    </message>
    <message>
        <source>应用</source>
        <translation>App</translation>
    </message>
    <message>
        <source>全部应用</source>
        <translation>All apps</translation>
    </message>
    <message>
        <source>时段</source>
        <translation>Period</translation>
    </message>
    <message>
        <source>全部时段</source>
        <translation>All periods</translation>
    </message>
    <message>
        <source>重置筛选</source>
        <translation>Reset filters</translation>
    </message>
    <message>
        <source>此筛选下暂无活动</source>
        <translation>No activity for this filter</translation>
    </message>
    <message numerus="yes">
        <source>共 %d 个时段</source>
        <translation>
            <numerusform>%d period in all</numerusform>
            <numerusform>%d periods in all</numerusform>
        </translation>
    </message>
    <message>
        <source>查看全部明细（%d）</source>
        <translation>View all details (%d)</translation>
    </message>
    <message>
        <source>活动明细</source>
        <translation>Activity Details</translation>
    </message>
    <message numerus="yes">
        <source>等 %d 个应用</source>
        <translation>
            <numerusform>(%d app in all)</numerusform>
            <numerusform>(%d apps in all)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%d 段活动</source>
        <translation>
            <numerusform>%d activity</numerusform>
            <numerusform>%d activities</numerusform>
        </translation>
    </message>
    <message>
        <source>搜索应用</source>
        <translation>Search apps</translation>
    </message>
    <message>
        <source>截至</source>
        <translation>As of</translation>
    </message>
    <message>
        <source>上一页</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>下一页</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>第 %d / %d 页</source>
        <translation>Page %d of %d</translation>
    </message>
</context>
</TS>
