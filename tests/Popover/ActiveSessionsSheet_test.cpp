#include "PopoverHarness.h"

#include "MenuBar/ActiveSessionsSheet.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

AgentActivitySession session(const QString& provider, const QString& id, const QDateTime& lastActivity, std::int64_t tokens = 100)
{
    return {provider + QLatin1Char(':') + id, provider, id, lastActivity, tokens};
}

} // namespace

TEST(ActiveSessionsSheet, RowsAgeOnTheTimelineAndLeaveAtFiveMinutes)
{
    PopoverHarness h;
    const QDateTime start = h.clock().now();
    AgentUsageSnapshot agents = AgentUsageSnapshot::empty();
    agents.scanStatus.reset();
    agents.recentSessions = {session(QStringLiteral("codex"), QStringLiteral("one"), start.addSecs(-2))};
    ASSERT_TRUE(h.publish(agents));

    ActiveSessionsSheet sheet(h.monitorStore(), h.clock());
    sheet.show();
    EXPECT_EQ(sheet.size(), QSize(ActiveSessionsSheet::sheetWidth, ActiveSessionsSheet::sheetHeight));
    EXPECT_TRUE(sheet.timelineRuns());
    ASSERT_EQ(sheet.rows().size(), 1);
    EXPECT_EQ(sheet.rows().first()->row().timeText, QStringLiteral("刚刚"));
    EXPECT_FALSE(sheet.showsEmptyState());
    EXPECT_EQ(sheet.shownScanMessage(), std::nullopt);

    struct Step {
        int secondsLater;
        QString time; // empty: the row is gone
    };
    const QList<Step> steps = {{15, QStringLiteral("17 秒前")}, {60, QStringLiteral("1 分钟前")}, {222, QStringLiteral("4 分钟前")}, {1, QString()}};
    QString previous = QStringLiteral("刚刚");
    for (const Step& step : steps) {
        h.clock().advance(std::chrono::seconds(step.secondsLater));
        // Between steps the text stays as the last entry drew it.
        ASSERT_EQ(sheet.rows().size(), 1);
        EXPECT_EQ(sheet.rows().first()->row().timeText, previous);
        sheet.advanceTimeline();
        previous = step.time;
        if (step.time.isEmpty()) {
            EXPECT_TRUE(sheet.rows().isEmpty());
            EXPECT_TRUE(sheet.showsEmptyState());
        } else {
            ASSERT_EQ(sheet.rows().size(), 1);
            EXPECT_EQ(sheet.rows().first()->row().timeText, step.time);
        }
    }
    sheet.hide();
    EXPECT_FALSE(sheet.timelineRuns());
}

TEST(ActiveSessionsSheet, FollowsTheStoreAndShowsItsScanMessage)
{
    PopoverHarness h;
    ActiveSessionsSheet sheet(h.monitorStore(), h.clock());
    QSignalSpy finished(&sheet, &ActiveSessionsSheet::finished);
    sheet.show();

    AgentUsageSnapshot agents = AgentUsageSnapshot::empty();
    agents.scanStatus = AgentScanStatus::noLogs();
    agents.recentSessions = {session(QStringLiteral("claude"), QStringLiteral("a"), h.clock().now().addSecs(-40)),
                             session(QStringLiteral("codex"), QStringLiteral("b"), h.clock().now().addSecs(-5))};
    ASSERT_TRUE(h.publish(agents));
    ASSERT_EQ(sheet.rows().size(), 2);
    EXPECT_EQ(sheet.rows().at(0)->row().agentName, QStringLiteral("Codex"));
    EXPECT_EQ(sheet.rows().at(1)->row().agentName, QStringLiteral("Claude Code"));
    EXPECT_EQ(sheet.shownScanMessage(), agents.scanMessage());
    ASSERT_TRUE(sheet.shownScanMessage().has_value());

    agents.scanStatus.reset();
    agents.recentSessions.clear();
    ASSERT_TRUE(h.publish(agents));
    EXPECT_TRUE(sheet.rows().isEmpty());
    EXPECT_TRUE(sheet.showsEmptyState());
    EXPECT_EQ(sheet.shownScanMessage(), std::nullopt);

    QTest::mouseClick(sheet.doneButton(), Qt::LeftButton);
    EXPECT_EQ(finished.count(), 1);
}

TEST(ActiveSessionsSheet, LongSessionIdentifierIsShortenedInTheMiddle)
{
    PopoverHarness h;
    const QString id = QStringLiteral("rollout-2026-12-14T20-11-09-0193f1c2-7d1e-7a55-9a4b-5f0e6c2d9b11-with-a-long-tail");
    AgentUsageSnapshot agents = AgentUsageSnapshot::empty();
    agents.recentSessions = {session(QStringLiteral("codex"), id, h.clock().now().addSecs(-100), 2'000'000)};
    ASSERT_TRUE(h.publish(agents));
    ActiveSessionsSheet sheet(h.monitorStore(), h.clock());
    sheet.show();
    ASSERT_EQ(sheet.rows().size(), 1);
    const QString shown = sheet.rows().first()->shownSessionLine();
    EXPECT_LT(shown.size(), id.size());
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("rollout-"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("tail"))) << shown.toStdString();
}
