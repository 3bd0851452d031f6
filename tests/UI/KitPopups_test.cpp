// The windows that open over the others are drawn as the kit draws its cards, in both
// appearances: a combo box's list, a menu, a tooltip and the date picker. Fusion drew them square
// in a hard frame (#0E0F11, all but black, round the dark list), put the row the keyboard is on
// on the saturated blue highlight (#2F6FDB), left tooltips in the appearance the program started
// in, and set the date picker's month on a band of that blue. They open over cards of their own
// colour, so their edge stands off the card at 3:1: the card's hairline gave 1.37:1 (light) and
// 1.35:1 (dark), and the language list hid the row under it behind an edge hard to find.
#include "ScreenTimeMonitor/Page/ScreenTimeCalendarPopup.h"
#include "UI/ApplicationStyle.h"
#include "UI/Appearance.h"
#include "UI/AppearanceColors.h"
#include "UI/OnePalette.h"

#include "Core/Color.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"
#include "support/WidgetChecks.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QMenu>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QWidget* shownToolTip()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// A window that opened over another, the row the keyboard is on in it (in its coordinates; empty
// where it has no rows), and how to close it.
struct Opened {
    QWidget* window = nullptr;
    QRect row;
    std::function<void()> close;
};

// The accent's soft field over a card.
QColor softFieldOnCard(Appearance appearance)
{
    const QColor card = OnePalette::card().resolve(appearance);
    return Color::composite(AppearanceColors::withOpacity(OnePalette::blue(), appearance == Appearance::Dark ? 0.22 : 0.14), card);
}

// A window cut round: its corner left out, its middle kept.
void expectRoundedCorners(const QWidget* window)
{
    const QRegion mask = window->mask();
    EXPECT_FALSE(mask.isEmpty()) << "square: nothing cut from the corners";
    EXPECT_FALSE(mask.contains(QPoint(0, 0))) << "the top left corner shows";
    EXPECT_FALSE(mask.contains(QPoint(window->width() - 1, window->height() - 1))) << "the bottom right corner shows";
    EXPECT_TRUE(mask.isEmpty() || mask.contains(window->rect().center()));
}

} // namespace

