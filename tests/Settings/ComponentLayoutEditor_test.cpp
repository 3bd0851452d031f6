#include "Settings/ComponentLayoutEditor.h"
#include "Settings/ComponentSettingsPage.h"
#include "Settings/SettingsBadge.h"
#include "Settings/SettingsGroup.h"
#include "UI/Appearance.h"
#include "UI/KeyboardFocus.h"
#include "UI/OnePalette.h"
#include "UI/RowButton.h"
#include "UI/SegmentedControl.h"
#include "UI/ToggleSwitch.h"

#include "Core/Color.h"
#include "Core/DashboardLayoutStorage.h"
#include "Core/L10n.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/TempHome.h"
#include "support/WidgetChecks.h"

#include <QApplication>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Surface = ComponentLayoutEditor::Surface;

QStringList storedKinds(const QString& key)
{
    const auto data = UserDefaults::standard().data(key);
    QStringList kinds;
    if (!data)
        return kinds;
    for (const QJsonValue& v : QJsonDocument::fromJson(*data).array())
        kinds << v.toObject().value(QStringLiteral("kind")).toString();
    return kinds;
}

int keyWrites(const QSignalSpy& spy, const QString& key)
{
    int n = 0;
    for (const QList<QVariant>& args : spy)
        n += args.at(0).toString() == key;
    return n;
}

class ComponentEditorTest : public ::testing::Test {
protected:
    TempHome home;
    UserDefaults& defaults = UserDefaults::standard();
};

} // namespace

TEST_F(ComponentEditorTest, FirstLoadStoresTheBuiltInDashboardList)
{
    ComponentLayoutEditor editor(defaults);
    editor.load();
    EXPECT_EQ(editor.layout(), DashboardLayoutStorage::defaultLayout(ComponentPlacement::dashboard));
    EXPECT_EQ(editor.layout().size(), 10);
    EXPECT_EQ(editor.enabledCount(), 8);
    EXPECT_EQ(storedKinds(SettingsKeys::dashboardLayout).size(), 10);
    EXPECT_FALSE(defaults.contains(SettingsKeys::menuBarLayout));
}

TEST_F(ComponentEditorTest, SwitchingSurfaceLoadsAndStoresOnlyThePopoverLayout)
{
    ComponentLayoutEditor editor(defaults);
    editor.load();
    const QByteArray dashboardBefore = *defaults.data(SettingsKeys::dashboardLayout);
    QSignalSpy writes(&defaults, &UserDefaults::changed);
    editor.setSurface(Surface::menuBar);
    EXPECT_EQ(editor.enabledCount(), 5);
    EXPECT_EQ(editor.layout().size(), 10);
    EXPECT_EQ(keyWrites(writes, SettingsKeys::menuBarLayout), 1);
    EXPECT_EQ(keyWrites(writes, SettingsKeys::dashboardLayout), 0);
    EXPECT_EQ(*defaults.data(SettingsKeys::dashboardLayout), dashboardBefore);
}

TEST_F(ComponentEditorTest, PartialOrBrokenStoredListsAreCompletedAndWrittenBack)
{
    struct Case {
        const char* name;
        QByteArray stored;
        QString firstKind;
    };
    const QString builtInFirst = rawValue(DashboardLayoutStorage::defaultLayout(ComponentPlacement::dashboard).first().kind);
    const Case cases[] = {
        {"partial list keeps its order first", R"([{"kind":"audio","size":"large","isEnabled":true}])", "audio"},
        {"empty array", "[]", builtInFirst},
        {"not JSON", "{{{", builtInFirst},
    };
    for (const Case& c : cases) {
        defaults.setData(SettingsKeys::dashboardLayout, c.stored);
        ComponentLayoutEditor editor(defaults);
        editor.load();
        const QStringList kinds = storedKinds(SettingsKeys::dashboardLayout);
        EXPECT_EQ(kinds.size(), 10) << c.name;
        EXPECT_EQ(kinds.value(0), c.firstKind) << c.name;
    }
}

