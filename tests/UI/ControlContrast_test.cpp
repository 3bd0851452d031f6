// Disabled buttons that look it, in both appearances: a button that cannot be used has its text
// and its fill faded.
#include "UI/ActionButton.h"
#include "UI/ApplicationStyle.h"
#include "UI/Appearance.h"
#include "UI/ButtonStyles.h"
#include "UI/OnePalette.h"

#include "Core/Color.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/ButtonReading.h"
#include "support/TempHome.h"
#include "support/WidgetChecks.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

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

} // namespace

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
