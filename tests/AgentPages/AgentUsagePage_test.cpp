#include "AgentPageHarness.h"

#include "AgentUsage/AgentUsageCollector.h"
#include "Dashboard/AgentLogFolderGuide.h"
#include "SectionView/AgentUsageSummaryPanel.h"
#include "SectionView/ProviderUsageCard.h"

#include "Dashboard/DashboardPageViews.h"
#include "UI/Appearance.h"
#include "UI/OnePalette.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using P = AgentLogProvider;

namespace {

QStringList cardIds(const AgentUsagePage& page)
{
    QStringList ids;
    for (ProviderUsageCard* card : page.cards())
        ids.append(card->objectName().mid(QStringLiteral("providerCard-").size()));
    return ids;
}

} // namespace

TEST(AgentUsagePage, NothingDetectedShowsTheGuideAndTheNothingDetectedNoteOnly)
{
    AgentPageHarness h;
    AgentUsageSnapshot scanned;
    scanned.scanStatus = AgentScanStatus::noLogs();
    h.publish({}, scanned);
    AgentUsagePage page(h.store(), h.context());

    EXPECT_EQ(page.cardsSection(), nullptr);
    EXPECT_EQ(page.emptyStateText(), QStringLiteral("暂未检测到本机 Agent。已安装但未识别时，可在“手动添加 Agent”中连接日志目录。"));
    EXPECT_EQ(page.authorizationGuide()->model().manualRows.size(), 8);
    EXPECT_EQ(page.titleLabel()->text(), QStringLiteral("Agent 用量"));
}

// A card for every detected agent, in detected order, whether or not the scan reported it; none
// for an agent the scan reported but that is not detected.
TEST(AgentUsagePage, CardsFollowTheDetectedListWithZeroRecordsForUnreportedAgents)
{
    AgentPageHarness h;
    h.grant(P::codex);
    UserDefaults::standard().setBool(P(P::hermes).monitoringSettingsKey(), false);
    AgentUsageSnapshot scanned;
    scanned.providers = {providerUsage(P::pi, 10, 100), providerUsage(P::codex, 2'000, 9'000)};
    h.publish({P::codex, P::claude, P::hermes}, scanned);
    AgentUsagePage page(h.store(), h.context());

    ASSERT_NE(page.cardsSection(), nullptr);
    EXPECT_EQ(cardIds(page), (QStringList{QStringLiteral("codex"), QStringLiteral("claude"), QStringLiteral("hermes")}));
    EXPECT_EQ(page.emptyStateText(), std::nullopt);

    // Each card gets its agent's record, the range and the agent's switch and folder state.
    const QList<ProviderUsageCard*> cards = page.cards();
    const struct {
        P provider;
        AgentProviderUsage usage;
        bool isEnabled;
        bool isConnected;
    } expected[] = {
        {P::codex, scanned.providers.at(1), true, true},
        {P::claude, AgentUsagePageModel::usage({}, P::claude), true, false},
        {P::hermes, AgentUsagePageModel::usage({}, P::hermes), false, false},
    };
    for (int i = 0; i < 3; ++i) {
        const ProviderUsageCardModel want = ProviderUsageCardModel::make(
            expected[i].usage, AgentUsageRange::today, expected[i].isEnabled, expected[i].isConnected, h.stores.clock.now());
        EXPECT_EQ(cards.at(i)->model().total, want.total) << i;
        EXPECT_EQ(cards.at(i)->model().activity, want.activity) << i;
        EXPECT_EQ(cards.at(i)->model().withheld, want.withheld) << i;
    }
    EXPECT_NE(cards.at(2)->model().activity, cards.at(1)->model().activity);
    EXPECT_EQ(page.usage(P::codex), scanned.providers.at(1));
    EXPECT_FALSE(page.usage(P::claude).isDetected);
    EXPECT_EQ(page.usage(P::claude).todayMetrics, AgentTokenMetrics::zero());
    EXPECT_EQ(page.disabledProviders(), QList<P>{P::hermes});
    EXPECT_EQ(page.missingProviders(), QList<P>{P::claude});
    EXPECT_EQ(page.readyProviderCount(), 1);
}

