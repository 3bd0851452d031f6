#include "UI/ApplicationStyle.h"
#include "UI/Appearance.h"
#include "UI/OnePalette.h"
#include "UI/UiFonts.h"

#include "Core/Color.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/TempHome.h"
#include "support/WidgetChecks.h"

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <gtest/gtest.h>

namespace {

const char* roleName(QPalette::ColorRole role)
{
    switch (role) {
    case QPalette::WindowText: return "WindowText";
    case QPalette::Text: return "Text";
    case QPalette::ButtonText: return "ButtonText";
    case QPalette::ToolTipText: return "ToolTipText";
    case QPalette::HighlightedText: return "HighlightedText";
    case QPalette::Link: return "Link";
    case QPalette::LinkVisited: return "LinkVisited";
    case QPalette::PlaceholderText: return "PlaceholderText";
    case QPalette::Window: return "Window";
    case QPalette::Base: return "Base";
    case QPalette::AlternateBase: return "AlternateBase";
    case QPalette::Button: return "Button";
    case QPalette::ToolTipBase: return "ToolTipBase";
    case QPalette::Highlight: return "Highlight";
    default: return "other";
    }
}

// The style that draws underneath any proxies the program lays over it.
const QStyle* drawingStyle()
{
    const QStyle* style = QApplication::style();
    while (const auto* proxy = qobject_cast<const QProxyStyle*>(style))
        style = proxy->baseStyle();
    return style;
}

// A scroll bar whose style option the test can read.
class OpenScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;
    QStyleOptionSlider option() const
    {
        QStyleOptionSlider o;
        initStyleOption(&o);
        return o;
    }
};

} // namespace

// Links and secondary text sit on any surface a control may have: the window, fields, the
// sidebar's alternate rows, buttons and tooltips. Each must keep 4.5:1 there, as must the
// ordinary texts on their own backgrounds.
TEST(ApplicationPalette, TextsKeepAReadableContrastInBothAppearances)
{
    using R = QPalette::ColorRole;
    const QList<R> surfaces{R::Window, R::Base, R::AlternateBase, R::Button, R::ToolTipBase};
    const struct {
        R text;
        QList<R> backgrounds;
    } cases[] = {
        {R::Link, surfaces},
        {R::LinkVisited, surfaces},
        {R::PlaceholderText, surfaces},
        {R::WindowText, {R::Window, R::AlternateBase}},
        {R::Text, {R::Base, R::AlternateBase}},
        {R::ButtonText, {R::Button}},
        {R::ToolTipText, {R::ToolTipBase}},
        {R::HighlightedText, {R::Highlight}},
    };
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        const QPalette palette = OnePalette::applicationPalette(appearance);
        for (const auto& c : cases) {
            for (R background : c.backgrounds) {
                for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
                    const double ratio = Color::contrastRatio(palette.color(group, c.text), palette.color(group, background));
                    EXPECT_GE(ratio, 4.5) << (appearance == Appearance::Dark ? "dark " : "light ") << roleName(c.text)
                                          << " on " << roleName(background) << ": " << ratio;
                }
            }
        }
    }
}

TEST(ApplicationPalette, SurfacesAreThoseOfTheNamedColours)
{
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        const QPalette palette = OnePalette::applicationPalette(appearance);
        EXPECT_EQ(palette.color(QPalette::Window), OnePalette::canvas().resolve(appearance));
        EXPECT_EQ(palette.color(QPalette::Base), OnePalette::card().resolve(appearance));
        EXPECT_EQ(palette.color(QPalette::Button), OnePalette::card().resolve(appearance));
        EXPECT_EQ(palette.color(QPalette::WindowText), OnePalette::text().resolve(appearance));
        // Disabled text still reads as text, only fainter than the enabled one.
        const QColor disabled = palette.color(QPalette::Disabled, QPalette::ButtonText);
        const QColor window = palette.color(QPalette::Window);
        EXPECT_LT(Color::contrastRatio(disabled, window), Color::contrastRatio(palette.color(QPalette::ButtonText), window));
        EXPECT_GE(Color::contrastRatio(disabled, window), 2.0);
    }
}

