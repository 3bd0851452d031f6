#include "WidgetTestSupport.h"

#include "DesktopWidgetWindow.h"
#include "ScreenAreas.h"
#include "TimelineHost.h"
#include "WidgetBundle.h"
#include "WidgetDesktop.h"
#include "WidgetPlacements.h"

#include "support/Eventually.h"
#include "support/TempHome.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace widget;
using namespace widgettest;

namespace {

QRect rectOf(const WidgetPlacement& p)
{
    return QRect(p.position, WidgetFamilies::size(p.family));
}

bool anyOverlap(const QList<WidgetPlacement>& placements)
{
    for (qsizetype i = 0; i < placements.size(); ++i)
        for (qsizetype j = i + 1; j < placements.size(); ++j)
            if (rectOf(placements[i]).intersects(rectOf(placements[j])))
                return true;
    return false;
}

} // namespace

TEST(WidgetPlacements, KeptInTheProgramsOwnFile)
{
    TempHome home;
    EXPECT_EQ(WidgetPlacements::defaultPath(), home.configHome() + QStringLiteral("/com.qvr.Morrowdial.Widgets/placements.json"));
    EXPECT_FALSE(WidgetPlacements::load().has_value());

    const QList<WidgetPlacement> placements = {
        {"a", SystemVitalsWidget::kind, WidgetFamily::systemLarge, QPoint(10, 20)},
        {"b", AgentTokensWidget::kind, WidgetFamily::systemMedium, QPoint(-5, 400)},
    };
    ASSERT_TRUE(WidgetPlacements::save(placements));
    EXPECT_EQ(WidgetPlacements::load(), placements);
    EXPECT_FALSE(QFile::exists(GroupSuite::filePath())) << "the group suite is never written";
}

TEST(WidgetPlacements, UnreadableFilesAndEntries)
{
    TempHome home;
    const QString path = home.path() + QStringLiteral("/placements.json");
    const auto write = [&](const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    write("{\"widgets\": [");
    EXPECT_FALSE(WidgetPlacements::load(path).has_value());
    write("{\"widgets\": {}}");
    EXPECT_FALSE(WidgetPlacements::load(path).has_value());

    write(R"({"widgets": [
        {"id": "1", "kind": "Morrowdial.AgentTokens", "family": "systemLarge", "x": 1, "y": 2},
        {"id": "2", "kind": "Morrowdial.Weather", "family": "systemSmall", "x": 1, "y": 2},
        {"id": "3", "kind": "Morrowdial.SystemVitals", "family": "systemMedium", "x": 30, "y": 40},
        "junk"]})");
    const auto loaded = WidgetPlacements::load(path);
    ASSERT_TRUE(loaded.has_value());
    ASSERT_EQ(loaded->size(), 1);
    EXPECT_EQ(loaded->at(0), (WidgetPlacement{"3", SystemVitalsWidget::kind, WidgetFamily::systemMedium, QPoint(30, 40)}));
}

TEST(WidgetDesktop, FirstStartPlacesTwoSmallWidgetsAndRemembersThem)
{
    TempHome home;
    const QString path = home.path() + QStringLiteral("/placements.json");
    ManualWidgetClock clock(utc(2025, 12, 14, 14, 0));
    TimelineHost host(clock);
    host.start();
    QList<WidgetPlacement> first;
    {
        WidgetDesktop desktop(host, path, QList<QRect>{QRect(0, 0, 1280, 800)});
        desktop.start();
        first = desktop.placements();
        ASSERT_EQ(first.size(), 2);
        EXPECT_EQ(first[0].kind, SystemVitalsWidget::kind);
        EXPECT_EQ(first[1].kind, AgentTokensWidget::kind);
        EXPECT_EQ(first[0].family, WidgetFamily::systemSmall);
        EXPECT_EQ(first[1].family, WidgetFamily::systemSmall);
        EXPECT_FALSE(anyOverlap(first));
        for (const DesktopWidgetWindow* w : desktop.windows()) {
            EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
            EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnBottomHint);
            EXPECT_EQ(w->size(), QSize(170, 170));
        }
        EXPECT_EQ(WidgetPlacements::load(path), first);
    }
    WidgetDesktop again(host, path, QList<QRect>{QRect(0, 0, 1280, 800)});
    again.start();
    EXPECT_EQ(again.placements(), first) << "the second start shows what the first stored";
}

