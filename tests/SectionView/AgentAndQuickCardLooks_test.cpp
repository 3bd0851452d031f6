// The Wi-Fi, audio and agent cards, small and large, light and dark: each shows its texts whole
// inside the card on the card's own fill, the limit rows start under the header, and the usage
// panel's range picker shows which range is chosen in both appearances.
#include "QuickStatusView/AudioCardContent.h"
#include "QuickStatusView/WiFiCardContent.h"
#include "SectionView/AgentCards.h"
#include "SectionView/AgentUsageSummaryPanel.h"
#include "SectionView/MonitorComponentCard.h"
#include "SectionView/ProviderUsageCard.h"

#include "Core/Clock.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "UI/Appearance.h"
#include "UI/OnePalette.h"
#include "support/TempHome.h"
#include "support/WidgetChecks.h"

#include <QCoreApplication>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

QuickStatusSnapshot sampleStatus()
{
    QuickStatusSnapshot status;
    status.connection = QuickStatusSnapshot::Connection::wifi;
    status.wifiPowered = true;
    status.wifiRSSI = -56;
    status.wifiRate = 866.7;
    status.outputs = {QuickAudioDevice{10, QStringLiteral("Built-in Speakers"), AudioTransport::builtIn},
                      QuickAudioDevice{11, QStringLiteral("Studio Headphones"), AudioTransport::bluetooth}};
    status.output = status.outputs.first();
    status.volume = 0.62;
    status.balance = 0.5;
    status.muted = false;
    status.canSetVolume = status.canSetBalance = status.canSetMute = true;
    return status;
}

