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
    // The layout may still be growing the scroll range: scrolled again to the end until it holds.
    void expectLastCardReachable()
    {
        QScrollArea* scroll = view->scrollArea();
        ASSERT_FALSE(view->grid()->cards().isEmpty());
        QRect inViewport;
        const bool reached = waitFor([&] {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            const MonitorComponentCard* last = view->grid()->cards().last();
            inViewport = QRect(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
            return inViewport.top() >= 0 && inViewport.bottom() <= scroll->viewport()->height() - 1;
        });
        EXPECT_TRUE(reached) << "the last card spans " << inViewport.top() << " to " << inViewport.bottom()
                             << " in a viewport of " << scroll->viewport()->height();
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
    EXPECT_TRUE(waitFor([&] { return view->scrollArea()->verticalScrollBar()->isVisible(); }));
    expectLastCardReachable();
}

TEST_F(PopoverFitTest, TallerThanItsMostItScrollsTheRest)
{
    UserDefaults::standard().setData(SettingsKeys::menuBarLayout, DashboardLayoutStorage::encode(menuLayout(true)));
    PopoverWindow& popover = open();
    EXPECT_LE(popover.height(), 760);
    EXPECT_TRUE(waitFor([&] { return view->scrollArea()->verticalScrollBar()->isVisible(); }));
    expectLastCardReachable();
}

TEST_F(PopoverFitTest, CardsAddedWhileOpenAreReachedByScrolling)
{
    UserDefaults::standard().setData(SettingsKeys::menuBarLayout, DashboardLayoutStorage::encode(menuLayout(false)));
    open();
    ASSERT_EQ(view->grid()->cards().size(), 1);
    // The layout grows while the popover is open: the scroll range follows at once.
    UserDefaults::standard().setData(SettingsKeys::menuBarLayout, DashboardLayoutStorage::encode(menuLayout(true)));
    ASSERT_TRUE(waitFor([&] {
        return view->grid()->cards().size() > 4 && view->scrollArea()->verticalScrollBar()->isVisible();
    })) << view->grid()->cards().size() << " cards";
    expectLastCardReachable();
}
