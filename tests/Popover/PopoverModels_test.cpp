#include "MenuBar/ActiveSessionsSheet.h"
#include "MenuBar/MenuBarPopoverHeader.h"
#include "MenuBar/PopoverButtons.h"
#include "MenuBar/PopoverSummaryTiles.h"

#include "Core/UserDefaults.h"
#include "Core/SettingsKeys.h"
#include "support/TempHome.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace PopoverSummaryTiles;

namespace {

const QDateTime entry = QDateTime::fromSecsSinceEpoch(1'765'000'000, Qt::UTC);

std::optional<double> none()
{
    return std::nullopt;
}

} // namespace

TEST(CodexQuotaWindows, KeepOnlyFiniteFractionsFiveHourFirst)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::optional<double> primary;
        std::optional<double> weekly;
        QStringList titles;
    };
    const QList<Case> cases = {
        {"both", 0.3, 0.6, {QStringLiteral("5 小时"), QStringLiteral("一周")}},
        {"weekly only", none(), 0.6, {QStringLiteral("一周")}},
        {"five hours only", 0.3, none(), {QStringLiteral("5 小时")}},
        {"not a number", nan, 0.6, {QStringLiteral("一周")}},
        {"infinite", 0.3, -inf, {QStringLiteral("5 小时")}},
        {"neither", nan, none(), {}},
    };
    for (const Case& c : cases) {
        AgentUsageSnapshot agents;
        agents.primaryLimitUsed = c.primary;
        agents.weeklyLimitUsed = c.weekly;
        agents.primaryResetAt = entry.addSecs(60);
        agents.weeklyResetAt = entry.addDays(1);
        QStringList titles;
        for (const CodexQuotaWindow& window : codexQuotaWindows(agents))
            titles.append(window.title);
        EXPECT_EQ(titles, c.titles) << c.name;
    }
    AgentUsageSnapshot agents;
    agents.primaryLimitUsed = 0.3;
    agents.primaryResetAt = entry.addSecs(60);
    EXPECT_EQ(codexQuotaWindows(agents), (QList<CodexQuotaWindow>{{QStringLiteral("5 小时"), 0.3, entry.addSecs(60)}}));
}