TEST(AgentUsagePage, DetectedButNotYetScannedShowsZeroCardsAndTheScanMessage)
{
    AgentPageHarness h;
    h.holdScans(true);
    h.stores.agentSources->detected = {P::codex, P::claude};
    h.store().refreshAgents();
    ASSERT_TRUE(h.store().isRefreshingAgents());
    AgentUsagePage page(h.store(), h.context());

    EXPECT_EQ(cardIds(page), (QStringList{QStringLiteral("codex"), QStringLiteral("claude")}));
    // Before the first scan the snapshot's status is "reading".
    EXPECT_EQ(page.emptyStateText(), h.store().agents().scanMessage());
    EXPECT_TRUE(page.summaryPanel()->showsSpinner());
}

// The guide's footer and the empty-state card under it, for what is detected, switched on and
// connected, with the snapshot a real scan of those folders gives (empty folders: nothing to count
// yet). The two never say the same sentence, and neither speaks of chosen folders while none is
// chosen. With every detected source switched off the card states the situation and switching one
// on is the guide's sentence alone: both said it before.
TEST(AgentUsagePage, GuideFooterAndEmptyCardSayEachThingOnceAndTrueToTheState)
{
    const QString chosenFolders = QStringLiteral("所选文件夹");
    const QString allOff = QStringLiteral("已检测到的 Agent 都未启用。");
    const QString noneDetected = QStringLiteral("暂未检测到本机 Agent。已安装但未识别时，可在“手动添加 Agent”中连接日志目录。");
    const QString noLogs = QStringLiteral("所选文件夹中暂无可统计的 Agent 日志");
    const struct {
        const char* name;
        QList<P> detected;
        QList<P> on;
        QList<P> connected;
        std::optional<QString> footer;
        std::optional<QString> emptyCard;
    } cases[] = {
        {"nothing detected", {}, {}, {}, std::nullopt, noneDetected},
        {"detected, all switched off", {P::codex, P::claude}, {}, {}, std::nullopt, allOff},
        {"detected, all switched off, one folder kept", {P::codex, P::claude}, {}, {P::codex}, std::nullopt, allOff},
        {"switched on, no folder", {P::codex, P::claude}, {P::codex}, {}, QStringLiteral("尚未选择 Codex 日志文件夹"),
         std::nullopt},
        {"switched on, one folder of two", {P::codex, P::claude}, {P::codex, P::claude}, {P::claude},
         QStringLiteral("尚未选择 Codex 日志文件夹"), std::nullopt},
        {"switched on and connected, no logs yet", {P::codex, P::claude}, {P::codex}, {P::codex}, noLogs, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AgentPageHarness h;
        for (const P provider : AgentLogProvider::allCases())
            UserDefaults::standard().setBool(provider.monitoringSettingsKey(), c.on.contains(provider));
        for (const P provider : c.connected)
            h.grant(provider);
        // What the store's scan hands the collector: the detected agents switched on, each with
        // its folder when one is connected.
        QList<AgentLogSource> sources;
        for (const P provider : c.detected)
            if (c.on.contains(provider))
                sources.append({provider, h.manager->location(provider)});
        AgentUsageCollector collector;
        h.publish(c.detected, collector.collect(sources, h.stores.clock.now()));
        AgentUsagePage page(h.store(), h.context());

        const AgentLogFolderGuideModel& guide = page.authorizationGuide()->model();
        const std::optional<QString> footer = guide.footer == AgentLogFolderGuideModel::Footer::none
                                                  ? std::nullopt
                                                  : std::optional<QString>(guide.footerText);
        const std::optional<QString> emptyCard = page.emptyStateText();
        EXPECT_EQ(footer, c.footer);
        EXPECT_EQ(emptyCard, c.emptyCard);
        if (footer && emptyCard) {
            EXPECT_NE(*footer, *emptyCard);
        }
        for (const std::optional<QString>& text : {footer, emptyCard, std::optional<QString>(guide.sentence)}) {
            if (text && c.connected.isEmpty()) {
                EXPECT_FALSE(text->contains(chosenFolders)) << text->toStdString();
            }
        }
        if (emptyCard == allOff) {
            for (const QString& advice : {QStringLiteral("连接"), QStringLiteral("启用后")}) {
                EXPECT_FALSE(emptyCard->contains(advice)) << emptyCard->toStdString();
            }
            EXPECT_TRUE(guide.sentence.contains(QStringLiteral("启用后"))) << guide.sentence.toStdString();
        }
    }
}

TEST(AgentUsagePage, ChoosingARangeStoresItAndSwitchesHeadingAndCards)
{
    AgentPageHarness h;
    AgentUsageSnapshot scanned;
    scanned.providers = {providerUsage(P::codex, 2'000, 9'000)};
    h.publish({P::codex}, scanned);
    {
        AgentUsagePage page(h.store(), h.context());
        EXPECT_EQ(page.cardsSubtitle(), QStringLiteral("今日用量"));
        page.summaryPanel()->rangeButton(AgentUsageRange::month)->click();
        EXPECT_EQ(UserDefaults::standard().stringValue(SettingsKeys::agentUsageRange), QStringLiteral("month"));
        EXPECT_EQ(page.cardsSubtitle(), QStringLiteral("本月用量"));
        EXPECT_EQ(page.summaryPanel()->range(), AgentUsageRange::month);
        ProviderUsageCard reference(h.stores.clock);
        reference.setData(scanned.providers.at(0), AgentUsageRange::month, true, false);
        EXPECT_EQ(page.cards().at(0)->model().total, reference.model().total);
    }
    // The next visit (and the next launch) starts on the stored range.
    AgentUsagePage again(h.store(), h.context());
    EXPECT_EQ(again.usageRange(), AgentUsageRange::month);
    EXPECT_EQ(again.cardsSubtitle(), QStringLiteral("本月用量"));
}

// "启用并连接" switches the agent on before its chooser opens; a cancel leaves it on, reports a
// notice and still asks for a scan.
TEST(AgentUsagePage, EnableAndConnectSwitchesOnFirstAndKeepsItOnAfterACancel)
{
    AgentPageHarness h;
    h.publish({P::codex, P::hermes}, AgentUsageSnapshot{});
    AgentUsagePage page(h.store(), h.context());
    const QString key = P(P::hermes).monitoringSettingsKey();
    ASSERT_FALSE(page.isProviderEnabled(P::hermes));
    QPushButton* button = page.authorizationGuide()->rowButton(P::hermes);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("启用并连接"));

    button->click();
    EXPECT_TRUE(UserDefaults::standard().boolValue(key));
    ASSERT_EQ(h.picker->openCount(), 1);
    EXPECT_EQ(h.picker->requests.at(0).title, QStringLiteral("连接 Hermes"));
    // While the chooser is open nothing can start a second flow.
    EXPECT_EQ(page.authorizationGuide()->model().trailing, AgentLogFolderGuideModel::Trailing::progress);
    for (P provider : {P::codex, P::hermes})
        EXPECT_FALSE(page.authorizationGuide()->rowButton(provider)->isEnabled()) << provider.id().toStdString();

    const int scansBefore = h.scans();
    h.picker->answer(std::nullopt);
    EXPECT_TRUE(UserDefaults::standard().boolValue(key));
    EXPECT_TRUE(waitFor([&] { return h.scans() > scansBefore; }));
    EXPECT_EQ(page.authorizationGuide()->model().footer, AgentLogFolderGuideModel::Footer::feedback);
    EXPECT_EQ(page.authorizationGuide()->model().footerTone, GuideTone::blue);
    EXPECT_TRUE(page.authorizationGuide()->rowButton(P::hermes)->isEnabled());
}

