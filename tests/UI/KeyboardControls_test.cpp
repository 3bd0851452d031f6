#include "UI/ActionButton.h"
#include "UI/ApplicationStyle.h"
#include "UI/ButtonStyles.h"
#include "UI/OnePalette.h"
#include "UI/RowButton.h"
#include "UI/SegmentedControl.h"
#include "UI/ToggleSwitch.h"
#include "support/KeyPresses.h"
#include "support/TempHome.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// A window with a text field first, so that Tab has somewhere to come from.
struct Host {
    QWidget window;
    QLineEdit* field = new QLineEdit(&window);

    Host() { new QVBoxLayout(&window); window.layout()->addWidget(field); }

    void show()
    {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus(Qt::OtherFocusReason);
    }

    QWidget* tab()
    {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget();
    }
};

} // namespace

TEST(SegmentedControl, TabReachesItArrowsMoveTheMarkAndSpaceOrEnterChoose)
{
    Host host;
    auto* control = new SegmentedControl({QStringLiteral("明亮"), QStringLiteral("跟随系统"), QStringLiteral("深色")});
    control->setAccessibleName(QStringLiteral("主题"));
    host.window.layout()->addWidget(control);
    QSignalSpy chosen(control, &SegmentedControl::activated);
    host.show();

    ASSERT_EQ(host.tab(), control);
    EXPECT_TRUE(control->showsFocusRing());
    EXPECT_EQ(control->focusIndex(), 0) << "the mark starts on the chosen segment";

    struct Step {
        Qt::Key key;
        int focus;
        int current;
    };
    const Step steps[] = {
        {Qt::Key_Right, 1, 0}, // arrows only move the mark
        {Qt::Key_Space, 1, 1},
        {Qt::Key_Right, 2, 1},
        {Qt::Key_Right, 2, 1}, // no wrapping past the last segment
        {Qt::Key_Return, 2, 2},
        {Qt::Key_Home, 0, 2},
        {Qt::Key_Enter, 0, 0},
        {Qt::Key_Left, 0, 0},
    };
    for (const Step& step : steps) {
        QTest::keyClick(control, step.key);
        EXPECT_EQ(control->focusIndex(), step.focus) << step.key;
        EXPECT_EQ(control->currentIndex(), step.current) << step.key;
    }
    ASSERT_EQ(chosen.size(), 3);
    EXPECT_EQ(chosen.at(0).first().toInt(), 1);
    EXPECT_EQ(chosen.at(1).first().toInt(), 2);
    EXPECT_EQ(chosen.at(2).first().toInt(), 0);

    // Choosing the segment already chosen reports nothing.
    QTest::keyClick(control, Qt::Key_Space);
    EXPECT_EQ(chosen.size(), 3);
}

TEST(SegmentedControl, AClickChoosesWithoutTakingTheFocus)
{
    Host host;
    auto* control = new SegmentedControl({QStringLiteral("1 秒"), QStringLiteral("2 秒"), QStringLiteral("5 秒")});
    host.window.layout()->addWidget(control);
    QSignalSpy chosen(control, &SegmentedControl::activated);
    host.show();
    QTest::mouseClick(control, Qt::LeftButton, {}, control->segmentRect(2).center());
    EXPECT_EQ(control->currentIndex(), 2);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_FALSE(control->hasFocus());
    EXPECT_FALSE(control->showsFocusRing());
}

TEST(SegmentedControl, ScreenReadersSeeATabListWithTheChosenTabSelected)
{
    auto control = std::make_unique<SegmentedControl>(
        QStringList{QStringLiteral("桌面仪表盘"), QStringLiteral("菜单栏弹层")});
    control->setAccessibleName(QStringLiteral("显示位置"));
    control->setCurrentIndex(1);
    control->show();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(control.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("显示位置"));
    EXPECT_EQ(list->text(QAccessible::Value), QStringLiteral("菜单栏弹层"));
    ASSERT_EQ(list->childCount(), 2);
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface* tab = list->child(i);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->role(), QAccessible::PageTab);
        EXPECT_EQ(tab->text(QAccessible::Name), control->options().at(i));
        EXPECT_EQ(tab->state().checked, i == 1) << i;
        EXPECT_EQ(tab->parent(), list);
        EXPECT_EQ(list->indexOfChild(tab), i);
    }
}

