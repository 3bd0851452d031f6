#include "Core/CompactIconOptions.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "MenuBar/CompactIconSettings.h"
#include "QuickStatus/QuickStatusMonitor.h"
#include "Settings/GeneralSettingsPage.h"
#include "Settings/SettingsGroup.h"
#include "Store/StoreHarness.h"
#include "TrayApp/QuickStatusLayouts.h"
#include "support/WrappedLines.h"
#include "UI/Appearance.h"
#include "UI/BalancedWrap.h"
#include "UI/OnePalette.h"
#include "UI/SegmentedControl.h"
#include "UI/SymbolIcon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class CompactIconSettingsTest : public testing::Test {
protected:
    CompactIconSettingsTest() { harness.make(); }

    std::unique_ptr<CompactIconSettings> make()
    {
        auto panel = std::make_unique<CompactIconSettings>(*harness.store, monitor);
        panel->resize(460, 600);
        panel->show();
        return panel;
    }

    UserDefaults& defaults() { return UserDefaults::standard(); }

    StoreHarness harness;
    QuickStatusMonitor monitor{QuickStatusSources{}};
};

struct StyleCase {
    const char* style;
    bool preview, colour, batteryNote, volume, symbols;
    const char* description;
};

TEST_F(CompactIconSettingsTest, ShowsTheControlsOfTheStoredStyle)
{
    const StyleCase cases[] = {
        {"metrics", false, false, false, false, false, nullptr},
        {"systemTrio", true, true, true, true, false, "外环电量 · 中间网络 · 底部音量"},
        {"resourceTrio", true, true, true, false, false, "由外到内：电量、内存、CPU"},
        {"symbol", true, false, false, false, true, "选择你喜欢的托盘图标"},
        // A text that names no style shows the systemTrio controls.
        {"Trio", true, true, true, true, false, "外环电量 · 中间网络 · 底部音量"},
    };
    auto panel = make();
    for (const StyleCase& c : cases) {
        defaults().setString(SettingsKeys::menuBarStyle, QString::fromUtf8(c.style));
        EXPECT_EQ(panel->preview(false)->isVisible(), c.preview) << c.style;
        EXPECT_EQ(panel->sizeRow()->isVisible(), c.preview) << c.style;
        EXPECT_EQ(panel->colorToggle()->isVisible(), c.colour) << c.style;
        EXPECT_EQ(panel->batteryNote()->isVisible(), c.batteryNote) << c.style;
        EXPECT_EQ(panel->volumeRow()->isVisible(), c.volume) << c.style;
        EXPECT_EQ(panel->audioSymbolToggle()->isVisible(), c.volume) << c.style;
        EXPECT_EQ(panel->chargingNote()->isVisible(), c.volume) << c.style;
        EXPECT_EQ(panel->symbolGrid()->isVisible(), c.symbols) << c.style;
        EXPECT_TRUE(panel->componentsButton()->isVisible()) << c.style;
        if (c.description) {
            EXPECT_EQ(panel->previewDescription()->text(), QString::fromUtf8(c.description)) << c.style;
        }
    }
}

TEST_F(CompactIconSettingsTest, BuildingThePanelWritesNothing)
{
    defaults().setDouble(SettingsKeys::compactIconSize, 40);
    auto panel = make();
    EXPECT_FALSE(defaults().contains(SettingsKeys::menuBarStyle));
    EXPECT_FALSE(defaults().contains(SettingsKeys::compactIconColor));
    EXPECT_FALSE(defaults().contains(SettingsKeys::compactIconStroke));
    EXPECT_FALSE(defaults().contains(SettingsKeys::compactIconSymbol));
    // The stored out-of-range size stays as it is; only the control shows it bounded.
    EXPECT_EQ(defaults().doubleValue(SettingsKeys::compactIconSize), 40.0);
}

TEST_F(CompactIconSettingsTest, SizeNumberShowsTheBoundedWholeSize)
{
    struct Case {
        double stored;
        QString shown;
    };
    const Case cases[] = {{40, QStringLiteral("26")}, {3, QStringLiteral("18")}, {21.9, QStringLiteral("21")}};
    auto panel = make();
    for (const Case& c : cases) {
        defaults().setDouble(SettingsKeys::compactIconSize, c.stored);
        EXPECT_EQ(panel->sizeValue()->text(), c.shown) << c.stored;
    }
    // A value that is not a number (JSON has no NaN) shows the default.
    defaults().setString(SettingsKeys::compactIconSize, QStringLiteral("big"));
    EXPECT_EQ(panel->sizeValue()->text(), QStringLiteral("22"));
}

