// The agent usage page with fixed snapshots, light and dark: each state shows what tells it apart
// from the others (loading is not connecting), nothing of the folder guide is cut off, and the
// page's surfaces take the appearance's colours.
#include "AgentPageHarness.h"

#include "Dashboard/AgentLogFolderGuide.h"
#include "Dashboard/DashboardPageViews.h"
#include "UI/Appearance.h"
#include "UI/OnePalette.h"
#include "support/WidgetChecks.h"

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

TEST(AgentUsagePageLooks, EmptySomeAgentsLoadingAndConnectingInBothAppearances)
{
    enum class Scene { empty, agents, loading, connecting };
    const struct {
        Scene scene;
        const char* name;
        QStringList shown;
        QStringList absent;
    } scenes[] = {
        {Scene::empty, "empty", {"暂未检测到本机 Agent。已安装但未识别时，可在“手动添加 Agent”中连接日志目录。"}, {"Codex", "正在读取本地 Agent 日志"}},
        {Scene::agents, "agents", {"Codex", "1.1M", "Claude Code", "184.0K", "连接 Pi"}, {"正在读取本地 Agent 日志"}},
        {Scene::loading, "loading", {"正在读取本地 Agent 日志", "依次连接 2 个"}, {"正在连接 Codex（1/2）"}},
        {Scene::connecting, "connecting", {"正在连接 Codex（1/2）", "1.3M"}, {"正在读取本地 Agent 日志", "依次连接 2 个"}},
    };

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
            const QStringList texts = shownTexts(page);
            for (const QString& text : scene.shown)
                EXPECT_TRUE(texts.contains(text)) << text.toStdString() << " in " << texts.join(QStringLiteral(" | ")).toStdString();
            for (const QString& text : scene.absent)
                EXPECT_FALSE(texts.contains(text)) << text.toStdString();
            EXPECT_EQ(cutOffChildren(page->authorizationGuide()), QStringList());

            // The page margin shows the canvas, the guide's top padding the card surface.
            EXPECT_LE(colorDistance(pixelAt(image, QPoint(8, bottom / 2)), OnePalette::canvas().resolve(appearance)), 6);
            AgentLogFolderGuide* guide = page->authorizationGuide();
            const QPoint guideCorner = guide->mapTo(&canvas, QPoint(guide->width() - 30, 6));
            EXPECT_LE(colorDistance(pixelAt(image, guideCorner), OnePalette::card().resolve(appearance)), 6);
            canvas.hide();
            h.picker->answer(std::nullopt);
            h.holdScans(false);
        }
    }
}

// The guide's dividers leave the badge column free and stop at the card's padding on the other
// side, as its rows' contents do: under the header, between the rows, above the manual list and the
// footer.
TEST(AgentUsagePageLooks, GuideDividersStopAtTheCardsPadding)
{
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        AgentPageHarness h;
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromUtf8(theme));
        const QColor card = OnePalette::card().resolve(AppearanceManager::shared().current());
        h.publish({P::codex, P::claude, P::hermes, P::pi}, busyDay(h.stores.clock.now()));
        auto* page = new AgentUsagePage(h.store(), h.context());
        Canvas canvas(page);
        canvas.resize(844, 2400);
        canvas.show();
        QCoreApplication::processEvents();

        AgentLogFolderGuide* guide = page->authorizationGuide();
        const QImage image = guide->grab().toImage();
        QList<int> lines;
        for (const QWidget* child : guide->findChildren<QWidget*>()) {
            if (child->isVisibleTo(guide) && child->height() == 1 && child->width() > guide->width() / 2)
                lines << child->mapTo(guide, QPoint(0, 0)).y();
        }
        ASSERT_EQ(lines.size(), 6) << "under the header, between four rows, above the manual list and the footer";
        const int right = guide->width() - 16;
        for (const int y : lines) {
            SCOPED_TRACE(y);
            EXPECT_LE(colorDistance(pixelAt(image, QPoint(60, y)), card), 2) << "the badge column stays free";
            EXPECT_GT(colorDistance(pixelAt(image, QPoint(66, y)), card), 8) << "the line starts at the text";
            EXPECT_GT(colorDistance(pixelAt(image, QPoint(right - 1, y)), card), 8) << "the line reaches the padding";
            for (int x = right; x < guide->width() - 2; ++x)
                EXPECT_LE(colorDistance(pixelAt(image, QPoint(x, y)), card), 2) << "drawn in the padding at " << x;
        }
        canvas.hide();
    }
}
