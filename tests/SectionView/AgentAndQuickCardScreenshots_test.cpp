// Writes a picture of every card content of the Wi-Fi, audio and agent kinds, small and large,
// light and dark, to <build>/screenshots/cards/ so they can be looked at. The checks here are only
// that the card fill lands where it should; the pictures are for people.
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
#include "UI/CardSurface.h"
#include "UI/OnePalette.h"
#include "support/TempHome.h"

#include <QDir>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

// A plain card around a content, as the frame would place it.
class Host : public QWidget {
public:
    explicit Host(QWidget* content)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 16, 16, 16);
        column->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const Appearance appearance = AppearanceManager::shared().current();
        painter.fillRect(rect(), OnePalette::canvas().resolve(appearance));
        CardSurfaceStyle style;
        style.fill = OnePalette::card().resolve(appearance);
        style.radius = 20;
        CardSurface::paint(painter, QRectF(rect()).adjusted(2, 2, -2, -4), style);
    }
};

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
    agents.todayMetrics = {.totalTokens = 1'284'000, .inputTokens = 840'000, .outputTokens = 120'000, .cachedTokens = 324'000, .sessionCount = 7};
    agents.weekMetrics = {.totalTokens = 5'400'000, .sessionCount = 31};
    agents.currentSessionMetrics = {.totalTokens = 86'000};
    for (int h = 0; h < 24; ++h)
        agents.hourlyUsage.append(AgentUsageBucket(now.addSecs((h - 12) * 3600), AgentTokenMetrics{.totalTokens = (h * 37 % 11) * 12'000}));
    agents.primaryLimitUsed = 0.42;
    agents.primaryResetAt = now.addSecs(3 * 3600);
    agents.weeklyLimitUsed = 0.18;
    agents.weeklyResetAt = now.addDays(3);
    agents.lastUpdated = now.addSecs(-40);
    return agents;
}

QString outputFolder()
{
    const QString folder = QStringLiteral(MORROWDIAL_BINARY_DIR "/screenshots/cards");
    QDir().mkpath(folder);
    return folder;
}

} // namespace

TEST(CardScreenshots, WiFiAudioAndAgentCardsInBothSizesAndAppearances)
{
    TempHome home;
    ManualClock clock;
    const QuickStatusSnapshot status = sampleStatus();
    const AgentUsageSnapshot agents = sampleAgents(clock.now());
    AgentProviderUsage hermes;
    hermes.id = QStringLiteral("hermes");
    hermes.name = QStringLiteral("Hermes");
    hermes.symbol = QStringLiteral("sparkles");
    hermes.isDetected = true;
    hermes.lastActivity = clock.now().addSecs(-300);
    hermes.monthMetrics.totalTokens = 10;
    hermes.todayMetrics = agents.todayMetrics;
    hermes.unreadableSourceCount = 1;

    struct Shot {
        MonitorComponentKind kind;
        QString name;
        QSize size;
        std::function<CardContentView*(bool small)> make;
    };
    const QList<Shot> shots = {
        {MonitorComponentKind::wifi, QStringLiteral("wifi"), QSize(250, 190), [&](bool small) {
             auto* card = new WiFiCardContent(small);
             card->setQuickStatus(status);
             card->setNetwork(QStringLiteral("192.168.1.20"), QStringLiteral("12.4 KB/s"), QStringLiteral("1.2 MB/s"));
             return static_cast<CardContentView*>(card);
         }},
        {MonitorComponentKind::audio, QStringLiteral("audio"), QSize(250, 200), [&](bool small) {
             auto* card = new AudioCardContent(small);
             card->setState(status, small ? std::nullopt : std::optional<QString>(QStringLiteral("设备未接受更改，请在系统声音设置中重试。")), false);
             return static_cast<CardContentView*>(card);
         }},
        {MonitorComponentKind::agentTokens, QStringLiteral("agentTokens"), QSize(250, 170), [&](bool small) {
             auto* card = new AgentTokensCardContent;
             card->setCardSize(small, small);
             card->showAgents(agents, true);
             return static_cast<CardContentView*>(card);
         }},
        {MonitorComponentKind::agentLimits, QStringLiteral("agentLimits"), QSize(250, 170), [&](bool small) {
             auto* card = new AgentLimitsCardContent(clock);
             card->setCardSize(small, small);
             card->showAgents(small ? AgentUsageSnapshot::empty() : agents);
             return static_cast<CardContentView*>(card);
         }},
    };

    for (const char* theme : {"light", "dark"}) {
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromUtf8(theme));
        const Appearance appearance = AppearanceManager::shared().current();
        for (const Shot& shot : shots)
            for (bool small : {true, false}) {
                const DashboardCardConfig config{shot.kind, small ? DashboardCardSize::small : DashboardCardSize::large, true};
                // Small cards as the popover shows them, large ones as the dashboard does.
                MonitorComponentCard card(config, small, shot.make(small));
                card.resize(small ? shot.size : QSize(shot.size.width() + 110, shot.size.height() + 20));
                const QImage image = card.grab().toImage();
                const QString file = QStringLiteral("%1/content-%2-%3-%4.png").arg(outputFolder(), shot.name,
                                                                           QLatin1String(small ? "small" : "large"), QLatin1String(theme));
                EXPECT_TRUE(image.save(file)) << file.toStdString();
                // Inside the padding at the bottom-left only the card fill shows.
                const QColor fill = image.pixelColor(8, image.height() - 8);
                const QColor expected = OnePalette::card().resolve(appearance);
                EXPECT_LE(std::abs(fill.red() - expected.red()) + std::abs(fill.green() - expected.green())
                              + std::abs(fill.blue() - expected.blue()),
                          9)
                    << file.toStdString();
            }
        for (bool small : {true, false}) {
            Host host(new ProviderUsageCard(clock));
            static_cast<ProviderUsageCard*>(host.findChild<ProviderUsageCard*>())->setData(hermes, small ? AgentUsageRange::today : AgentUsageRange::week);
            host.resize(small ? QSize(340, 210) : QSize(460, 210));
            EXPECT_TRUE(host.grab().toImage().save(QStringLiteral("%1/provider-%2-%3.png")
                                                       .arg(outputFolder(), QLatin1String(small ? "small" : "large"), QLatin1String(theme))));
        }
        for (int width : {420, 900}) {
            AgentUsageSummaryPanel panel(clock);
            panel.setData(agents, AgentUsageRange::today, false);
            panel.resize(width, panel.sizeHint().height() + (width < 500 ? 160 : 0));
            const QImage image = panel.grab().toImage();
            EXPECT_TRUE(image.save(QStringLiteral("%1/summary-%2-%3.png").arg(outputFolder()).arg(width).arg(QLatin1String(theme))));
        }
    }
}