TEST_F(ComponentEditorTest, EditsAreStoredForTheSurfaceInForce)
{
    ComponentLayoutEditor editor(defaults);
    editor.load();
    const DashboardLayout built = editor.layout();

    editor.move(2, -1);
    QStringList expected;
    for (const DashboardCardConfig& c : built)
        expected << rawValue(c.kind);
    expected.swapItemsAt(1, 2);
    EXPECT_EQ(storedKinds(SettingsKeys::dashboardLayout), expected);

    QSignalSpy writes(&defaults, &UserDefaults::changed);
    for (auto [index, offset] : {std::pair<qint64, qint64>{0, -1}, {9, 1}, {-1, 1}, {10, -1}, {3, 7}, {0, INT64_MAX},
                                 {INT64_MIN, 1}, {5, INT64_MIN}}) {
        editor.move(index, offset);
    }
    EXPECT_EQ(writes.count(), 0) << "moves outside the list change nothing";

    const MonitorComponentKind third = editor.layout().at(3).kind;
    editor.setSize(3, DashboardCardSize::large);
    editor.setEnabled(3, false);
    EXPECT_EQ(editor.layout().at(3).kind, third);
    EXPECT_EQ(editor.layout().at(3).size, DashboardCardSize::large);
    EXPECT_FALSE(editor.layout().at(3).isEnabled);
    const DashboardLayout reread = DashboardLayoutStorage::load(defaults.data(SettingsKeys::dashboardLayout),
                                                                ComponentPlacement::dashboard);
    EXPECT_EQ(reread, editor.layout());
    editor.setEnabled(3, true);
    EXPECT_EQ(editor.layout().at(3).size, DashboardCardSize::large) << "a card switched off keeps its size";
}

TEST_F(ComponentEditorTest, RestoreTouchesOnlyTheEditedLayoutAndWritesNothingWhenAlreadyDefault)
{
    ComponentLayoutEditor editor(defaults);
    editor.load();
    editor.move(0, 1);
    const QByteArray dashboard = *defaults.data(SettingsKeys::dashboardLayout);
    editor.setSurface(Surface::menuBar);
    editor.move(0, 1);
    editor.restore();
    EXPECT_EQ(editor.layout(), DashboardLayoutStorage::defaultLayout(ComponentPlacement::menuBar));
    EXPECT_EQ(*defaults.data(SettingsKeys::dashboardLayout), dashboard);

    QSignalSpy writes(&defaults, &UserDefaults::changed);
    editor.restore();
    EXPECT_EQ(writes.count(), 0);
}