namespace {

class CountingRow : public RowButton {
public:
    CountingRow(const QString& name, QWidget* parent) : RowButton(parent)
    {
        setText(name);
        setAccessibleName(name);
        setFixedHeight(30);
        connect(this, &QAbstractButton::clicked, this, [this] { ++clicks; });
    }
    int clicks = 0;
};

} // namespace

TEST(RowButton, TabReachesARowUpAndDownWalkTheListSpaceAndEnterPressIt)
{
    Host host;
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    QList<CountingRow*> rows;
    for (const char* name : {"Editor", "Browser", "Mail"}) {
        rows.append(new CountingRow(QString::fromUtf8(name), list));
        column->addWidget(rows.last());
    }
    rows[1]->hide(); // a hidden row is passed over
    host.window.layout()->addWidget(list);
    host.show();

    ASSERT_EQ(host.tab(), rows[0]);
    EXPECT_TRUE(rows[0]->showsFocusRing());
    QTest::keyClick(rows[0], Qt::Key_Up);
    EXPECT_TRUE(rows[0]->hasFocus()) << "nothing above the first row";
    QTest::keyClick(rows[0], Qt::Key_Down);
    ASSERT_TRUE(rows[2]->hasFocus());
    EXPECT_TRUE(rows[2]->showsFocusRing());
    QTest::keyClick(rows[2], Qt::Key_Down);
    EXPECT_TRUE(rows[2]->hasFocus()) << "nothing below the last row";

    QTest::keyClick(rows[2], Qt::Key_Return);
    QTest::keyClick(rows[2], Qt::Key_Enter);
    QTest::keyClick(rows[2], Qt::Key_Space);
    EXPECT_EQ(rows[2]->clicks, 3);
    QTest::keyClick(rows[2], Qt::Key_Up);
    EXPECT_TRUE(rows[0]->hasFocus());
    EXPECT_EQ(rows[0]->clicks, 0);

    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(rows[0]);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::Button);
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("Editor"));
    EXPECT_TRUE(row->state().focusable);
}

TEST(RowButton, AClickPressesWithoutFocusAndACheckedRowStaysAsItsOwnerSetsIt)
{
    Host host;
    auto* row = new CountingRow(QStringLiteral("Overview"), nullptr);
    row->setCheckable(true);
    row->setChecked(true);
    host.window.layout()->addWidget(row);
    host.show();
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(row->clicks, 1);
    EXPECT_FALSE(row->hasFocus());
    EXPECT_TRUE(row->isChecked()) << "a press does not flip the mark";
    row->setChecked(false);
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_FALSE(row->isChecked());
}