// The ring width shows its number as the icon size does, bounded as the icon draws it, with one
// decimal (its steps are fifths).
TEST_F(CompactIconSettingsTest, RingWidthNumberShowsTheBoundedWidth)
{
    defaults().setString(SettingsKeys::menuBarStyle, QStringLiteral("systemTrio"));
    struct Case {
        double stored;
        QString shown;
    };
    const Case cases[] = {{2.2, QStringLiteral("2.2")}, {9, QStringLiteral("2.6")}, {0.4, QStringLiteral("1.2")}};
    auto panel = make();
    ASSERT_NE(panel->strokeValue(), nullptr);
    EXPECT_TRUE(panel->strokeValue()->isVisible());
    EXPECT_EQ(panel->strokeValue()->text(), QStringLiteral("1.8")) << "the default";
    for (const Case& c : cases) {
        defaults().setDouble(SettingsKeys::compactIconStroke, c.stored);
        EXPECT_EQ(panel->strokeValue()->text(), c.shown) << c.stored;
    }
    defaults().setString(SettingsKeys::compactIconStroke, QStringLiteral("thick"));
    EXPECT_EQ(panel->strokeValue()->text(), QStringLiteral("1.8"));
    panel->strokeSlider()->setFocus();
    QTest::keyClick(panel->strokeSlider(), Qt::Key_Right);
    EXPECT_EQ(panel->strokeValue()->text(), QStringLiteral("2.0"));
    // Beside its slider, like the size's number.
    EXPECT_EQ(panel->strokeValue()->parentWidget(), panel->strokeSlider()->parentWidget());
    EXPECT_GT(panel->strokeValue()->x(), panel->strokeSlider()->x());
}

// A wrapped note never ends on a line of one word, nor two ("or white." alone), at any width the
// card may get: it is drawn over the narrowest width that keeps its number of lines.
TEST_F(CompactIconSettingsTest, NotesNeverLeaveOneWordOnTheirLastLine)
{
    defaults().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    defaults().setString(SettingsKeys::menuBarStyle, QStringLiteral("systemTrio"));
    auto panel = make();
    for (QLabel* note : {panel->batteryNote(), panel->chargingNote()}) {
        ASSERT_TRUE(note->text().contains(QLatin1Char('e'))) << "the English table";
        for (int width = 160; width <= 640; width += 4) {
            note->resize(width, note->heightForWidth(width));
            const QStringList own = wrappedLines(note->text(), note->font(), width);
            const QStringList drawn = wrappedLines(note->text(), note->font(), BalancedWrap::wrapWidth(note));
            EXPECT_EQ(drawn.size(), own.size()) << width << ": as many lines as the label's height holds";
            if (drawn.size() < 2)
                continue;
            EXPECT_GE(drawn.last().split(QLatin1Char(' '), Qt::SkipEmptyParts).size(), 2) << width << ": " << drawn.last().toStdString();
            const QFontMetrics metrics(note->font());
            int widest = 0;
            for (const QString& line : drawn)
                widest = std::max(widest, metrics.horizontalAdvance(line.trimmed()));
            EXPECT_GE(metrics.horizontalAdvance(drawn.last().trimmed()), widest / 3) << width << ": " << drawn.last().toStdString();
        }
    }
}