TEST(CodexQuotaWindows, ValueIsDashOnceTheResetTimeIsReached)
{
    struct Case {
        double used;
        QDateTime resetAt;
        QString value;
    };
    const QList<Case> cases = {
        {0.42, entry.addSecs(-60), QStringLiteral("—")},
        {0.42, entry, QStringLiteral("—")},
        {0.42, entry.addSecs(1), QStringLiteral("42%")},
        {0.42, QDateTime(), QStringLiteral("42%")},
        {0.004, QDateTime(), QStringLiteral("0%")},
        {1.2, QDateTime(), QStringLiteral("100%")},
        {0.125, entry.addDays(1), QStringLiteral("13%")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(windowValue({QStringLiteral("一周"), c.used, c.resetAt}, entry), c.value) << c.used << " " << c.resetAt.toString().toStdString();
    EXPECT_EQ(windowValuePixelSize(1), 27);
    EXPECT_EQ(windowValuePixelSize(2), 19);
}

TEST(CodexQuotaDetail, FirstMatchingRuleGivesTheLine)
{
    const CodexQuotaWindow open{QStringLiteral("5 小时"), 0.2, entry.addSecs(3600)};
    const CodexQuotaWindow noReset{QStringLiteral("一周"), 0.2, QDateTime()};
    const CodexQuotaWindow passed{QStringLiteral("5 小时"), 0.2, entry.addSecs(-60)};
    const CodexQuotaWindow passedWeek{QStringLiteral("一周"), 0.2, entry.addSecs(-1)};
    const CodexState on{true, true, true};
    struct Case {
        const char* name;
        CodexState state;
        QList<CodexQuotaWindow> windows;
        QString key;
    };
    const QList<Case> cases = {
        {"monitoring off wins over everything", {false, true, true}, {open}, QStringLiteral("启用 Codex 查看额度")},
        {"codex switch off", {true, false, false}, {}, QStringLiteral("启用 Codex 查看额度")},
        {"folder not connected", {true, true, false}, {open}, QStringLiteral("连接 Codex 查看额度")},
        {"no windows", on, {}, QStringLiteral("日志暂未提供额度")},
        {"one window still open", on, {passed, open}, QStringLiteral("Codex 已用 · 查看详情")},
        {"no reset time counts as open", on, {noReset}, QStringLiteral("Codex 已用 · 查看详情")},
        {"every reset passed", on, {passed, passedWeek}, QStringLiteral("等待新的额度记录")},
        {"reset exactly now has passed", on, {{QStringLiteral("一周"), 0.2, entry}}, QStringLiteral("等待新的额度记录")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(codexQuotaDetailKey(c.state, c.windows, entry), c.key) << c.name;
}

TEST(CodexTile, RowsFollowTheSnapshotAndTheEntryDate)
{
    TempHome home;
    AgentUsageSnapshot agents;
    agents.primaryLimitUsed = 0.37;
    agents.primaryResetAt = entry.addSecs(-60);
    agents.weeklyLimitUsed = 0.58;
    agents.weeklyResetAt = entry.addDays(1);

    // Monitoring off changes the line, never the rows.
    const Tile off = codexTile(agents, {false, true, true}, entry, entry);
    EXPECT_EQ(off.detail, QStringLiteral("启用 Codex 查看额度"));
    EXPECT_EQ(off.rows, (QList<QuotaRow>{{QStringLiteral("5 小时"), QStringLiteral("—")}, {QStringLiteral("一周"), QStringLiteral("58%")}}));
    EXPECT_EQ(off.valuePixelSize, 19);

    const Tile on = codexTile(agents, {true, true, true}, entry, entry);
    EXPECT_EQ(on.detail, QStringLiteral("Codex 已用 · 查看详情"));
    EXPECT_EQ(on.title, QStringLiteral("Codex 额度"));
    EXPECT_EQ(on.symbol, QStringLiteral("gauge.with.dots.needle.50percent"));

    agents.primaryLimitUsed.reset();
    const Tile weekly = codexTile(agents, {true, true, true}, entry, entry);
    EXPECT_EQ(weekly.rows, (QList<QuotaRow>{{QStringLiteral("一周"), QStringLiteral("58%")}}));
    EXPECT_EQ(weekly.valuePixelSize, 27);

    agents.weeklyLimitUsed = std::numeric_limits<double>::quiet_NaN();
    const Tile empty = codexTile(agents, {true, true, true}, entry, entry);
    EXPECT_TRUE(empty.rows.isEmpty());
    EXPECT_EQ(empty.single, QStringLiteral("—"));
    EXPECT_EQ(empty.detail, QStringLiteral("日志暂未提供额度"));
}

TEST(ActiveTasksTile, CountsSessionsActiveAtTheEntryDate)
{
    TempHome home;
    struct Case {
        QList<qint64> agesInSeconds;
        QString count;
    };
    const QList<Case> cases = {
        {{}, QStringLiteral("0")},
        {{299}, QStringLiteral("1")},
        {{300}, QStringLiteral("0")},
        {{-5}, QStringLiteral("0")},
        {{0, 10, 299, 300, 4000}, QStringLiteral("3")},
    };
    for (const Case& c : cases) {
        AgentUsageSnapshot agents;
        int n = 0;
        for (qint64 age : c.agesInSeconds) {
            ++n;
            agents.recentSessions.append({QStringLiteral("codex:%1").arg(n), QStringLiteral("codex"), QString::number(n),
                                          entry.addSecs(-age), 10});
        }
        const Tile tile = activeTasksTile(agents, entry);
        EXPECT_EQ(tile.single, c.count) << c.agesInSeconds.size();
        EXPECT_EQ(tile.detail, QStringLiteral("最近 5 分钟的会话"));
        EXPECT_EQ(tile.title, QStringLiteral("活跃任务"));
    }
}

TEST(ActiveSessionsModel, ListsActiveSessionsOfKnownAgentsNewestFirst)
{
    TempHome home;
    const auto session = [](const char* provider, const char* id, qint64 age, std::int64_t tokens) {
        return AgentActivitySession{QStringLiteral("%1:%2").arg(QLatin1String(provider), QLatin1String(id)), QLatin1String(provider),
                                    QLatin1String(id), entry.addSecs(-age), tokens};
    };
    AgentUsageSnapshot agents;
    agents.recentSessions = {
        session("claude", "old", 120, 999),
        session("codex", "same-a", 30, 1500),
        session("hermes", "gone", 300, 5),
        session("pi", "same-b", 30, 2'000'000),
        session("codex", "future", -20, 1),
        session("newcomer", "unknown", 2, 1),
        session("opencode", "fresh", 3, 0),
    };
    const ActiveSessionsModel::Content content = ActiveSessionsModel::make(agents, entry);
    EXPECT_FALSE(content.showsEmptyState);

    QStringList ids;
    for (const ActiveSessionsModel::Row& row : content.rows)
        ids.append(row.id);
    // Newest first; equal times keep the snapshot's order; the unknown agent has no row.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("opencode:fresh"), QStringLiteral("codex:same-a"), QStringLiteral("pi:same-b"),
                                QStringLiteral("claude:old")}));

    struct Expected {
        QString name;
        QString symbol;
        QString session;
        QString time;
        QString tokens;
    };
    const QList<Expected> expected = {
        {QStringLiteral("OpenCode"), QStringLiteral("chevron.left.slash.chevron.right"), QStringLiteral("fresh"), QStringLiteral("刚刚"),
         QStringLiteral("本会话 0 Token")},
        {QStringLiteral("Codex"), QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("same-a"),
         QStringLiteral("30 秒前"), QStringLiteral("本会话 1.5K Token")},
        {QStringLiteral("Pi"), QStringLiteral("sparkle"), QStringLiteral("same-b"), QStringLiteral("30 秒前"), QStringLiteral("本会话 2.0M Token")},
        {QStringLiteral("Claude Code"), QStringLiteral("terminal"), QStringLiteral("old"), QStringLiteral("2 分钟前"),
         QStringLiteral("本会话 999 Token")},
    };
    ASSERT_EQ(content.rows.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const ActiveSessionsModel::Row& row = content.rows.at(i);
        EXPECT_EQ(row.agentName, expected.at(i).name) << i;
        EXPECT_EQ(row.symbol, expected.at(i).symbol) << i;
        EXPECT_EQ(row.sessionLine, expected.at(i).session) << i;
        EXPECT_EQ(row.timeText, expected.at(i).time) << i;
        EXPECT_EQ(row.tokenText, expected.at(i).tokens) << i;
    }
}

TEST(ActiveSessionsModel, EmptyStateOnlyWithoutAnyActiveSession)
{
    TempHome home;
    AgentUsageSnapshot agents;
    EXPECT_TRUE(ActiveSessionsModel::make(agents, entry).showsEmptyState);

    agents.recentSessions = {{QStringLiteral("x:1"), QStringLiteral("newcomer"), QStringLiteral("1"), entry.addSecs(-10), 3}};
    const ActiveSessionsModel::Content unknownOnly = ActiveSessionsModel::make(agents, entry);
    EXPECT_TRUE(unknownOnly.rows.isEmpty());
    EXPECT_FALSE(unknownOnly.showsEmptyState);

    agents.recentSessions = {{QStringLiteral("codex:1"), QStringLiteral("codex"), QStringLiteral("1"), entry.addSecs(-300), 3}};
    EXPECT_TRUE(ActiveSessionsModel::make(agents, entry).showsEmptyState);
}

TEST(PopoverHeader, StatusLineIsRoundedCpuAndMemory)
{
    TempHome home;
    struct Case {
        double cpu;
        double memory;
        QString zh;
        QString en;
    };
    const QList<Case> cases = {
        {0.125, 0.5, QStringLiteral("CPU 13% · 内存 50%"), QStringLiteral("CPU 13% · Memory 50%")},
        {0, 1.0, QStringLiteral("CPU 0% · 内存 100%"), QStringLiteral("CPU 0% · Memory 100%")},
        {0.994, 0.0049, QStringLiteral("CPU 99% · 内存 0%"), QStringLiteral("CPU 99% · Memory 0%")},
    };
    for (const Case& c : cases) {
        SystemSnapshot system;
        system.cpuUsage = c.cpu;
        system.memoryUsage = c.memory;
        UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("zh-Hans"));
        EXPECT_EQ(MenuBarPopoverHeader::statusLine(system), c.zh);
        UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
        EXPECT_EQ(MenuBarPopoverHeader::statusLine(system), c.en);
    }
}