// Every kind of button the kit makes takes Space, Return and keypad Enter alike, as a desktop's
// buttons do, once for each press however long the key is held: the kit's own push buttons and
// the standard ones it styles took Space alone outside a dialog ("Connect 2 in Turn" and the
// agents page's disclosure among them).
TEST(KitButtons, SpaceReturnAndEnterEachClickAFocusedButtonOnce)
{
    TempHome home;
    ApplicationStyle::install();
    const struct {
        const char* kind;
        std::function<QAbstractButton*()> make;
    } kinds[] = {
        {"filled action button", [] { return new ActionButton(QStringLiteral("依次连接 2 个"), QString(), OnePalette::coral(), true); }},
        {"tinted action button", [] { return new ActionButton(QStringLiteral("重新扫描"), QStringLiteral("arrow.clockwise"), OnePalette::mint(), false); }},
        {"row", [] { return new CountingRow(QStringLiteral("Editor"), nullptr); }},
        {"switch", [] { return new ToggleSwitch; }},
        {"bordered button", [] {
             auto* button = new QPushButton(QStringLiteral("今天"));
             ButtonStyles::bordered(button);
             return button;
         }},
        {"prominent button", [] {
             auto* button = new QPushButton(QStringLiteral("完成"));
             ButtonStyles::prominent(button, OnePalette::blue());
             return button;
         }},
        {"link button", [] {
             auto* button = new QPushButton(QStringLiteral("查看全部"));
             ButtonStyles::link(button);
             return button;
         }},
        {"segment", [] {
             auto* picker = new QWidget;
             picker->setObjectName(QStringLiteral("segments"));
             auto* row = new QHBoxLayout(picker);
             auto* segment = new QPushButton(QStringLiteral("日"), picker);
             segment->setCheckable(true);
             row->addWidget(segment);
             ButtonStyles::segments(picker);
             // The picker goes with its segment into the window.
             segment->setProperty("holder", QVariant::fromValue<QObject*>(picker));
             return segment;
         }},
        {"tool button", [] {
             auto* button = new QToolButton;
             button->setText(QStringLiteral("十二月"));
             button->setAutoRaise(true);
             button->setFocusPolicy(Qt::StrongFocus);
             return button;
         }},
        {"check box", [] { return new QCheckBox(QStringLiteral("彩色图标")); }},
    };
    for (const auto& kind : kinds) {
        Host host;
        QAbstractButton* button = kind.make();
        auto* holder = qobject_cast<QWidget*>(button->property("holder").value<QObject*>());
        host.window.layout()->addWidget(holder ? holder : button);
        host.show();
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus()) << kind.kind;
        const bool checkedBefore = button->isChecked();
        for (const PressKey& press : kPressKeys) {
            SCOPED_TRACE(std::string(kind.kind) + ", " + press.name);
            EXPECT_EQ(clicksForPress(button, press.key), 1);
        }
        // Three presses of a check box or a switch turn it over three times.
        if (button->isCheckable() && !qobject_cast<RowButton*>(button)) {
            EXPECT_NE(button->isChecked(), checkedBefore) << kind.kind;
        }
    }
}

// In a dialog, Return presses the button that holds the focus and nothing else: the dialog does not
// also press its default button. On the default button itself it presses that once.
TEST(KitButtons, ReturnInADialogPressesTheFocusedButtonAlone)
{
    TempHome home;
    ApplicationStyle::install();
    for (const char* focused : {"other", "default"}) {
        SCOPED_TRACE(focused);
        QDialog dialog;
        auto* column = new QVBoxLayout(&dialog);
        auto* other = new ActionButton(QStringLiteral("重新扫描"), QString(), OnePalette::mint(), false);
        auto* toggle = new ToggleSwitch;
        auto* ok = new QPushButton(QStringLiteral("完成"));
        ok->setDefault(true);
        for (QWidget* widget : std::initializer_list<QWidget*>{other, toggle, ok})
            column->addWidget(widget);
        QSignalSpy otherClicks(other, &QAbstractButton::clicked);
        QSignalSpy okClicks(ok, &QAbstractButton::clicked);
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        const bool onDefault = std::string(focused) == "default";
        QWidget* target = onDefault ? static_cast<QWidget*>(ok) : other;
        target->setFocus(Qt::TabFocusReason);
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
            holdKey(target, key);
        EXPECT_EQ(otherClicks.size(), onDefault ? 0 : 2);
        EXPECT_EQ(okClicks.size(), onDefault ? 2 : 0);
        EXPECT_EQ(accepted.size(), 0) << "nothing here accepts the dialog";
        if (!onDefault) {
            // A switch in a dialog turns over; the default button stays unpressed.
            toggle->setFocus(Qt::TabFocusReason);
            holdKey(toggle, Qt::Key_Return);
            EXPECT_TRUE(toggle->isChecked());
            EXPECT_EQ(okClicks.size(), 0);
        }
    }
}
