#include "WidgetTestSupport.h"

#include "TimelineHost.h"
#include "WidgetBundle.h"
#include "WidgetDesktop.h"
#include "WidgetGallery.h"

#include "support/TempHome.h"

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
                         "Token usage of 4 local agents."}));

    gallery->findChild<QToolButton*>(QStringLiteral("Morrowdial.SystemVitals/systemLarge"))->click();
    ASSERT_EQ(desktop.placements().size(), 3);
    EXPECT_EQ(desktop.placements().last().kind, SystemVitalsWidget::kind);
    EXPECT_EQ(desktop.placements().last().family, WidgetFamily::systemLarge);
}