AgentUsageSnapshot sampleAgents(const QDateTime& now)
{
    AgentUsageSnapshot agents = AgentUsageSnapshot::empty();
    agents.todayMetrics = {.totalTokens = 1'284'000, .inputTokens = 840'000, .outputTokens = 120'000,
                           .cachedTokens = 324'000, .sessionCount = 7};
    agents.weekMetrics = {.totalTokens = 5'400'000, .sessionCount = 31};
    agents.currentSessionMetrics = {.totalTokens = 86'000};
    for (int h = 0; h < 24; ++h)
        agents.hourlyUsage.append(AgentUsageBucket(now.addSecs((h - 12) * 3600),
                                                   AgentTokenMetrics{.totalTokens = (h * 37 % 11) * 12'000}));
    agents.primaryLimitUsed = 0.42;
    agents.primaryResetAt = now.addSecs(3 * 3600);
    agents.weeklyLimitUsed = 0.18;
    agents.weeklyResetAt = now.addDays(3);
    agents.lastUpdated = now.addSecs(-40);
    return agents;
}

class CardLooks : public ::testing::Test {
protected:
    void TearDown() override { UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light")); }

    TempHome home;
    ManualClock clock;
};

} // namespace

TEST_F(CardLooks, EveryCardShowsItsTextsWholeOnItsOwnFill)
{
    const QuickStatusSnapshot status = sampleStatus();
    const AgentUsageSnapshot agents = sampleAgents(clock.now());
    struct Shot {
        MonitorComponentKind kind;
        QSize size;
        std::function<CardContentView*(bool small)> make;
        QStringList texts; // some of what must show, small and large
    };
    const QList<Shot> shots = {
        {MonitorComponentKind::wifi, QSize(250, 190),
         [&](bool small) {
             auto* card = new WiFiCardContent(small);
             card->setQuickStatus(status);
             card->setNetwork(QStringLiteral("192.168.1.20"), QStringLiteral("12.4 KB/s"), QStringLiteral("1.2 MB/s"));
             return static_cast<CardContentView*>(card);
         },
         {QStringLiteral("Wi-Fi")}},
        {MonitorComponentKind::audio, QSize(250, 200),
         [&](bool small) {
             auto* card = new AudioCardContent(small);
             card->setState(status, std::nullopt, false);
             return static_cast<CardContentView*>(card);
         },
         {QStringLiteral("62%")}},
        {MonitorComponentKind::agentTokens, QSize(250, 170),
         [&](bool small) {
             auto* card = new AgentTokensCardContent;
             card->setCardSize(small, small);
             card->showAgents(agents, false);
             return static_cast<CardContentView*>(card);
         },
         {QStringLiteral("1.3M"), QStringLiteral("5.4M")}},
        {MonitorComponentKind::agentLimits, QSize(250, 170),
         [&](bool small) {
             auto* card = new AgentLimitsCardContent(clock);
             card->setCardSize(small, small);
             card->showAgents(agents);
             return static_cast<CardContentView*>(card);
         },
         {}},
    };

    for (const char* theme : {"light", "dark"}) {
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromUtf8(theme));
        const QColor fill = OnePalette::card().resolve(AppearanceManager::shared().current());
        for (const Shot& shot : shots) {
            for (bool small : {true, false}) {
                SCOPED_TRACE(std::string(theme) + " " + rawValue(shot.kind).toStdString() + (small ? " small" : " large"));
                const DashboardCardConfig config{shot.kind, small ? DashboardCardSize::small : DashboardCardSize::large, true};
                // Small cards as the popover shows them, large ones as the dashboard does.
                MonitorComponentCard card(config, small, shot.make(small));
                const QSize size = small ? shot.size : QSize(shot.size.width() + 110, shot.size.height() + 20);
                card.resize(size.width(), std::max(size.height(), card.heightForWidth(size.width())));
                card.show();
                QCoreApplication::processEvents();
                const QImage image = card.grab().toImage();
                // Inside the padding at the bottom-left only the card fill shows.
                EXPECT_LE(colorDistance(pixelAt(image, QPoint(8, card.height() - 8)), fill), 9);
                // Nothing the card shows reaches beyond it.
                EXPECT_EQ(cutOffChildren(&card), QStringList());
                const QStringList texts = shownTexts(&card);
                EXPECT_TRUE(texts.contains(title(shot.kind))) << texts.join(QStringLiteral(" | ")).toStdString();
                for (const QString& text : shot.texts)
                    EXPECT_TRUE(texts.contains(text)) << text.toStdString() << " in " << texts.join(QStringLiteral(" | ")).toStdString();
                if (shot.kind == MonitorComponentKind::audio) {
                    // The output menu paints the device's name itself.
                    auto* output = card.findChild<OutputMenuButton*>();
                    ASSERT_TRUE(output && output->isVisibleTo(&card));
                    EXPECT_EQ(output->name(), QStringLiteral("Built-in Speakers"));
                }
            }
        }
    }
}

// The limit rows sit right under the header, not in the middle of a tall card.
TEST_F(CardLooks, LimitRowsStartUnderTheHeader)
{
    auto* content = new AgentLimitsCardContent(clock);
    content->showAgents(sampleAgents(clock.now()));
    MonitorComponentCard card(DashboardCardConfig{MonitorComponentKind::agentLimits, DashboardCardSize::large, true}, false,
                              content);
    card.resize(360, 260);
    card.show();
    QCoreApplication::processEvents();
    const QList<LimitRow*> rows = content->visibleRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.first()->mapTo(content, QPoint(0, 0)).y(), 0);
    EXPECT_LT(rows.last()->mapTo(&card, QPoint(0, rows.last()->height())).y(), card.height() / 2 + 20);
}

TEST_F(CardLooks, ProviderCardShowsItsNameFiguresAndNoteWhole)
{
    AgentProviderUsage hermes;
    hermes.id = QStringLiteral("hermes");
    hermes.name = QStringLiteral("Hermes");
    hermes.symbol = QStringLiteral("sparkles");
    hermes.isDetected = true;
    hermes.lastActivity = clock.now().addSecs(-300);
    hermes.monthMetrics.totalTokens = 10;
    hermes.todayMetrics = sampleAgents(clock.now()).todayMetrics;
    hermes.unreadableSourceCount = 1;
    for (const QSize size : {QSize(300, 210), QSize(460, 210)}) {
        ProviderUsageCard card(clock);
        card.setData(hermes, AgentUsageRange::today);
        card.resize(size.width(), std::max(size.height(), card.sizeHint().height()));
        card.show();
        QCoreApplication::processEvents();
        const QStringList texts = shownTexts(&card);
        EXPECT_TRUE(texts.contains(QStringLiteral("Hermes"))) << texts.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("1.3M"))) << texts.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(card.footnoteLabels().size(), 2);
        EXPECT_EQ(cutOffChildren(&card), QStringList()) << size.width();
    }
}

// Today, This Week, This Month: the chosen segment stands apart from the others in both
// appearances, on the panel's own surface.
TEST_F(CardLooks, RangePickerShowsTheChosenRangeInBothAppearances)
{
    for (const char* theme : {"light", "dark"}) {
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromUtf8(theme));
        AgentUsageSummaryPanel panel(clock);
        panel.setData(sampleAgents(clock.now()), AgentUsageRange::week, false);
        panel.resize(900, panel.sizeHint().height());
        panel.show();
        QCoreApplication::processEvents();
        const QImage image = panel.grab().toImage();
        const auto fillOf = [&](AgentUsageRange range) {
            QToolButton* button = panel.rangeButton(range);
            // Left of the title, halfway down the segment.
            return pixelAt(image, button->mapTo(&panel, QPoint(8, button->height() / 2)));
        };
        ASSERT_TRUE(panel.rangeButton(AgentUsageRange::week)->isChecked());
        const QColor chosen = fillOf(AgentUsageRange::week);
        EXPECT_GE(colorDistance(chosen, fillOf(AgentUsageRange::today)), 24) << theme << " " << chosen.name().toStdString();
        EXPECT_GE(colorDistance(chosen, fillOf(AgentUsageRange::month)), 24) << theme;
    }
}