TEST(PopoverButtonStyles, SummaryPressDimsAndShrinksAboutTheCentre)
{
    const auto paint = [](bool pressed) {
        QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        PopoverButtonStyles::applySummaryPress(painter, QRectF(0, 0, 100, 100), pressed);
        painter.fillRect(QRectF(0, 0, 100, 100), Qt::black);
        return image;
    };
    const QImage released = paint(false);
    EXPECT_EQ(qAlpha(released.pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(released.pixel(50, 50)), 255);

    const QImage pressed = paint(true);
    // 0.98 about the centre leaves a one-pixel rim; the rest is drawn at 0.75.
    EXPECT_EQ(qAlpha(pressed.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(pressed.pixel(99, 99)), 0);
    EXPECT_NEAR(qAlpha(pressed.pixel(50, 50)), 191, 2);
    EXPECT_NEAR(qAlpha(pressed.pixel(2, 50)), 191, 2);

    EXPECT_DOUBLE_EQ(PopoverButtonStyles::panelIconBackgroundOpacity(true), 0.1);
    EXPECT_DOUBLE_EQ(PopoverButtonStyles::panelIconBackgroundOpacity(false), 0.055);
}

TEST(PopoverButtonStyles, PanelIconButtonDarkensWhileHeld)
{
    TempHome home;
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
    PanelIconButton button(QStringLiteral("arrow.clockwise"));
    EXPECT_EQ(button.size(), QSize(28, 28));
    // The corner of the rounded square is outside the symbol; its alpha is the background's.
    const auto cornerAlpha = [&button] {
        QImage image(button.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return qAlpha(image.pixel(3, 14)) / 255.0;
    };
    EXPECT_NEAR(cornerAlpha(), 0.055, 0.01);
    button.setDown(true);
    EXPECT_NEAR(cornerAlpha(), 0.1, 0.01);
    button.setDown(false);
    EXPECT_NEAR(cornerAlpha(), 0.055, 0.01);
}