// Standard controls that the program never colours itself take the appearance from the installed
// palette and follow a change of the theme setting at once.
TEST(ApplicationStyle, StandardControlsFollowTheThemeSetting)
{
    TempHome home;
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
    ApplicationStyle::install();
    // Fusion draws them, under the kit's own touches.
    EXPECT_EQ(drawingStyle()->name().toLower(), QStringLiteral("fusion"));

    QPushButton button(QStringLiteral("Check for Updates…"));
    button.resize(200, 40);
    QComboBox combo;
    combo.addItem(QStringLiteral("简体中文"));
    combo.resize(200, 30);
    QScrollBar bar(Qt::Vertical);
    bar.setRange(0, 10);
    bar.resize(14, 200);

    const auto fillOf = [](QWidget& widget) {
        const QImage image = widget.grab().toImage();
        // Just inside the frame, halfway down: the control's own fill.
        return image.pixelColor(int(3 * image.devicePixelRatio()), image.height() / 2);
    };
    for (const char* theme : {"dark", "light", "dark"}) {
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        // The new palette reaches existing widgets through posted events.
        QCoreApplication::processEvents();
        const Appearance appearance = AppearanceManager::shared().current();
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), OnePalette::canvas().resolve(appearance)) << theme;
        // Fusion shades the button's fill a little; it stays near the card colour of this
        // appearance. The combo box is the kit's faint track over what it stands on, the window.
        const QColor surface = OnePalette::card().resolve(appearance);
        EXPECT_LE(colorDistance(fillOf(button), surface), 60) << theme << " button " << fillOf(button).name().toStdString();
        const QColor window = OnePalette::canvas().resolve(appearance);
        EXPECT_LE(colorDistance(fillOf(combo), window), 60) << theme << " combo " << fillOf(combo).name().toStdString();
        // The scroll bar's groove is dark in the dark appearance and light in the light one.
        const QImage groove = bar.grab().toImage();
        const QColor grooveColor = groove.pixelColor(groove.width() / 2, groove.height() - int(30 * groove.devicePixelRatio()));
        EXPECT_EQ(grooveColor.lightness() < 128, appearance == Appearance::Dark) << theme << " " << grooveColor.name().toStdString();
    }
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
}

// Standard controls that set no font of their own (buttons, menus, fields, the folder dialog,
// message boxes) use the kit's face for the chosen language, and follow a change of language.
TEST(ApplicationStyle, StandardControlsUseTheKitsFaceForTheChosenLanguage)
{
    TempHome home;
    ApplicationStyle::install();
    for (const char* language : {"zh-Hans", "en", "zh-Hans"}) {
        UserDefaults::standard().setString(SettingsKeys::appLanguage, QString::fromLatin1(language));
        QPushButton button(QStringLiteral("Check for Updates…"));
        EXPECT_EQ(QFontInfo(button.font()).family(), QFontInfo(UiFonts::sans(13)).family()) << language;
        EXPECT_EQ(button.font().pixelSize(), 13) << language;
    }
}

// Title bars, task switchers and the About box show the program's own icon.
TEST(ApplicationStyle, WindowsCarryTheProgramsIcon)
{
    ApplicationStyle::install();
    QWidget window;
    const QIcon icon = window.windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QImage image = icon.pixmap(QSize(64, 64), 1.0).toImage();
    ASSERT_EQ(image.width(), 64);
    // The icon's dark tile, above its dial.
    EXPECT_LE(colorDistance(image.pixelColor(32, 10), QColor(0x18, 0x22, 0x2D)), 8) << image.pixelColor(32, 10).name().toStdString();
}

