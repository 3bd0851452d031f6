// The settings window's texts: its combo boxes in the type of the kit's other small controls, their
// text as far in as a kit button's; and descriptions set as paragraphs, one that takes several
// lines never ending on a lone word ("next." under the agents' connect row, "or white." under the
// battery colours), in either language, at every width of the window.
#include "Core/L10n.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "Settings/AgentSettingsPage.h"
#include "Settings/ComponentSettingsPage.h"
#include "UI/ApplicationStyle.h"
#include "UI/BalancedWrap.h"
#include "UI/KitControlStyle.h"
#include "Core/Color.h"
#include "support/WidgetChecks.h"
#include "support/WrappedLines.h"
#include "SettingsWindowHarness.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

// The width of the ink of each line of text in a picture of a label, top to bottom, in logical
// pixels: rows with ink, and the rows between them with none, make the lines.
QList<int> inkLines(const QImage& image)
{
    const QColor paper = image.pixelColor(0, 0);
    const qreal ratio = image.devicePixelRatio();
    QList<int> widths;
    bool inLine = false;
    int left = 0, right = -1;
    for (int y = 0; y <= image.height(); ++y) {
        int rowLeft = image.width(), rowRight = -1;
        for (int x = 0; y < image.height() && x < image.width(); ++x) {
            if (colorDistance(image.pixelColor(x, y), paper) > 60) {
                rowLeft = std::min(rowLeft, x);
                rowRight = std::max(rowRight, x);
            }
        }
        if (rowRight >= 0) {
            left = inLine ? std::min(left, rowLeft) : rowLeft;
            right = inLine ? std::max(right, rowRight) : rowRight;
            inLine = true;
        } else if (inLine) {
            widths.append(int((right - left + 1) / ratio));
            inLine = false;
        }
    }
    return widths;
}

// The first column from the leading edge of `combo` that carries its text's ink, in logical
// pixels, searched across its middle third of height and up to its chevron's box.
int textInset(QComboBox* combo)
{
    const QImage image = combo->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const QColor fill = image.pixelColor(int(combo->width() / 2 * ratio), int(2 * ratio));
    const int top = int(combo->height() / 3 * ratio), bottom = int(combo->height() * 2 / 3 * ratio);
    for (int x = 0; x < int((combo->width() - 30) * ratio); ++x)
        for (int y = top; y < bottom; ++y)
            if (Color::contrastRatio(image.pixelColor(x, y), fill) >= 2.0)
                return int(x / ratio);
    return -1;
}

} // namespace

// The language menu, a card's size and the menu bar's look took the application's own type (cap
// height 10 against the segmented labels' 8), their text 5 pixels from the edge ("Compact").
TEST(SettingsCombos, TakeTheKitsControlTypeAndPadding)
{
    ApplicationStyle::install();
    for (const char* language : {"en", "zh-Hans"}) {
        SettingsWindowHarness window;
        UserDefaults::standard().setString(SettingsKeys::appLanguage, QString::fromLatin1(language));
        const QFont kit = KitControlStyle::controlFont();
        UserDefaults::standard().setString(SettingsKeys::menuBarStyle, QStringLiteral("systemTrio"));
        SettingsView& view = window.open(640);
        // `find` is asked again while the page settles: a page may rebuild its rows once shown, and
        // a row it adds is shown, and styled, on a later turn of the loop.
        const auto check = [&](const char* name, const std::function<QComboBox*()>& find) {
            SCOPED_TRACE(std::string(language) + ", " + name);
            ASSERT_TRUE(waitFor([&find] { return find() && find()->isVisible(); }));
            QComboBox* combo = find();
            EXPECT_EQ(combo->font().pixelSize(), kit.pixelSize());
            EXPECT_EQ(combo->font().weight(), kit.weight());
            EXPECT_EQ(combo->font().families(), kit.families());
            // Its list reads in the same type.
            EXPECT_EQ(combo->view()->font().pixelSize(), kit.pixelSize());
            const int inset = textInset(combo);
            EXPECT_GE(inset, 10) << combo->currentText().toStdString();
            EXPECT_LE(inset, 14) << combo->currentText().toStdString();
        };
        auto* general = window.page();
        ASSERT_NE(general, nullptr);
        check("language", [general] { return general->languagePicker(); });
        check("menu bar look", [general] {
            auto* icon = general->findChild<CompactIconSettings*>();
            return icon ? icon->stylePicker() : nullptr;
        });
        UserDefaults::standard().setString(SettingsKeys::settingsPage, SettingsPages::rawValue(SettingsPage::components));
        check("card size", [&view] {
            auto* cards = qobject_cast<ComponentSettingsPage*>(view.currentPage());
            return cards ? cards->sizeMenu(0) : nullptr;
        });
    }
}

