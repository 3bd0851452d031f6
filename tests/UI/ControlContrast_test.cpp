// Controls that stand out from what they stand on, and disabled ones that look it, in both
// appearances: a check box's box and a switch's track reach 3:1 against the card or the canvas
// (an unchecked box was #17181C on a #272A31 card, 1.23:1; an off switch #D9D9D9 on white,
// 1.41:1), so do a slider's handle and groove (the dark handle was #232428 in a #101114 outline
// on the card, 1.06:1 and 1.31:1; the light one white with a #AAA9A7 edge on white, 2.35:1), and a
// button that cannot be used has its text and its fill faded.
#include "UI/ActionButton.h"
#include "UI/ApplicationStyle.h"
#include "UI/Appearance.h"
#include "UI/ButtonStyles.h"
#include "UI/KitControlStyle.h"
#include "UI/OnePalette.h"
#include "UI/ToggleSwitch.h"

#include "Core/Color.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/ButtonReading.h"
#include "support/TempHome.h"
#include "support/WidgetChecks.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A surface of one of the program's colours with one control on it.
struct Surface {
    explicit Surface(const ColorPair& color)
    {
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, color.resolve(AppearanceManager::shared().current()));
        window.setPalette(palette);
        new QHBoxLayout(&window);
        window.resize(320, 80);
    }
    void add(QWidget* control)
    {
        window.layout()->addWidget(control);
        window.show();
        settle();
    }
    QWidget window;
};

// Where the control's edge is: the check box's box, or the whole switch.
QRect edgeArea(QWidget* control)
{
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
        QStyleOptionButton option;
        option.initFrom(box);
        return box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    }
    return control->rect().adjusted(ToggleSwitch::ringMargin, ToggleSwitch::ringMargin, -ToggleSwitch::ringMargin,
                                    -ToggleSwitch::ringMargin);
}

// A slider whose style option the test can read.
class OpenSlider : public QSlider {
public:
    OpenSlider() : QSlider(Qt::Horizontal) {}
    QRect part(QStyle::SubControl sub) const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_Slider, &option, sub, this);
    }
};

} // namespace

TEST(ControlContrast, CheckBoxesAndSwitchesReachThreeToOneAgainstTheirSurface)
{
    TempHome home;
    ApplicationStyle::install();
    const struct {
        const char* name;
        std::function<QWidget*()> make;
    } controls[] = {
        {"an unchecked check box", [] { return new QCheckBox(QStringLiteral("电量颜色")); }},
        {"a checked check box", [] {
             auto* box = new QCheckBox(QStringLiteral("电量颜色"));
             box->setChecked(true);
             return box;
         }},
        {"a switch that is off", [] { return new ToggleSwitch; }},
        {"a switch that is on", [] {
             auto* toggle = new ToggleSwitch;
             toggle->setChecked(true);
             return toggle;
         }},
    };
    for (const char* theme : {"light", "dark"}) {
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        settle();
        for (const auto& [surfaceName, color] : {std::pair{"card", OnePalette::card()}, std::pair{"canvas", OnePalette::canvas()}}) {
            for (const auto& c : controls) {
                SCOPED_TRACE(std::string(theme) + ", " + c.name + " on the " + surfaceName);
                Surface surface(color);
                QWidget* control = c.make();
                surface.add(control);
                const QColor behind = color.resolve(AppearanceManager::shared().current());
                const QImage image = control->grab().toImage();
                // The left end of the box or track, halfway down: its outline, or its fill.
                const QRect area = edgeArea(control);
                const QRect edge(area.left(), area.center().y(), 3, 1);
                const QColor strongest = strongestPixel(image, edge, behind);
                EXPECT_GE(Color::contrastRatio(strongest, behind), 3.0)
                    << strongest.name().toStdString() << " on " << behind.name().toStdString();
            }
        }
    }
    // The outline colour itself, on every surface a control stands on.
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        for (const ColorPair& surface : {OnePalette::card(), OnePalette::canvas(), OnePalette::sidebar()}) {
            EXPECT_GE(Color::contrastRatio(KitControlStyle::outline().resolve(appearance), surface.resolve(appearance)), 3.0)
                << surface.resolve(appearance).name().toStdString();
        }
    }
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
}

