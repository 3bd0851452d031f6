#include "WidgetTestSupport.h"

#include "TimelineHost.h"
#include "WidgetBundle.h"
#include "WidgetDesktop.h"
#include "WidgetGallery.h"

#include "support/TempHome.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace widget;
using namespace widgettest;

TEST(WidgetGallery, OffersEveryKindInBundleOrderWithItsFamilies)
{
    TempHome home;
    writeSuite(std::nullopt, QStringLiteral("en"));
    ManualWidgetClock clock(utc(2025, 12, 14, 14, 0));
    TimelineHost host(clock);
    host.start();
    WidgetDesktop desktop(host, home.path() + QStringLiteral("/placements.json"), QList<QRect>{QRect(0, 0, 1280, 800)});
    desktop.start();
    desktop.showGallery();
    WidgetGallery* gallery = desktop.gallery();
    ASSERT_NE(gallery, nullptr);

    QStringList offered;
    for (const QToolButton* button : gallery->findChildren<QToolButton*>())
        offered << button->objectName();
    EXPECT_EQ(offered, (QStringList{"Morrowdial.SystemVitals/systemSmall", "Morrowdial.SystemVitals/systemMedium",
                           "Morrowdial.SystemVitals/systemLarge", "Morrowdial.AgentTokens/systemSmall",
                           "Morrowdial.AgentTokens/systemMedium"}));
    QStringList texts;
    for (const QLabel* label : gallery->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_EQ(texts, (QStringList{"System Vitals", "CPU, memory, disk and battery at a glance.", "Agent Tokens",
                         "Token usage of 8 local agents."}));

    gallery->findChild<QToolButton*>(QStringLiteral("Morrowdial.SystemVitals/systemLarge"))->click();
    ASSERT_EQ(desktop.placements().size(), 3);
    EXPECT_EQ(desktop.placements().last().kind, SystemVitalsWidget::kind);
    EXPECT_EQ(desktop.placements().last().family, WidgetFamily::systemLarge);
}

// An account that has never run Morrowdial has no group suite: the gallery says that Morrowdial
// must run first, above the widgets it still offers. Once the suite is there, the note goes.
TEST(WidgetGallery, WithoutTheGroupSuiteSaysThatMorrowdialMustRunFirst)
{
    TempHome home;
    ManualWidgetClock clock(utc(2025, 12, 14, 14, 0));
    TimelineHost host(clock);
    host.start();
    WidgetGallery gallery(host);
    const QLabel* title = gallery.findChild<QLabel*>(QStringLiteral("emptyStateTitle"));
    const QLabel* detail = gallery.findChild<QLabel*>(QStringLiteral("emptyStateDetail"));
    ASSERT_NE(title, nullptr);
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("打开 Morrowdial"));
    EXPECT_EQ(detail->text(), QStringLiteral("小组件显示 Morrowdial 的数据，请先运行一次 Morrowdial。"));
    EXPECT_EQ(gallery.findChildren<QToolButton*>().size(), 5) << "the widgets are still offered";

    writeSuite(std::nullopt, QStringLiteral("en"));
    gallery.rebuild();
    EXPECT_EQ(gallery.findChild<QLabel*>(QStringLiteral("emptyStateTitle")), nullptr);
    EXPECT_EQ(gallery.findChild<QLabel*>(QStringLiteral("emptyStateDetail")), nullptr);
}

// The gallery sets its texts as the program does: English in a Latin face, Chinese in the CJK
// one, whatever the desktop's own default font is (here a Chinese desktop's CJK face).
TEST(WidgetGallery, TextsTakeTheFaceOfTheirLanguage)
{
    TempHome home;
    // Put back for the other tests, whatever happens here.
    struct DesktopFont {
        QFont font = QApplication::font();
        ~DesktopFont() { QApplication::setFont(font); }
    } desktopFont;
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 10));
    ManualWidgetClock clock(utc(2025, 12, 14, 14, 0));
    TimelineHost host(clock);
    host.start();
    for (const char* language : {"en", "zh-Hans"}) {
        SCOPED_TRACE(language);
        writeSuite(std::nullopt, QString::fromLatin1(language));
        WidgetGallery gallery(host);
        const bool chinese = QLatin1String(language) == QLatin1String("zh-Hans");
        QList<const QWidget*> texts;
        for (const QLabel* label : gallery.findChildren<QLabel*>())
            texts << label;
        for (const QToolButton* button : gallery.findChildren<QToolButton*>())
            texts << button;
        ASSERT_FALSE(texts.isEmpty());
        for (const QWidget* text : texts) {
            const QString family = QFontInfo(text->font()).family();
            EXPECT_EQ(family.contains(QStringLiteral("CJK")), chinese) << text->objectName().toStdString() << " in " << family.toStdString();
        }
    }
}
