#include "Core/SystemSnapshot.h"
#include "InterfaceLanguage.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

TEST(SystemSnapshot, StartsAsSamplingWithNothingAvailable)
{
    TempHome home;
    chooseInterfaceLanguage(QStringLiteral("zh-Hans"));
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const SystemSnapshot s;
    EXPECT_EQ(s.cpuUsage, 0.0);
    EXPECT_EQ(s.cpuUser, QStringLiteral("正在采样"));
    EXPECT_EQ(s.uploadSpeed, QStringLiteral("正在采样"));
    EXPECT_EQ(s.memoryApp, QStringLiteral("—"));
    EXPECT_EQ(s.diskTotal, QStringLiteral("—"));
    EXPECT_EQ(s.batteryTime, QStringLiteral("—"));
    EXPECT_EQ(s.networkIP, QStringLiteral("—"));
    EXPECT_EQ(s.thermalState, QStringLiteral("正常"));
    EXPECT_FALSE(s.batteryLevel.has_value());
    EXPECT_FALSE(s.fanRPM.has_value());
    EXPECT_FALSE(s.batteryHealth.has_value());
    EXPECT_EQ(s.updatedAt.timeSpec(), Qt::UTC);
    EXPECT_GE(s.updatedAt, before);

    // Any field may be given alone; the rest keep their initial values.
    const SystemSnapshot t{.diskUsage = 0.5, .batteryLevel = 0.8, .fanRPM = 1200};
    EXPECT_EQ(t.diskUsage, 0.5);
    EXPECT_EQ(t.batteryLevel, 0.8);
    EXPECT_EQ(t.fanRPM, 1200);
    EXPECT_EQ(t.diskFree, QStringLiteral("—"));
}