TEST(WidgetDesktop, AddMoveAndRemoveAreStored)
{
    TempHome home;
    const QString path = home.path() + QStringLiteral("/placements.json");
    ManualWidgetClock clock(utc(2025, 12, 14, 14, 0));
    TimelineHost host(clock);
    host.start();
    WidgetDesktop desktop(host, path, QList<QRect>{QRect(0, 0, 1280, 800)});
    desktop.start();

    desktop.addWidget(AgentTokensWidget::kind, WidgetFamily::systemLarge);
    EXPECT_EQ(desktop.windows().size(), 2) << "the agent-tokens widget has no large family";
    desktop.addWidget(SystemVitalsWidget::kind, WidgetFamily::systemLarge);
    desktop.addWidget(AgentTokensWidget::kind, WidgetFamily::systemMedium);
    ASSERT_EQ(desktop.windows().size(), 4);
    EXPECT_FALSE(anyOverlap(desktop.placements()));
    EXPECT_EQ(WidgetPlacements::load(path), desktop.placements());

    DesktopWidgetWindow* moved = desktop.windows()[2];
    moved->move(600, 300);
    EXPECT_TRUE(eventually([&] {
        const auto stored = WidgetPlacements::load(path);
        return stored && stored->size() > 2 && stored->at(2).position == QPoint(600, 300);
    })) << "a moved widget's place is stored";

    QSignalSpy last(&desktop, &WidgetDesktop::lastWidgetRemoved);
    while (!desktop.windows().isEmpty())
        desktop.removeWidget(desktop.windows().constFirst()->placement().id);
    EXPECT_EQ(last.count(), 1);
    EXPECT_EQ(WidgetPlacements::load(path), QList<WidgetPlacement>{});

    WidgetDesktop later(host, path, QList<QRect>{QRect(0, 0, 1280, 800)});
    later.start();
    EXPECT_TRUE(later.windows().isEmpty()) << "an emptied desktop is not a first start";
}

TEST(WidgetPlacements, KeptOnAScreen)
{
    const QSize small(170, 170);
    const QRect left(0, 0, 1280, 800);
    const QRect right(1280, 0, 1920, 1080);
    const QRect panelled(0, 32, 1280, 768); // a top panel of 32
    const struct {
        const char* name;
        QPoint position;
        QList<QRect> areas;
        QPoint expected;
    } cases[] = {
        {"inside the area", {40, 40}, {left}, {40, 40}},
        {"inside the second screen", {2000, 500}, {left, right}, {2000, 500}},
        {"the monitor it was on is gone", {2000, 700}, {left}, {1280 - 170, 800 - 170}},
        {"beyond the top left", {-500, -300}, {left}, {0, 0}},
        {"half off the bottom edge", {100, 700}, {left}, {100, 630}},
        {"under a panel", {100, 10}, {panelled}, {100, 32}},
        {"across two screens: into the one holding more of it", {1200, 100}, {left, right}, {1280, 100}},
        {"far off both screens: into the nearest", {5000, 100}, {left, right}, {3200 - 170, 100}},
        {"no screens known", {5000, 100}, {}, {5000, 100}},
        {"an area smaller than the widget keeps its corner on it", {50, 50}, {QRect(0, 0, 100, 100)}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WidgetPlacements::keptOnScreen(c.position, small, c.areas), c.expected);
    }
}

TEST(WidgetDesktop, WidgetsOffEveryScreenAreBroughtBackAndStored)
{
    TempHome home;
    const QString path = home.path() + QStringLiteral("/placements.json");
    ASSERT_TRUE(WidgetPlacements::save({
        {"left", SystemVitalsWidget::kind, WidgetFamily::systemSmall, QPoint(40, 40)},
        // Left on a second monitor that is no longer there.
        {"gone", AgentTokensWidget::kind, WidgetFamily::systemMedium, QPoint(2400, 300)},
    }, path));
    ManualWidgetClock clock(utc(2025, 12, 14, 14, 0));
    TimelineHost host(clock);
    host.start();
    WidgetDesktop desktop(host, path, QList<QRect>{QRect(0, 0, 1280, 800)});
    desktop.start();
    ASSERT_EQ(desktop.windows().size(), 2);
    EXPECT_EQ(desktop.windows()[0]->pos(), QPoint(40, 40)) << "a widget on a screen stays where it is";
    EXPECT_EQ(desktop.windows()[1]->pos(), QPoint(1280 - 364, 300));
    EXPECT_EQ(WidgetPlacements::load(path)->at(1).position, QPoint(1280 - 364, 300));

    // The screen shrinks and gains a panel at the top.
    desktop.setAvailableAreas({QRect(0, 40, 1024, 728)});
    EXPECT_EQ(desktop.windows()[0]->pos(), QPoint(40, 40));
    EXPECT_EQ(desktop.windows()[1]->pos(), QPoint(1024 - 364, 300));
    EXPECT_EQ(WidgetPlacements::load(path), desktop.placements());

    // A second screen comes (back): nothing moves that is on a screen.
    desktop.setAvailableAreas({QRect(0, 40, 1024, 728), QRect(1024, 0, 1920, 1080)});
    EXPECT_EQ(desktop.windows()[1]->pos(), QPoint(1024 - 364, 300));
}

TEST(WidgetDesktop, FollowsTheScreens)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(ScreenAreas::current().value(0), screen->availableGeometry()) << "the primary screen first";
    ScreenAreas areas;
    QSignalSpy changed(&areas, &ScreenAreas::changed);
    // What the window system reports when a panel comes or the resolution changes.
    Q_EMIT screen->availableGeometryChanged(screen->availableGeometry());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QList<QRect>>(), ScreenAreas::current());
}