TEST(AgentUsagePage, ChangeOnAConnectedAgentReopensItsChooserWithoutWritingTheSwitch)
{
    AgentPageHarness h;
    h.grant(P::claude);
    h.publish({P::claude}, AgentUsageSnapshot{});
    AgentUsagePage page(h.store(), h.context());
    const AgentLogFolderGuideRow row = page.authorizationGuide()->model().rows.at(0);
    EXPECT_EQ(row.buttonTitle, QStringLiteral("更改"));
    EXPECT_EQ(row.folderText, QStringLiteral("~/.claude"));

    page.authorizationGuide()->rowButton(P::claude)->click();
    EXPECT_EQ(h.picker->openCount(), 1);
    EXPECT_FALSE(UserDefaults::standard().contains(P(P::claude).monitoringSettingsKey()));
    h.picker->answer(std::nullopt);
}

// The header's sequence button opens one chooser per missing agent, in detected order, and the
// finished flow rebuilds the guide (collapsed manual list) and asks for a scan.
TEST(AgentUsagePage, SequenceButtonConnectsEveryMissingAgentInDetectedOrder)
{
    AgentPageHarness h;
    UserDefaults::standard().setBool(P(P::pi).monitoringSettingsKey(), true);
    h.publish({P::codex, P::claude, P::pi}, AgentUsageSnapshot{});
    AgentUsagePage page(h.store(), h.context());
    AgentLogFolderGuide* guide = page.authorizationGuide();
    guide->manualToggle()->click();
    ASSERT_TRUE(guide->isManualListExpanded());
    ASSERT_NE(guide->trailingButton(), nullptr);
    EXPECT_EQ(guide->trailingButton()->text(), QStringLiteral("依次连接 3 个"));

    const int scansBefore = h.scans();
    guide->trailingButton()->click();
    for (P provider : {P::codex, P::claude, P::pi}) {
        ASSERT_EQ(h.picker->openCount(), 1) << provider.id().toStdString();
        EXPECT_TRUE(h.picker->requests.last().title.startsWith(QStringLiteral("连接 ") + provider.title()));
        // The list stays open during the flow.
        EXPECT_TRUE(guide->isManualListExpanded());
        h.picker->answer(h.makeFolder(provider));
    }
    EXPECT_TRUE(waitFor([&] { return h.scans() > scansBefore; }));
    EXPECT_EQ(page.readyProviderCount(), 3);
    EXPECT_EQ(guide->model().trailing, AgentLogFolderGuideModel::Trailing::allConnected);
    EXPECT_FALSE(guide->isManualListExpanded());
    EXPECT_EQ(guide->model().footerText, QStringLiteral("已连好 3 个来源，正在找可统计的日志。"));
}