// A message box is never narrower than its texts need to read in a few lines: the About box
// showed 163 px with its title elided, and a Chinese alert wrapped every ten characters.
TEST(ApplicationStyle, MessageBoxesKeepASensibleWidth)
{
    TempHome home;
    ApplicationStyle::install();
    struct Case {
        const char* title;
        const char* text;
        const char* informative;
    };
    const Case cases[] = {
        {"Morrowdial", "Morrowdial 1.0.0", "系统资源与本地 Agent Token 监控"},
        {"", "无法检查更新", "请检查网络连接，稍后重试，也可前往官网下载最新版。"},
    };
    for (const Case& c : cases) {
        QMessageBox box;
        box.setIcon(QMessageBox::Information);
        box.setWindowTitle(QString::fromUtf8(c.title));
        box.setText(QString::fromUtf8(c.text));
        box.setInformativeText(QString::fromUtf8(c.informative));
        box.show();
        QCoreApplication::processEvents();
        EXPECT_GE(box.width(), 360) << c.text;
        auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_NE(informative, nullptr);
        // Room for twenty characters a line at least.
        EXPECT_GE(informative->width(), 20 * informative->fontMetrics().horizontalAdvance(QChar(0x4E2D))) << c.text;
        box.close();
    }
}

// Scroll bars are drawn as the kit draws its controls: no arrow buttons and no grey groove, a thin
// rounded thumb in the palette's secondary colour that stands out 3:1 from the surface behind it,
// and as thin and round at scale 2 as at scale 1 (the stock bars came out fat and grey there).
TEST(ApplicationStyle, ScrollBarsAreAThinRoundedThumb)
{
    TempHome home;
    ApplicationStyle::install();
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        QCoreApplication::processEvents();
        const Appearance appearance = AppearanceManager::shared().current();
        const QColor canvas = OnePalette::canvas().resolve(appearance);
        const QColor muted = OnePalette::muted().resolve(appearance);

        QWidget page;
        page.setAutoFillBackground(true);
        auto* bar = new OpenScrollBar(Qt::Vertical, &page);
        bar->setRange(0, 100);
        bar->setPageStep(100);
        EXPECT_LE(bar->sizeHint().width(), 10);
        page.resize(bar->sizeHint().width(), 200);
        bar->setGeometry(page.rect());
        const int width = bar->width();

        QStyleOptionSlider option = bar->option();
        QStyle* style = bar->style();
        for (QStyle::SubControl arrow : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine})
            EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &option, arrow, bar).isEmpty()) << "an arrow button";
        // Half the content shows: the thumb is half the bar, from its very top.
        EXPECT_EQ(style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar), QRect(0, 0, width, 100));

        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(ratio);
            QImage image((QSizeF(page.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::magenta);
            page.render(&image);
            const auto at = [&](qreal x, qreal y) { return image.pixelColor(int(x * ratio), int(y * ratio)); };
            const QColor thumb = at(width / 2.0, 50);
            EXPECT_GE(Color::contrastRatio(thumb, canvas), 3.0) << thumb.name().toStdString();
            EXPECT_LE(colorDistance(thumb, muted), 90) << "the secondary colour " << thumb.name().toStdString();
            // Thin: the bar's long edges are the surface behind it; so are the groove under the
            // thumb and the ends, where the stock bar drew its arrow buttons.
            for (const QPointF bare : {QPointF(0.25, 50), QPointF(width - 0.25, 50), QPointF(width / 2.0, 150),
                                       QPointF(width / 2.0, 0.25), QPointF(width / 2.0, 199.75)})
                EXPECT_LE(colorDistance(at(bare.x(), bare.y()), canvas), 6)
                    << bare.x() << "," << bare.y() << " " << at(bare.x(), bare.y()).name().toStdString();
            // Round: the corner of the thumb's box lies outside its rounded end.
            const QRectF box((width - 6) / 2.0, 2, 6, 96);
            const QColor corner = at(box.left() + 0.25, box.top() + 0.25);
            EXPECT_LT(colorDistance(corner, canvas), colorDistance(corner, thumb)) << corner.name().toStdString();
        }

        // Under the pointer the thumb takes the secondary colour itself.
        option.state |= QStyle::State_MouseOver;
        option.activeSubControls = QStyle::SC_ScrollBarSlider;
        QImage hovered(page.size(), QImage::Format_ARGB32_Premultiplied);
        hovered.fill(canvas);
        {
            QPainter painter(&hovered);
            style->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, bar);
        }
        EXPECT_LE(colorDistance(hovered.pixelColor(width / 2, 50), muted), 6) << hovered.pixelColor(width / 2, 50).name().toStdString();
    }
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
}