TEST(KitPopups, ListsMenusAndTooltipsAreRoundedCardsInAnEdgeThatStandsOffTheCardWithTheSoftHighlight)
{
    TempHome home;
    ApplicationStyle::install();
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* combo = new QComboBox(&host);
    combo->addItems({QStringLiteral("跟随系统"), QStringLiteral("简体中文"), QStringLiteral("English")});
    combo->setCurrentIndex(1);
    column->addWidget(combo);
    column->addStretch(1);
    host.resize(300, 240);
    host.show();
    QMenu menu;
    for (const char* text : {"打开仪表盘", "设置…", "退出 Morrowdial"})
        menu.addAction(QString::fromUtf8(text));

    const struct {
        const char* name;
        std::function<Opened()> open;
    } cases[] = {
        {"a combo box's list", [combo] {
             combo->showPopup();
             QAbstractItemView* view = combo->view();
             if (!waitFor([view] { return view->isVisible(); }))
                 return Opened{};
             QWidget* list = view->window();
             QRect row = view->visualRect(view->currentIndex());
             row.moveTopLeft(view->viewport()->mapTo(list, row.topLeft()));
             return Opened{list, row, [combo] { combo->hidePopup(); }};
         }},
        {"a menu", [&menu] {
             menu.popup(QPoint(40, 40));
             if (!waitFor([&menu] { return menu.isVisible(); }))
                 return Opened{};
             QAction* chosen = menu.actions().at(1);
             menu.setActiveAction(chosen);
             return Opened{&menu, menu.actionGeometry(chosen), [&menu] { menu.hide(); }};
         }},
        {"a tooltip", [&host] {
             QToolTip::showText(host.mapToGlobal(QPoint(20, 120)), QStringLiteral("https://morrowdial.qvr.com/privacy/"), &host);
             QWidget* tip = nullptr;
             waitFor([&tip] { return (tip = shownToolTip()) != nullptr; });
             return Opened{tip, QRect(), [] { QToolTip::hideText(); }};
         }},
    };
    for (const char* theme : {"light", "dark"}) {
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        settle();
        const Appearance appearance = AppearanceManager::shared().current();
        const QColor card = OnePalette::card().resolve(appearance);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(theme) + ", " + c.name);
            const Opened opened = c.open();
            ASSERT_NE(opened.window, nullptr);
            settle();
            QWidget* window = opened.window;
            expectRoundedCorners(window);
            const QImage image = window->grab().toImage();
            // Halfway down the left and the right edge, and across the bottom: an edge that stands
            // off the card it opens over, yet no black frame.
            for (const QRect band : {QRect(0, window->height() / 2, 3, 1), QRect(window->width() - 3, window->height() / 2, 3, 1),
                                     QRect(window->width() / 2, window->height() - 3, 1, 3)}) {
                const QColor edge = strongestPixel(image, band, card);
                EXPECT_GE(Color::contrastRatio(edge, card), 3.0) << edge.name().toStdString() << " on " << card.name().toStdString();
                EXPECT_LE(Color::contrastRatio(edge, card), 5.0) << edge.name().toStdString() << " on " << card.name().toStdString();
            }
            // Inside the right edge, where no text reaches: the card.
            const QColor fill = pixelAt(image, QPoint(window->width() - 3, window->height() / 2));
            EXPECT_LE(colorDistance(fill, card), 6) << fill.name().toStdString() << " for " << card.name().toStdString();
            if (!opened.row.isEmpty()) {
                const QColor row = pixelAt(image, QPoint(opened.row.left() + 4, opened.row.center().y()));
                EXPECT_LE(colorDistance(row, softFieldOnCard(appearance)), 12)
                    << row.name().toStdString() << " for " << softFieldOnCard(appearance).name().toStdString();
            }
            opened.close();
            settle();
        }
    }
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
}

// The date picker is a rounded card too; its month and year stand on it in the text colour.
TEST(KitPopups, TheDatePickersMonthStandsOnItsCardInTheTextColour)
{
    TempHome home;
    ApplicationStyle::install();
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        settle();
        const Appearance appearance = AppearanceManager::shared().current();
        const QColor card = OnePalette::card().resolve(appearance);
        ScreenTimeCalendarPopup popup;
        const QDate today(2026, 12, 17);
        popup.setDays(today.addDays(-29), today);
        popup.setPicked(today);
        popup.show();
        ASSERT_TRUE(waitFor([&popup] { return popup.isVisible(); }));
        settle();
        expectRoundedCorners(&popup);
        const QColor edge = strongestPixel(popup.grab().toImage(), QRect(0, popup.height() / 2, 3, 1), card);
        EXPECT_GE(Color::contrastRatio(edge, card), 3.0) << edge.name().toStdString() << " on " << card.name().toStdString();

        auto* bar = popup.calendar()->findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"));
        ASSERT_NE(bar, nullptr);
        const QImage image = bar->grab().toImage();
        const QColor behind = pixelAt(image, QPoint(1, 1));
        EXPECT_LE(colorDistance(behind, card), 6) << behind.name().toStdString() << " for " << card.name().toStdString();
        for (const char* name : {"qt_calendar_monthbutton", "qt_calendar_yearbutton"}) {
            auto* button = popup.calendar()->findChild<QToolButton*>(QString::fromLatin1(name));
            ASSERT_NE(button, nullptr) << name;
            const QColor ink = strongestPixel(image, QRect(button->mapTo(bar, QPoint(0, 0)), button->size()), card);
            EXPECT_GE(Color::contrastRatio(ink, card), 4.5) << name << ": " << ink.name().toStdString() << " on " << card.name().toStdString();
        }
        popup.hide();
        settle();
    }
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
}