// The user leaves the page while a chooser is open: the flow runs to its end, the grant is
// kept and the store is still asked for a scan, whatever the user answers.
TEST(AgentUsagePage, FlowFinishingAfterThePageIsGoneStillAsksForAScan)
{
    struct Case {
        const char* name;
        bool sequence;
        bool answerWithFolder;
        QList<P> connected;
    };
    const Case cases[] = {
        {"single agent connected", false, true, {P::claude}},
        {"single agent cancelled", false, false, {}},
        {"sequence connected", true, true, {P::codex, P::claude}},
        {"sequence cancelled", true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentPageHarness h;
        h.publish({P::codex, P::claude}, AgentUsageSnapshot{});
        auto* page = new AgentUsagePage(h.store(), h.context());
        if (c.sequence)
            page->authorizePendingProviders();
        else
            page->authorize(P::claude, false);
        ASSERT_EQ(h.picker->openCount(), 1);
        const QPointer<AgentAuthorizationCoordinator> coordinator(&page->authorization());
        delete page;
        // The flow keeps its coordinator while the chooser is open ...
        EXPECT_FALSE(coordinator.isNull());

        const int scansBefore = h.scans();
        const QList<P> order = c.sequence ? QList<P>{P::codex, P::claude} : QList<P>{P::claude};
        for (P provider : order) {
            if (h.picker->openCount() == 0)
                break;
            h.picker->answer(c.answerWithFolder ? std::optional<QString>(h.makeFolder(provider)) : std::nullopt);
        }
        EXPECT_EQ(h.picker->openCount(), 0);
        EXPECT_TRUE(waitFor([&] { return h.scans() > scansBefore; }));
        // ... and lets it go with its last callback.
        EXPECT_TRUE(coordinator.isNull());
        for (P provider : P::allCases())
            EXPECT_EQ(h.manager->location(provider).has_value(), c.connected.contains(provider)) << provider.id().toStdString();
    }
}

TEST(AgentUsagePage, LeavingThePageWhileIdleTakesItsCoordinatorAlong)
{
    AgentPageHarness h;
    auto* page = new AgentUsagePage(h.store(), h.context());
    const QPointer<AgentAuthorizationCoordinator> coordinator(&page->authorization());
    delete page;
    EXPECT_TRUE(coordinator.isNull());
}

// The guide and the empty-state card take their colours when built; a change of appearance
// while the page is shown rebuilds them in the new one. The other texts take the new colours.
TEST(AgentUsagePage, AppearanceChangeRepaintsTheGuideInTheNewColours)
{
    AgentPageHarness h;
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
    h.publish({P::codex}, AgentUsageSnapshot{});
    AgentUsagePage page(h.store(), h.context());
    page.resize(844, 1600);
    page.show();
    QCoreApplication::processEvents();

    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("dark"));
    ASSERT_EQ(AppearanceManager::shared().current(), Appearance::Dark);
    QCoreApplication::processEvents();
    // The light body waits for its deletion; only the rebuilt one may be left.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    AgentLogFolderGuide* guide = page.authorizationGuide();
    const QImage image = guide->grab().toImage();
    EXPECT_EQ(image.pixelColor(guide->width() - 30, 6).rgb(), OnePalette::card().resolve(Appearance::Dark).rgb());
    const QLabel* sentence = guide->findChild<QLabel*>(QStringLiteral("guideSentence"));
    ASSERT_NE(sentence, nullptr);
    EXPECT_EQ(sentence->palette().color(QPalette::WindowText), OnePalette::muted().resolve(Appearance::Dark));

    // The section headings and the closing note about privacy, built once, follow as they are.
    QList<const QWidget*> shared;
    for (const SectionHeading* heading : page.findChildren<SectionHeading*>())
        shared.append(heading);
    for (const PrivacyBanner* banner : page.findChildren<PrivacyBanner*>())
        shared.append(banner);
    ASSERT_GE(shared.size(), 2);
    const QList<QColor> dark{OnePalette::text().resolve(Appearance::Dark), OnePalette::muted().resolve(Appearance::Dark)};
    for (const QWidget* view : shared) {
        const QList<QLabel*> texts = view->findChildren<QLabel*>();
        for (const QLabel* text : texts) {
            if (text->text().isEmpty())
                continue;
            const QColor color = text->palette().color(QPalette::WindowText);
            EXPECT_TRUE(dark.contains(color)) << text->text().toStdString() << ": " << color.name().toStdString();
        }
    }
    page.hide();
}

