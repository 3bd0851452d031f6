#include "Core/AgentUsageSnapshot.h"
#include "Core/ListFormatter.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/TempHome.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {
const QDateTime reference = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());

AgentActivitySession session(const char* id, qint64 msBefore)
{
    return AgentActivitySession{id, "codex", id, reference.addMSecs(-msBefore), 1};
}
} // namespace

TEST(AgentUsageSnapshot, EmptyIsReadingAndAbsentStatusHasNoMessage)
{
    TempHome home;
    const AgentUsageSnapshot& empty = AgentUsageSnapshot::empty();
    EXPECT_EQ(empty.scanStatus, AgentScanStatus::reading());
    EXPECT_EQ(empty.scanMessage(), QStringLiteral("正在读取本地 Agent 日志"));
    EXPECT_FALSE(empty.lastUpdated.isValid());
    EXPECT_TRUE(empty.providers.isEmpty() && empty.hourlyUsage.isEmpty() && empty.recentSessions.isEmpty());
    EXPECT_FALSE(AgentUsageSnapshot{}.scanMessage().has_value());
}

TEST(AgentUsageSnapshot, RangeAccessorsNeverFallBack)
{
    AgentUsageSnapshot snapshot;
    snapshot.weekMetrics.totalTokens = 7;
    snapshot.weeklyUsage.append(AgentUsageBucket(reference));
    EXPECT_TRUE(snapshot.usage(AgentUsageRange::today).isEmpty());
    EXPECT_EQ(snapshot.usage(AgentUsageRange::week).size(), 1);
    EXPECT_EQ(snapshot.metrics(AgentUsageRange::week).totalTokens, 7);
    EXPECT_EQ(snapshot.weekTokens(), 7);
    AgentProviderUsage usage;
    usage.monthMetrics.totalTokens = 3;
    EXPECT_EQ(usage.metrics(AgentUsageRange::month).totalTokens, 3);
}

TEST(AgentUsageSnapshot, ActiveSessionsWithinFiveMinutesNewestFirstStable)
{
    AgentUsageSnapshot snapshot;
    snapshot.recentSessions = {session("299.9", 299'900), session("ten", 10'000), session("300", 300'000),
                               session("future", -5'000), session("tenToo", 10'000)};
    QStringList ids;
    for (const AgentActivitySession& active : snapshot.activeSessions(reference))
        ids << active.id;
    EXPECT_EQ(ids, (QStringList{"ten", "tenToo", "299.9"}));
}

TEST(AgentScanStatus, MessagesJoinNamesInTheChosenLanguage)
{
    TempHome home;
    EXPECT_EQ(AgentScanStatus::missingAuthorization({"Pi"}).message(), QStringLiteral("尚未选择 Pi 日志文件夹"));
    EXPECT_EQ(AgentScanStatus::missingAuthorization({}).message(), QStringLiteral("尚未选择  日志文件夹"));
    EXPECT_EQ(AgentScanStatus::noLogs().message(), QStringLiteral("所选文件夹中暂无可统计的 Agent 日志"));
    EXPECT_EQ(AgentScanStatus::monitoringDisabled().message(), QStringLiteral("Agent Token 监控已关闭"));

    EXPECT_EQ(AgentScanStatus::incompleteLogs({"Codex", "Claude Code"}).message(),
              QStringLiteral("Codex 和 Claude Code 的部分日志读取失败，统计可能不完整。"));
    EXPECT_EQ(AgentScanStatus::cappedLogs({"Codex"}).message(),
              QStringLiteral("Codex 的日志文件过多，仅读取了最新的部分，统计可能不完整。"));
    EXPECT_EQ(AgentScanStatus::cappedLogs({"Codex"}).names(), QStringList{"Codex"});
    UserDefaults::standard().setValue(SettingsKeys::appLanguage, QStringLiteral("en"));
    EXPECT_EQ(ListFormatter::localized({"Codex", "Claude Code"}), QStringLiteral("Codex and Claude Code"));
    // Computed on every access, so it follows the language.
    EXPECT_EQ(AgentScanStatus::incompleteLogs({"Codex", "Claude Code"}).message(),
              QStringLiteral("Some Codex and Claude Code logs could not be read; the figures may be incomplete."));
    EXPECT_EQ(AgentScanStatus::cappedLogs({"Codex", "Claude Code"}).message(),
              QStringLiteral("Only the newest Codex and Claude Code log files were read; the figures may be incomplete."));
    // Two agents have two folders.
    EXPECT_EQ(AgentScanStatus::missingAuthorization({"Pi"}).message(), QStringLiteral("No Pi log folder selected yet"));
    EXPECT_EQ(AgentScanStatus::missingAuthorization({"Codex", "Claude Code"}).message(),
              QStringLiteral("No Codex and Claude Code log folders selected yet"));
}

TEST(ListFormatter, EmptyAndSingleNames)
{
    TempHome home;
    EXPECT_EQ(ListFormatter::localized({}), QString());
    EXPECT_EQ(ListFormatter::localized({"Pi"}), QStringLiteral("Pi"));
    EXPECT_EQ(ListFormatter::localized({"A", "B", "C"}), QStringLiteral("A、B 和 C"));
    UserDefaults::standard().setValue(SettingsKeys::appLanguage, QStringLiteral("en"));
    EXPECT_EQ(ListFormatter::localized({"A", "B", "C"}), QStringLiteral("A, B, and C"));
}
