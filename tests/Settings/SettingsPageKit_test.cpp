#include "UI/ActionButton.h"
#include "UI/OnePalette.h"
#include "Settings/SettingsGroup.h"
#include "Settings/SettingsLabel.h"
#include "Settings/SettingsPageContainer.h"
#include "Settings/SettingsRow.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

TEST(ActionButton, BackgroundAndButtonOpacities)
{
    struct Case {
        bool prominent;
        bool pressed;
        qreal opacity;
    };
    for (const Case& c : {Case{true, false, 1.0}, Case{true, true, 0.78}, Case{false, false, 0.10}, Case{false, true, 0.17}})
        EXPECT_DOUBLE_EQ(ActionButton::backgroundOpacity(c.prominent, c.pressed), c.opacity)
            << c.prominent << c.pressed;
    EXPECT_DOUBLE_EQ(ActionButton::buttonOpacity(true), 1.0);
    EXPECT_DOUBLE_EQ(ActionButton::buttonOpacity(false), 0.45);
}

TEST(ActionButton, PaintsTheTintAtTheLookOpacity)
{
    TempHome home;
    const QColor tint(0xA5, 0x6B, 0xEB);
    ActionButton filled(QString(), QString(), tint, true);
    filled.resize(60, 28);
    ActionButton tinted(QString(), QString(), tint, false);
    tinted.resize(60, 28);
    ActionButton disabled(QString(), QString(), tint, true);
    disabled.resize(60, 28);
    disabled.setEnabled(false);

    auto centre = [](QWidget& w) {
        QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.pixelColor(w.width() / 2, w.height() / 2);
    };
    // A filled button carries its white label on the tint's deeper label fill.
    const QColor fill = OnePalette::labelFill(tint);
    EXPECT_EQ(centre(filled), fill);
    const QColor light = centre(tinted);
    EXPECT_NEAR(light.red(), 255 - (255 - tint.red()) * 0.10, 2);
    EXPECT_NEAR(light.green(), 255 - (255 - tint.green()) * 0.10, 2);
    const QColor dimmed = centre(disabled);
    EXPECT_NEAR(dimmed.green(), 255 - (255 - fill.green()) * 0.45, 2);
}

TEST(SettingsRow, KeepsItsMinimumHeightAndCutsTheDetailAfterTwoLines)
{
    TempHome home;
    const QString longDetail = QString(QStringLiteral("一段很长的说明文字，")).repeated(20);
    SettingsRow row(QStringLiteral("cpu"), Qt::blue, QStringLiteral("短"), longDetail, nullptr);
    row.resize(400, 10);
    row.show();
    EXPECT_GE(row.height(), SettingsRow::kMinimumHeight);
    EXPECT_LE(row.detailLabel()->height(), QFontMetrics(row.detailLabel()->font()).lineSpacing() * 2);

    auto* tall = new QWidget;
    tall->setFixedHeight(90);
    SettingsRow grown(QStringLiteral("cpu"), Qt::blue, QStringLiteral("标题"), QStringLiteral("说明"), tall);
    grown.show();
    EXPECT_GE(grown.height(), 90 + 22);
}

TEST(SettingsGroup, SubtitleIsOptionalAndWrapsWithoutCutting)
{
    TempHome home;
    SettingsGroup plain(QStringLiteral("显示"), std::nullopt);
    plain.resize(300, 100);
    plain.show();
    EXPECT_TRUE(plain.subtitle().isEmpty());

    const QString longText = QString(QStringLiteral("这些选项会同时影响仪表盘和菜单栏弹层。")).repeated(6);
    SettingsGroup wrapped(QStringLiteral("显示"), longText);
    EXPECT_EQ(wrapped.subtitle(), longText) << "a text without an entry is shown unchanged";
    QLabel* label = wrapped.subtitleLabel();
    EXPECT_GE(label->heightForWidth(268), QFontMetrics(label->font()).lineSpacing() * 3);
    EXPECT_EQ(label->maximumHeight(), QWIDGETSIZE_MAX) << "a card subtitle is never cut";
}

TEST(SettingsPageContainer, ColumnIsAtMost820WideAndCentred)
{
    TempHome home;
    for (int width : {1400, 600}) {
        SettingsPageContainer page(QStringLiteral("组件"), QStringLiteral("说明"), QStringLiteral("cpu"), Qt::blue);
        page.addContent(new SettingsGroup(QStringLiteral("卡片"), std::nullopt));
        page.resize(width, 500);
        page.show();
        QCoreApplication::processEvents();
        QWidget* column = page.column();
        const QPoint left = column->mapTo(&page, QPoint(0, 0));
        if (width > 820) {
            EXPECT_EQ(column->width(), 820);
            EXPECT_NEAR(left.x(), (width - 820) / 2, 10);
        } else {
            EXPECT_GE(column->width(), width - 20);
        }
    }
}

// The page description takes the width beside the badge: an English line that fits stays on one
// line (it wrapped at about 200 px with 500 px free), and a longer one wraps inside the page.
TEST(SettingsPageContainer, DescriptionUsesTheHeadersWidth)
{
    TempHome home;
    const QString shortText = QStringLiteral("Appearance, language, tray and refresh rate.");
    const QString longText = QString(QStringLiteral("Detects the agents on this computer and counts their usage. ")).repeated(4);
    for (const QString& text : {shortText, longText}) {
        SettingsPageContainer page(QStringLiteral("General"), text, QStringLiteral("gearshape.fill"), Qt::blue);
        page.resize(686, 500);
        page.show();
        QCoreApplication::processEvents();
        QLabel* description = page.descriptionLabel();
        const QFontMetrics metrics(description->font());
        const int lines = description->height() / metrics.lineSpacing();
        if (text == shortText) {
            EXPECT_EQ(lines, 1) << description->width();
        } else {
            EXPECT_GE(lines, 2);
            EXPECT_GE(description->width(), 686 - 26 - 38 - 13 - 26 - 2);
        }
        EXPECT_EQ(page.width(), 686);
    }
}
