// Pictures of the agent usage page with fixed snapshots, light and dark, written to
// <build>/agentpage-screenshots/ to be looked at. The checks sample a few pixels only.
#include "AgentPageHarness.h"

#include "Dashboard/AgentLogFolderGuide.h"
#include "Dashboard/DashboardPageViews.h"
#include "UI/Appearance.h"
#include "UI/OnePalette.h"

#include <QDir>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>

using P = AgentLogProvider;

namespace {

// The detail pane's canvas under the page, as the dashboard draws it.
class Canvas : public QWidget {
public:
    explicit Canvas(QWidget* page)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), OnePalette::canvas().resolve(AppearanceManager::shared().current()));
    }
};

int distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

AgentUsageSnapshot busyDay(const QDateTime& now)
{
    AgentUsageSnapshot agents;
    agents.todayMetrics = {.totalTokens = 1'284'000, .inputTokens = 840'000, .outputTokens = 120'000, .cachedTokens = 324'000, .sessionCount = 7};
    agents.weekMetrics = {.totalTokens = 5'400'000, .sessionCount = 31};
    agents.monthMetrics = {.totalTokens = 18'200'000, .sessionCount = 96};
    for (int h = 0; h < 24; ++h)
        agents.hourlyUsage.append(AgentUsageBucket(now.addSecs((h - 23) * 3600), AgentTokenMetrics{.totalTokens = (h * 37 % 11) * 12'000}));
    agents.primaryLimitUsed = 0.42;
    agents.primaryResetAt = now.addSecs(3 * 3600);
    agents.weeklyLimitUsed = 0.18;
    agents.weeklyResetAt = now.addDays(3);
    agents.lastUpdated = now.addSecs(-40);
    AgentProviderUsage codex = providerUsage(P::codex, 1'100'000, 15'000'000);
    codex.lastActivity = now.addSecs(-120);
    AgentProviderUsage claude = providerUsage(P::claude, 184'000, 3'200'000);
    claude.lastActivity = now.addSecs(-3600);
    agents.providers = {codex, claude};
    agents.scanStatus = AgentScanStatus::missingAuthorization({P(P::pi).title()});
    return agents;
}

} // namespace

TEST(AgentUsagePageScreenshots, EmptySomeAgentsAndLoadingInBothAppearances)
{
    const QString folder = QStringLiteral(MORROWDIAL_BINARY_DIR "/agentpage-screenshots");
    QDir().mkpath(folder);

    enum class Scene { empty, agents, loading, connecting };
    const struct {
        Scene scene;
        const char* name;
    } scenes[] = {{Scene::empty, "empty"}, {Scene::agents, "agents"}, {Scene::loading, "loading"},
                  {Scene::connecting, "connecting"}};

    for (const auto& scene : scenes) {
        for (const char* theme : {"light", "dark"}) {
            SCOPED_TRACE(std::string(scene.name) + " " + theme);
            AgentPageHarness h;
            UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromUtf8(theme));
            const Appearance appearance = AppearanceManager::shared().current();
            ASSERT_EQ(appearance, std::string(theme) == "dark" ? Appearance::Dark : Appearance::Light);
            switch (scene.scene) {
            case Scene::empty: {
                AgentUsageSnapshot scanned;
                scanned.lastUpdated = h.stores.clock.now();
                scanned.scanStatus = AgentScanStatus::noLogs();
                h.publish({}, scanned);
                break;
            }
            case Scene::agents:
                h.grant(P::codex);
                h.grant(P::claude);
                UserDefaults::standard().setBool(P(P::pi).monitoringSettingsKey(), true);
                h.publish({P::codex, P::claude, P::hermes, P::pi}, busyDay(h.stores.clock.now()));
                break;
            case Scene::loading:
                h.holdScans(true);
                h.stores.agentSources->detected = {P::codex, P::claude};
                h.store().refreshAgents();
                break;
            case Scene::connecting:
                h.publish({P::codex, P::claude}, busyDay(h.stores.clock.now()));
                break;
            }

            auto* page = new AgentUsagePage(h.store(), h.context());
            if (scene.scene == Scene::connecting) {
                page->authorizePendingProviders();
                page->authorizationGuide()->manualToggle()->click();
            }
            Canvas canvas(page);
            canvas.resize(844, 2400);
            canvas.show();
            QCoreApplication::processEvents();
            auto* banner = page->findChild<PrivacyBanner*>();
            ASSERT_NE(banner, nullptr);
            const int bottom = banner->mapTo(&canvas, QPoint(0, banner->height())).y() + 30;
            const QImage image = canvas.grab(QRect(0, 0, canvas.width(), bottom)).toImage();
            const QString file = QStringLiteral("%1/agent-page-%2-%3.png").arg(folder, QLatin1String(scene.name), QLatin1String(theme));
            EXPECT_TRUE(image.save(file)) << file.toStdString();

            // The page margin shows the canvas, the guide's top padding the card surface.
            EXPECT_LE(distance(image.pixelColor(8, bottom / 2), OnePalette::canvas().resolve(appearance)), 6);
            AgentLogFolderGuide* guide = page->authorizationGuide();
            const QPoint guideCorner = guide->mapTo(&canvas, QPoint(guide->width() - 30, 6));
            EXPECT_LE(distance(image.pixelColor(guideCorner), OnePalette::card().resolve(appearance)), 6);
            canvas.hide();
            h.picker->answer(std::nullopt);
            h.holdScans(false);
        }
    }
}
