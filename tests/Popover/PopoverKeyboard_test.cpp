// The popover from the keyboard alone: Tab passes the header's buttons, the two tiles and the
// buttons of the cards, and every stop draws the kit's focus ring; the sheet a tile opens gives
// the keyboard back to it.
#include "PopoverHarness.h"

#include "Core/DashboardLayoutStorage.h"
#include "MenuBar/ActiveSessionsSheet.h"
#include "MenuBar/PopoverSummaryTiles.h"
#include "UI/Appearance.h"
#include "UI/ApplicationStyle.h"
#include "support/TabWalk.h"

#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

TEST(PopoverKeyboard, EveryTabStopDrawsTheFocusRing)
{
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        PopoverHarness h;
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        // Every card on, so that the buttons of each kind are passed too.
        DashboardLayout layout = DashboardLayoutStorage::defaultLayout(ComponentPlacement::menuBar);
        for (DashboardCardConfig& config : layout)
            config.isEnabled = true;
        UserDefaults::standard().setData(SettingsKeys::menuBarLayout, DashboardLayoutStorage::encode(layout));
        MenuBarPopoverView& view = h.makeView();
        view.show();
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        // As the popover opens: the focus on the view, without a ring anywhere.
        view.setFocus(Qt::PopupFocusReason);

        const QList<TabStop> stops = walkWithTab();
        QStringList names;
        for (const TabStop& stop : stops) {
            names << stop.name;
            EXPECT_GE(stop.ringPixels, 40) << "no ring on " << stop.name.toStdString();
            EXPECT_NE(stop.widget, &view) << "the popover itself is no stop";
            EXPECT_FALSE(qobject_cast<QScrollArea*>(stop.widget)) << "nor its scrolling area";
        }
        // In reading order: the header's two buttons, the tiles, then the cards' buttons (the
        // memory card's clean-up, the Wi-Fi card's settings and copy buttons, the sound card's
        // settings; its other controls wait for an output device).
        const QStringList expected{QStringLiteral("立即刷新"), QStringLiteral("更多"), QStringLiteral("Codex 额度"),
                                   QStringLiteral("活跃任务"), QStringLiteral("清理本应用缓存"), QStringLiteral("网络设置"),
                                   QStringLiteral("复制 IP 地址"), QStringLiteral("声音设置")};
        EXPECT_EQ(names, expected) << names.join(QStringLiteral(", ")).toStdString();
    }
}

// The active-tasks tile opens its sheet, whose "完成" takes the keyboard. When the sheet goes, by
// Escape or by its button, the focus is back on the tile, with the ring where a key opened the
// sheet or closed it: it used to land on the popover itself, and the next Tab began at the top.
TEST(PopoverKeyboard, TheSheetGivesTheFocusBackToTheTileThatOpenedIt)
{
    ApplicationStyle::install();
    enum class By { key, click };
    const struct {
        By opened;
        By closed;
    } cases[] = {{By::key, By::key}, {By::key, By::click}, {By::click, By::key}, {By::click, By::click}};
    for (const auto& c : cases) {
        const std::string name = std::string("opened by ") + (c.opened == By::key ? "Return" : "click") + ", closed by "
                                 + (c.closed == By::key ? "Escape" : "click");
        SCOPED_TRACE(name);
        PopoverHarness h;
        MenuBarPopoverView& view = h.makeView();
        view.show();
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        view.setFocus(Qt::PopupFocusReason);
        QAbstractButton* tile = view.activeTasksTile();
        if (c.opened == By::key) {
            tabTo(tile);
            ASSERT_EQ(QApplication::focusWidget(), tile);
            QTest::keyClick(tile, Qt::Key_Return);
        } else {
            QTest::mouseClick(tile, Qt::LeftButton);
        }
        ASSERT_TRUE(view.isSheetOpen());
        ASSERT_EQ(QApplication::focusWidget(), view.sheet()->doneButton());

        if (c.closed == By::key)
            QTest::keyClick(view.sheet()->doneButton(), Qt::Key_Escape);
        else
            QTest::mouseClick(view.sheet()->doneButton(), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(view.isSheetOpen());
        EXPECT_EQ(QApplication::focusWidget(), tile)
            << (QApplication::focusWidget() ? spokenName(QApplication::focusWidget()).toStdString() : "nothing");
        EXPECT_EQ(showsFocusRing(tile), c.opened == By::key || c.closed == By::key);
    }
}