TEST_F(CompactIconSettingsTest, EachControlStoresItsOwnSetting)
{
    defaults().setString(SettingsKeys::menuBarStyle, QStringLiteral("systemTrio"));
    auto panel = make();

    panel->stylePicker()->setCurrentIndex(panel->stylePicker()->findData(QStringLiteral("resourceTrio")));
    Q_EMIT panel->stylePicker()->activated(panel->stylePicker()->currentIndex());
    EXPECT_EQ(defaults().string(SettingsKeys::menuBarStyle), QStringLiteral("resourceTrio"));
    defaults().setString(SettingsKeys::menuBarStyle, QStringLiteral("systemTrio"));

    panel->colorToggle()->click();
    EXPECT_EQ(defaults().boolValue(SettingsKeys::compactIconColor), false);

    panel->sizeSlider()->setFocus();
    QTest::keyClick(panel->sizeSlider(), Qt::Key_Right);
    EXPECT_EQ(defaults().doubleValue(SettingsKeys::compactIconSize), 23.0);
    EXPECT_EQ(panel->sizeValue()->text(), QStringLiteral("23"));

    SegmentedControl* volume = panel->volumeStylePicker();
    QTest::mouseClick(volume, Qt::LeftButton, {}, volume->segmentRect(1).center());
    EXPECT_EQ(defaults().boolValue(SettingsKeys::compactIconArc), true);
    QTest::mouseClick(volume, Qt::LeftButton, {}, volume->segmentRect(0).center());
    EXPECT_EQ(defaults().boolValue(SettingsKeys::compactIconArc), false);

    // The ring width moves in steps of 0.2 and stays within 1.2...2.6.
    QTest::keyClick(panel->strokeSlider(), Qt::Key_Right);
    EXPECT_DOUBLE_EQ(defaults().doubleValue(SettingsKeys::compactIconStroke), 2.0);
    panel->strokeSlider()->setValue(panel->strokeSlider()->maximum());
    EXPECT_DOUBLE_EQ(defaults().doubleValue(SettingsKeys::compactIconStroke), 2.6);
    panel->strokeSlider()->setValue(panel->strokeSlider()->minimum());
    EXPECT_DOUBLE_EQ(defaults().doubleValue(SettingsKeys::compactIconStroke), 1.2);

    panel->audioSymbolToggle()->click();
    EXPECT_EQ(defaults().boolValue(SettingsKeys::compactAudioSymbol), false);
}

// The volume style is a segmented control of the kit, like the pickers of the settings pages
// around the panel: it shows the stored choice and takes the keyboard.
TEST_F(CompactIconSettingsTest, VolumeStyleIsTheKitsSegmentedControl)
{
    defaults().setBool(SettingsKeys::compactIconArc, true);
    auto panel = make();
    SegmentedControl* volume = panel->volumeStylePicker();
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->options(), (QStringList{QStringLiteral("点阵"), QStringLiteral("弧线")}));
    EXPECT_EQ(volume->accessibleName(), QStringLiteral("音量样式"));
    EXPECT_EQ(volume->width(), 130);
    EXPECT_EQ(volume->currentIndex(), 1);
    defaults().setBool(SettingsKeys::compactIconArc, false);
    EXPECT_EQ(volume->currentIndex(), 0);

    volume->setFocus(Qt::TabFocusReason);
    QTest::keyClick(volume, Qt::Key_Right);
    QTest::keyClick(volume, Qt::Key_Return);
    EXPECT_EQ(defaults().boolValue(SettingsKeys::compactIconArc), true);
}

TEST_F(CompactIconSettingsTest, SymbolCellsStoreTheNameAndMarkTheStoredOne)
{
    defaults().setString(SettingsKeys::menuBarStyle, QStringLiteral("symbol"));
    auto panel = make();
    const auto& cells = panel->symbolCells();
    ASSERT_FALSE(cells.isEmpty());
    // Only names with artwork get a cell, in list order.
    QStringList expected;
    for (const QString& name : CompactIconOptions::symbols())
        if (SymbolIcon::exists(name))
            expected << name;
    QStringList names;
    for (QAbstractButton* cell : cells)
        names << cell->objectName();
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(cells.first()->isChecked()); // the default symbol

    QAbstractButton* chosen = cells.last();
    chosen->click();
    EXPECT_EQ(defaults().string(SettingsKeys::compactIconSymbol), chosen->objectName());
    for (QAbstractButton* cell : cells)
        EXPECT_EQ(cell->isChecked(), cell == chosen) << cell->objectName().toStdString();
    // Clicked again, the chosen cell stays chosen and drawn so.
    const QColor before = chosen->grab().toImage().pixelColor(3, 17);
    QTest::mouseClick(chosen, Qt::LeftButton);
    EXPECT_TRUE(chosen->isChecked());
    EXPECT_EQ(defaults().string(SettingsKeys::compactIconSymbol), chosen->objectName());
    EXPECT_EQ(chosen->grab().toImage().pixelColor(3, 17), before);

    // A stored name outside the list selects nothing.
    defaults().setString(SettingsKeys::compactIconSymbol, QStringLiteral("no.such.symbol"));
    for (QAbstractButton* cell : cells)
        EXPECT_FALSE(cell->isChecked());
}