TEST_F(ComponentEditorTest, PageRowsFollowTheLayoutAndSetupWritesOnlyTheNormalisedLayout)
{
    QSignalSpy writes(&defaults, &UserDefaults::changed);
    ComponentSettingsPage page(defaults);
    page.resize(700, 900);
    page.show();
    QCoreApplication::processEvents();
    for (const QList<QVariant>& args : writes)
        EXPECT_EQ(args.at(0).toString(), SettingsKeys::dashboardLayout);
    EXPECT_EQ(page.cardsGroup()->subtitle(), L10n::format(QStringLiteral("已显示 %d 个组件，共 %d 个。"), 8, 10));
    EXPECT_FALSE(page.moveButton(0, -1)->isEnabled());
    EXPECT_TRUE(page.moveButton(0, 1)->isEnabled());
    EXPECT_FALSE(page.moveButton(9, 1)->isEnabled());

    // The switch survives the change it starts; rows are rebuilt afterwards.
    QPointer<QAbstractButton> toggle = page.cardSwitch(0);
    toggle->click();
    EXPECT_FALSE(toggle.isNull());
    QCoreApplication::processEvents();
    EXPECT_FALSE(page.editor().layout().at(0).isEnabled);
    EXPECT_FALSE(page.sizeMenu(0)->isEnabled());
    // The hidden card's badge is faded, not its texts.
    EXPECT_EQ(page.cardRow(0)->graphicsEffect(), nullptr);
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(page.cardRow(0)->findChild<SettingsBadge*>()->graphicsEffect());
    ASSERT_NE(dim, nullptr);
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.56);
    EXPECT_EQ(page.cardsGroup()->subtitle(), L10n::format(QStringLiteral("已显示 %d 个组件，共 %d 个。"), 7, 10));

    page.sizeMenu(1)->activated(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(page.editor().layout().at(1).size, DashboardCardSize::large);

    page.surfacePicker()->activated(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(page.cardsGroup()->title(), L10n::string(QStringLiteral("菜单栏弹层")));
    EXPECT_EQ(page.cardsGroup()->subtitle(), L10n::format(QStringLiteral("已显示 %d 个组件，共 %d 个。"), 5, 10));
}

// The move chevrons work from the keyboard like the dashboard's rows: Tab reaches them with a
// ring, the arrows walk between them and Enter moves the card. The rows are rebuilt after a
// move, and the focus follows the moved card to the same chevron, or to the other one when the
// card reached an end of the list.
TEST_F(ComponentEditorTest, MoveChevronsWorkFromTheKeyboardAndKeepTheFocusWithTheMovedCard)
{
    ComponentSettingsPage page(defaults);
    page.resize(700, 1200);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    QCoreApplication::processEvents();
    const MonitorComponentKind first = page.editor().layout().at(0).kind;

    const auto ring = [](QAbstractButton* button) {
        auto* row = qobject_cast<RowButton*>(button);
        return row && row->showsFocusRing();
    };
    page.moveButton(0, 1)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(ring(page.moveButton(0, 1)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_EQ(page.editor().layout().at(1).kind, first);
    EXPECT_EQ(QApplication::focusWidget(), page.moveButton(1, 1)) << "the moved card's chevron keeps the focus";
    EXPECT_TRUE(ring(page.moveButton(1, 1)));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    ASSERT_EQ(QApplication::focusWidget(), page.moveButton(1, -1));
    EXPECT_TRUE(ring(page.moveButton(1, -1)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    QCoreApplication::processEvents();
    ASSERT_EQ(page.editor().layout().at(0).kind, first);
    EXPECT_EQ(QApplication::focusWidget(), page.moveButton(0, 1)) << "back at the top, the earlier chevron is disabled";
    EXPECT_TRUE(ring(page.moveButton(0, 1)));

    // The ring is drawn in the accent colour along the chevron's edge.
    QAbstractButton* focused = page.moveButton(0, 1);
    const QImage image = focused->grab().toImage();
    EXPECT_LE(colorDistance(image.pixelColor(QPoint(focused->width() / 2, 1) * image.devicePixelRatio()),
                            KeyboardFocus::ringColor().resolve(AppearanceManager::shared().current())),
              40);
}

// A move chevron stands out from the card at 3:1 at least, as a control must, in both
// appearances; a disabled one is fainter but still plain to see.
TEST_F(ComponentEditorTest, MoveChevronsStandOutAgainstTheCard)
{
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        defaults.setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        const QColor card = OnePalette::card().resolve(AppearanceManager::shared().current());
        ComponentSettingsPage page(defaults);
        page.resize(700, 1200);
        page.show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QImage image = page.grab().toImage();
        // The first card's earlier chevron is disabled, its later one enabled.
        const struct {
            QAbstractButton* button;
            double least;
            double most;
        } chevrons[] = {
            {page.moveButton(0, 1), 3.0, 21},
            {page.moveButton(0, -1), 1.5, 3.0},
        };
        double enabled = 0;
        for (const auto& chevron : chevrons) {
            ASSERT_NE(chevron.button, nullptr);
            const QRect area(chevron.button->mapTo(&page, QPoint(0, 0)), chevron.button->size());
            ASSERT_EQ(pixelAt(image, area.topLeft() + QPoint(1, 1)), card);
            const double contrast = Color::contrastRatio(strongestPixel(image, area, card), card);
            EXPECT_GE(contrast, chevron.least) << (chevron.button->isEnabled() ? "enabled" : "disabled");
            EXPECT_LT(contrast, chevron.most) << (chevron.button->isEnabled() ? "enabled" : "disabled");
            if (chevron.button->isEnabled()) {
                enabled = contrast;
            } else {
                EXPECT_LT(contrast, enabled - 1) << "a disabled chevron looks it";
            }
        }
    }
}

// A card row's title and description stay together, 2 apart, in the middle of the row's height;
// the row's extra height went between them.
TEST_F(ComponentEditorTest, CardRowTextsSitTogetherInTheMiddleOfTheRow)
{
    for (const char* language : {"zh-Hans", "en"}) {
        defaults.setString(SettingsKeys::appLanguage, QString::fromLatin1(language));
        ComponentSettingsPage page(defaults);
        page.resize(700, 1200);
        page.show();
        // The rows are built once the page shows, and laid out on the turn after.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QWidget* row = page.cardRow(0);
        ASSERT_NE(row, nullptr);
        QList<QLabel*> texts;
        for (QLabel* label : row->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                texts.append(label);
        ASSERT_EQ(texts.size(), 2);
        std::sort(texts.begin(), texts.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
        for (QLabel* text : texts)
            EXPECT_EQ(text->height(), text->sizeHint().height()) << language << " " << text->text().toStdString();
        EXPECT_EQ(texts[1]->y(), texts[0]->geometry().bottom() + 1 + 2) << language;
        const int above = texts[0]->y();
        const int below = row->height() - texts[1]->geometry().bottom() - 1;
        EXPECT_LE(std::abs(above - below), 1) << language << ": " << above << " above, " << below << " below";
    }
}