TEST(AgentUsagePage, SwitchWrittenElsewhereRedrawsTheGuide)
{
    AgentPageHarness h;
    h.publish({P::codex, P::claude}, AgentUsageSnapshot{});
    AgentUsagePage page(h.store(), h.context());
    EXPECT_EQ(page.authorizationGuide()->model().trailing, AgentLogFolderGuideModel::Trailing::connectSequence);

    UserDefaults::standard().setBool(P(P::claude).monitoringSettingsKey(), false);
    EXPECT_EQ(page.authorizationGuide()->model().trailing, AgentLogFolderGuideModel::Trailing::connectOne);
    EXPECT_EQ(page.authorizationGuide()->trailingButton()->text(), QStringLiteral("连接 Codex"));
    EXPECT_EQ(page.cards().at(1)->model().activity,
              ProviderUsageCardModel::make(page.usage(P::claude), AgentUsageRange::today, false, false, h.stores.clock.now()).activity);
}

// The summary card lines up with the page's column like every other card: its surface starts
// where the title starts, ends where the folder guide ends, and sits the column's spacing below
// the subtitle; only its shadow reaches beyond.
TEST(AgentUsagePage, TheSummaryCardLinesUpWithTheColumn)
{
    AgentPageHarness h;
    h.publish({P::codex}, AgentUsageSnapshot::empty());
    AgentUsagePage page(h.store(), h.context());
    page.resize(844, 1400);
    page.show();
    QCoreApplication::processEvents();

    AgentUsageSummaryPanel* panel = page.summaryPanel();
    const QRect surface = panel->surfaceRect().toAlignedRect().translated(panel->mapTo(&page, QPoint(0, 0)));
    const QRect title(page.titleLabel()->mapTo(&page, QPoint(0, 0)), page.titleLabel()->size());
    const QRect subtitle(page.subtitleLabel()->mapTo(&page, QPoint(0, 0)), page.subtitleLabel()->size());
    AgentLogFolderGuide* guide = page.authorizationGuide();
    const QRect guideRect(guide->mapTo(&page, QPoint(0, 0)), guide->size());
    EXPECT_EQ(surface.left(), title.left());
    EXPECT_EQ(surface.right(), guideRect.right());
    EXPECT_EQ(surface.top(), subtitle.bottom() + 1 + 24);

    // The card colour right inside the surface's left edge, halfway down.
    const QImage image = panel->grab().toImage();
    const QPoint inside = (panel->surfaceRect().topLeft() + QPointF(4, panel->surfaceRect().height() / 2)).toPoint();
    EXPECT_EQ(image.pixelColor(inside * image.devicePixelRatio()).rgb(),
              OnePalette::card().resolve(AppearanceManager::shared().current()).rgb());
}