// The handle and the groove on both sides of it, each at 3:1 against the card in both appearances
// (as the general page's icon size and ring width sliders stand on it).
TEST(ControlContrast, SliderHandleAndGrooveReachThreeToOneAgainstTheCard)
{
    TempHome home;
    ApplicationStyle::install();
    // Where each part shows alone: the handle above the groove, on its vertical middle line; the
    // groove a quarter of the way in from either end, across its whole height.
    const struct {
        const char* name;
        std::function<QRect(const OpenSlider&)> area;
    } parts[] = {
        {"the handle", [](const OpenSlider& s) {
             const QRect handle = s.part(QStyle::SC_SliderHandle);
             return QRect(handle.center().x() - 1, handle.top(), 3, std::max(1, handle.height() / 2 - 3));
         }},
        {"the groove before the handle", [](const OpenSlider& s) {
             const QRect groove = s.part(QStyle::SC_SliderGroove);
             return QRect(groove.left() + groove.width() / 8, groove.top(), 3, groove.height());
         }},
        {"the groove after the handle", [](const OpenSlider& s) {
             const QRect groove = s.part(QStyle::SC_SliderGroove);
             return QRect(groove.right() - groove.width() / 8, groove.top(), 3, groove.height());
         }},
    };
    for (const char* theme : {"light", "dark"}) {
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        settle();
        Surface surface(OnePalette::card());
        auto* slider = new OpenSlider;
        slider->setRange(0, 100);
        slider->setValue(50);
        slider->setFixedWidth(160);
        surface.add(slider);
        const QColor card = OnePalette::card().resolve(AppearanceManager::shared().current());
        const QImage image = slider->grab().toImage();
        for (const auto& p : parts) {
            SCOPED_TRACE(std::string(theme) + ", " + p.name);
            const QColor strongest = strongestPixel(image, p.area(*slider), card);
            EXPECT_GE(Color::contrastRatio(strongest, card), 3.0) << strongest.name().toStdString() << " on " << card.name().toStdString();
        }
    }
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
}

// Every kind of button the windows use, on a card: on offer its text reads at 4.5:1 on its fill;
// disabled, text and fill are faded (the text below 3:1 on the fill and at most half of what it
// was, the fill no further from the card than before) and the text can still be made out.
TEST(ControlContrast, DisabledButtonsLookDisabledInBothAppearances)
{
    TempHome home;
    ApplicationStyle::install();
    const struct {
        const char* name;
        std::function<QAbstractButton*()> make;
    } buttons[] = {
        {"the kit's filled button", [] { return new ActionButton(QStringLiteral("连接 Codex"), QString(), OnePalette::coral(), true); }},
        {"the kit's tinted button", [] {
             return new ActionButton(QStringLiteral("重新扫描"), QStringLiteral("arrow.clockwise"), OnePalette::mint(), false);
         }},
        {"a bordered button", [] {
             auto* button = new QPushButton(QStringLiteral("开启记录"));
             ButtonStyles::bordered(button);
             return button;
         }},
        {"a prominent button", [] {
             auto* button = new QPushButton(QStringLiteral("开启屏幕时间"));
             ButtonStyles::prominent(button, OnePalette::blue());
             return button;
         }},
        {"a standard button", [] { return new QPushButton(QStringLiteral("检查更新…")); }},
    };
    for (const char* theme : {"light", "dark"}) {
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        settle();
        for (const auto& b : buttons) {
            SCOPED_TRACE(std::string(theme) + ", " + b.name);
            Surface surface(OnePalette::card());
            QAbstractButton* button = b.make();
            surface.add(button);
            const ButtonReading offered = readButton(&surface.window, button);
            EXPECT_GE(offered.textOnFill, 4.5) << describe(offered);
            button->setEnabled(false);
            settle();
            const ButtonReading disabled = readButton(&surface.window, button);
            EXPECT_LT(disabled.textOnFill, 3.0) << describe(disabled);
            EXPECT_LE(disabled.textOnFill, offered.textOnFill / 2) << describe(disabled) << " against " << describe(offered);
            EXPECT_GE(disabled.textOnFill, 1.5) << describe(disabled);
            EXPECT_LE(disabled.fillOnSurface, offered.fillOnSurface + 0.01) << describe(disabled) << " against " << describe(offered);
        }
    }
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
}
