// The popover on a screen of limited height: it stays on the screen's available area, and
// whatever does not fit is reached with its scroll bar, never cut off.
#include "PopoverHarness.h"

#include "Core/DashboardLayoutStorage.h"
#include "MenuBar/PopoverWindow.h"
#include "SectionView/ComponentGrid.h"
#include "SectionView/MonitorComponentCard.h"

#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

DashboardLayout menuLayout(bool everyCardLarge)
{
    DashboardLayout layout = DashboardLayoutStorage::defaultLayout(ComponentPlacement::menuBar);
    for (DashboardCardConfig& config : layout) {
        config.isEnabled = everyCardLarge || config.kind == MonitorComponentKind::cpu;
        if (everyCardLarge)
            config.size = DashboardCardSize::large;
    }
    return layout;
}

class PopoverFitTest : public ::testing::Test {
protected:
    // Opens the popover under a tray icon at the bottom of a screen whose usable area is `area`.
    PopoverWindow& open(const QRect& area = QRect(0, 0, 1280, 760))
    {
        window = std::make_unique<PopoverWindow>([this](QWidget* parent) {
            view = new MenuBarPopoverView(h.monitorStore(), h.quickStatus, parent,
                                          MenuBarPopoverServices{.clock = &h.store.clock, .updateChecker = &h.checker});
            return view;
        });
        window->setScreenArea([area](const QRect&, const QPoint&) { return area; });
        window->showAt(QRect(area.right() - 40, area.bottom() + 8, 24, 24));
        settle(50ms);
        return *window;
    }

    // Scrolled to its end, the last card lies wholly inside the visible part of the scroll area.
    void expectLastCardReachable()
    {
        QScrollArea* scroll = view->scrollArea();
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        settle(20ms);
        const QList<MonitorComponentCard*> cards = view->grid()->cards();
        ASSERT_FALSE(cards.isEmpty());
        const MonitorComponentCard* last = cards.last();
        const QRect inViewport(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
        EXPECT_LE(inViewport.bottom(), scroll->viewport()->height() - 1)
            << "the last card ends at " << inViewport.bottom() << " in a viewport of " << scroll->viewport()->height();
        EXPECT_GE(inViewport.top(), 0);
    }

    PopoverHarness h;
    std::unique_ptr<PopoverWindow> window;
    MenuBarPopoverView* view = nullptr;
};

} // namespace

// A short screen (a small laptop at a large scale, panels above and below): less room than the
// popover's usual least height.
TEST_F(PopoverFitTest, OnAShortScreenItFitsTheUsableAreaAndScrolls)
{
    UserDefaults::standard().setData(SettingsKeys::menuBarLayout, DashboardLayoutStorage::encode(menuLayout(true)));
    const QRect available(0, 27, 910, 420);
    PopoverWindow& popover = open(available);
    EXPECT_LE(popover.height(), available.height());
    EXPECT_TRUE(available.contains(popover.geometry())) << "on the usable area, above the bottom panel";
    EXPECT_TRUE(view->scrollArea()->verticalScrollBar()->isVisible());
    expectLastCardReachable();
}

TEST_F(PopoverFitTest, TallerThanItsMostItScrollsTheRest)
{
    UserDefaults::standard().setData(SettingsKeys::menuBarLayout, DashboardLayoutStorage::encode(menuLayout(true)));
    PopoverWindow& popover = open();
    EXPECT_LE(popover.height(), 760);
    EXPECT_TRUE(view->scrollArea()->verticalScrollBar()->isVisible());
    expectLastCardReachable();
}

TEST_F(PopoverFitTest, CardsAddedWhileOpenAreReachedByScrolling)
{
    UserDefaults::standard().setData(SettingsKeys::menuBarLayout, DashboardLayoutStorage::encode(menuLayout(false)));
    open();
    ASSERT_EQ(view->grid()->cards().size(), 1);
    // The layout grows while the popover is open: the scroll range follows at once.
    UserDefaults::standard().setData(SettingsKeys::menuBarLayout, DashboardLayoutStorage::encode(menuLayout(true)));
    settle(50ms);
    ASSERT_GT(view->grid()->cards().size(), 4);
    EXPECT_TRUE(view->scrollArea()->verticalScrollBar()->isVisible());
    expectLastCardReachable();
}