TEST(SettingsDescriptions, NoDescriptionEndsOnALoneWord)
{
    const struct {
        SettingsPage page;
        const char* menuBarStyle;
        const char* mustShow; // a description the case is there for
    } cases[] = {
        // The battery colours show with the system trio's look.
        {SettingsPage::general, "systemTrio", "电量高于 20% 为绿色，11%–20% 为黄色，10% 及以下为红色；其他部分跟随系统黑白色。"},
        {SettingsPage::agents, "metrics", "将依次打开 %d 个已启用来源的目录；确认一个后自动继续。"},
        {SettingsPage::components, "metrics", nullptr},
    };
    for (const char* language : {"en", "zh-Hans"}) {
        for (const auto& c : cases) {
            SettingsWindowHarness window;
            UserDefaults::standard().setString(SettingsKeys::appLanguage, QString::fromLatin1(language));
            UserDefaults::standard().setString(SettingsKeys::menuBarStyle, QString::fromLatin1(c.menuBarStyle));
            UserDefaults::standard().setString(SettingsKeys::settingsPage, SettingsPages::rawValue(c.page));
            AgentLogAccessManager access(nullptr, window.harness.home.home());
            ASSERT_NO_FATAL_FAILURE(window.findAgentsTwoToConnect(access));
            SettingsView& view = window.open(800);
            QString mustShow;
            if (c.mustShow) {
                const QString key = QString::fromUtf8(c.mustShow);
                mustShow = key.contains(QStringLiteral("%d")) ? L10n::format(key, 2) : L10n::string(key);
            }
            for (int width : {820, 900, 1000, 1200, 1400}) {
                SCOPED_TRACE(std::string(language) + " " + SettingsPages::rawValue(c.page).toStdString() + " at "
                             + std::to_string(width));
                view.resize(width, 800);
                settle();
                bool shown = mustShow.isEmpty();
                for (QLabel* label : view.currentPage()->findChildren<QLabel*>()) {
                    if (!label->isVisible() || !label->wordWrap() || label->text().isEmpty())
                        continue;
                    shown = shown || label->text() == mustShow;
                    const QList<int> lines = inkLines(label->grab().toImage());
                    if (lines.size() < 2)
                        continue;
                    const std::string text = label->text().toStdString();
                    const int widest = *std::max_element(lines.cbegin(), lines.cend());
                    EXPECT_GE(lines.last(), widest / 3) << text << "\n  line widths " << ::testing::PrintToString(lines);
                    // In English, the last line holds more than one word.
                    if (std::string(language) == "en") {
                        const QStringList drawn = wrappedLines(label->text(), label->font(), BalancedWrap::wrapWidth(label));
                        EXPECT_GT(drawn.last().split(QLatin1Char(' '), Qt::SkipEmptyParts).size(), 1) << text;
                    }
                }
                QStringList texts;
                for (QLabel* label : view.currentPage()->findChildren<QLabel*>())
                    if (label->isVisible())
                        texts << label->text();
                EXPECT_TRUE(shown) << "not shown: " << mustShow.toStdString() << "\n  shown: " << texts.join(QStringLiteral(" | ")).toStdString();
            }
        }
    }
}