TEST_F(CompactIconSettingsTest, AStyleChangeStartsOrStopsTheQuickStatus)
{
    storeLayoutsWithConnectionAndAudio(false);
    defaults().setString(SettingsKeys::menuBarStyle, QStringLiteral("systemTrio"));
    auto panel = make();
    monitor.configure(defaults().string(SettingsKeys::menuBarStyle), false);
    ASSERT_TRUE(monitor.isActive());
    struct Step {
        const char* style;
        bool active;
    };
    const Step steps[] = {{"resourceTrio", false}, {"systemTrio", true}, {"metrics", false}, {"symbol", false}, {"Trio", true}};
    for (const Step& step : steps) {
        QComboBox* picker = panel->stylePicker();
        const int index = picker->findData(QString::fromUtf8(step.style));
        if (index >= 0) {
            // Chosen in the panel's own picker.
            picker->setCurrentIndex(index);
            Q_EMIT picker->activated(index);
        } else {
            // Written elsewhere while the panel is shown.
            defaults().setString(SettingsKeys::menuBarStyle, QString::fromUtf8(step.style));
        }
        EXPECT_EQ(monitor.isActive(), step.active) << step.style;
    }
}

TEST_F(CompactIconSettingsTest, PreviewTilesAreLightAndDarkGrey)
{
    auto panel = make();
    for (const bool dark : {false, true}) {
        QWidget* tile = panel->preview(dark);
        EXPECT_EQ(tile->size(), QSize(62, 48));
        const QImage image = tile->grab().toImage();
        const QColor corner = image.pixelColor(QPoint(4, 24) * image.devicePixelRatio());
        EXPECT_NEAR(corner.redF(), dark ? 0.12 : 0.93, 0.01);
    }
    // The icons differ: white on the dark tile, black on the light one.
    EXPECT_NE(panel->previewImage(false), panel->previewImage(true));
}

// In the general page the panel is one card of the column: its surface starts and ends where the
// groups' surfaces do (it was 8 px wider on each side), and it casts the groups' shadow.
TEST_F(CompactIconSettingsTest, InTheGeneralPageThePanelLinesUpWithTheGroupsAndCastsTheirShadow)
{
    for (const char* theme : {"light", "dark"}) {
        defaults().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        CompactIconSettings* panel = nullptr;
        GeneralSettingsServices services;
        services.makeIconPanel = [&] { return panel = new CompactIconSettings(*harness.store, monitor); };
        GeneralSettingsPage page(services);
        page.resize(686, 2400);
        page.show();
        QCoreApplication::processEvents();
        ASSERT_NE(panel, nullptr);
        SettingsGroup* privacy = nullptr;
        for (SettingsGroup* group : page.findChildren<SettingsGroup*>())
            if (group->title() == QStringLiteral("隐私与支持"))
                privacy = group;
        ASSERT_NE(privacy, nullptr);

        const auto onPage = [&page](const QWidget* widget, const QRect& rect) {
            return rect.translated(widget->mapTo(&page, QPoint(0, 0)));
        };
        const QRect card = onPage(panel, panel->surfaceRect());
        const QRect group = onPage(privacy, privacy->surfaceRect());
        EXPECT_EQ(card.left(), group.left()) << theme;
        EXPECT_EQ(card.right(), group.right()) << theme;

        // Just under each card, halfway across: the same shadow, darker than the canvas.
        const QImage image = page.grab().toImage();
        const auto below = [&image](const QRect& rect) {
            return image.pixelColor(QPoint(rect.center().x(), rect.bottom() + 3) * image.devicePixelRatio());
        };
        const QColor canvas = OnePalette::canvas().resolve(AppearanceManager::shared().current());
        EXPECT_LT(below(card).lightness(), canvas.lightness()) << theme;
        EXPECT_EQ(below(card).rgb(), below(group).rgb()) << theme;
    }
}

} // namespace

namespace {

// The card is filled with the card colour of each appearance, inside the room kept for its
// shadow. (Pictures of it for people come from scripts/screenshots.sh.)
TEST_F(CompactIconSettingsTest, FillsTheCardInBothAppearances)
{
    for (const char* theme : {"light", "dark"}) {
        defaults().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        for (const char* style : {"systemTrio", "symbol"}) {
            defaults().setString(SettingsKeys::menuBarStyle, QString::fromLatin1(style));
            auto panel = make();
            panel->resize(panel->sizeHint().expandedTo(QSize(460, 0)));
            const QImage image = panel->grab().toImage();
            const QColor fill = OnePalette::card().resolve(AppearanceManager::shared().current());
            const QPoint inside(panel->surfaceRect().left() + 6, image.height() / 2);
            EXPECT_EQ(image.pixelColor(inside * image.devicePixelRatio()).rgb(), fill.rgb()) << style << " " << theme;
        }
    }
}

} // namespace
