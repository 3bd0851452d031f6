#include "Core/DashboardCardConfig.h"
#include "Core/MenuBarMetrics.h"
#include "Core/MonitorComponentKind.h"
#include "Core/SystemSnapshot.h"
#include "InterfaceLanguage.h"
#include "support/TempHome.h"

#include <QTranslator>

#include <gtest/gtest.h>

// Every Chinese text the catalogue, the layouts and the formatter look up has an English entry
// in the catalogue's compiled table or, for texts other areas use too, in the shared one, so no
// card or summary shows Chinese in English.
TEST(CatalogueTranslations, EveryLookedUpTextHasAnEnglishEntry)
{
    QTranslator catalogue;
    QTranslator shared;
    ASSERT_TRUE(catalogue.load(QStringLiteral(":/i18n/en_catalogue.qm")));
    ASSERT_TRUE(shared.load(QStringLiteral(":/i18n/en_shared.qm")));
    const auto english = [&](const char* source) {
        const QString own = catalogue.translate("Morrowdial", source);
        return own.isEmpty() ? shared.translate("Morrowdial", source) : own;
    };

    TempHome home;
    chooseInterfaceLanguage(QStringLiteral("zh-Hans"));
    if (englishTableInEffect())
        GTEST_SKIP() << "the Chinese interface did not take effect";

    QStringList sources{QStringLiteral("刚刚"), QStringLiteral("秒"), QStringLiteral("分钟"), QStringLiteral("小时"),
        QStringLiteral("天"), QStringLiteral("%@前"), QStringLiteral("%@后")};
    const QStringList fixedNames{QStringLiteral("CPU"), QStringLiteral("Wi-Fi"), QStringLiteral("Token")};
    for (const MonitorComponentKind kind : allMonitorComponentKinds) {
        for (const QString& text : {title(kind), menuBarTitle(kind), subtitle(kind)}) {
            if (!fixedNames.contains(text))
                sources.append(text);
        }
    }
    for (const MonitorComponentCategory category : allMonitorComponentCategories)
        sources.append(title(category));
    for (const DashboardCardSize size : allDashboardCardSizes)
        sources.append(displayName(size));
    sources.append(MenuBarMetrics::summary({}));
    const SystemSnapshot initial;
    sources.append(initial.cpuUser);
    sources.append(initial.thermalState);

    for (const QString& source : sources) {
        const QString translation = english(source.toUtf8().constData());
        EXPECT_FALSE(translation.isEmpty()) << source.toStdString();
        EXPECT_NE(translation, source) << source.toStdString();
    }
    EXPECT_EQ(english("%@前"), QStringLiteral("%@ ago"));
}
