#include "UI/RowButton.h"
#include "UI/SegmentedControl.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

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
