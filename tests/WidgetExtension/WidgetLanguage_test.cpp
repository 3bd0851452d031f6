#include "WidgetTestSupport.h"

#include "WidgetBundle.h"
#include "WidgetLanguage.h"
#include "WidgetPalette.h"

#include "support/SystemLanguageCases.h"
#include "support/TempHome.h"
#include "support/TranslationFiles.h"

#include <gtest/gtest.h>

using namespace widget;
using namespace widgettest;

TEST(WidgetLanguage, StoredLanguageDefaultsToSimplifiedChinese)
{
    TempHome home;
    EXPECT_EQ(WidgetLanguage::rawValue(), QStringLiteral("zh-Hans")) << "no suite";
    writeSuite(std::nullopt);
    EXPECT_EQ(WidgetLanguage::rawValue(), QStringLiteral("zh-Hans")) << "no key";
    writeRawSuite("{\"settings.appLanguage\": 3}");
    EXPECT_EQ(WidgetLanguage::rawValue(), QStringLiteral("zh-Hans")) << "not a string";
    writeSuite(std::nullopt, QStringLiteral("en"));
    EXPECT_EQ(WidgetLanguage::rawValue(), QStringLiteral("en"));
    // Read anew on every call: the main program may change it at any time.
    writeSuite(std::nullopt, QStringLiteral("system"));
    EXPECT_EQ(WidgetLanguage::rawValue(), QStringLiteral("system"));
}

TEST(WidgetLanguage, TableChoice)
{
    using Table = WidgetLanguage::Table;
    const struct {
        const char* stored;
        QStringList preferred;
        Table expected;
    } cases[] = {
        {"zh-Hans", {"en-US"}, Table::SimplifiedChinese},
        {"en", {"zh-CN"}, Table::English},
        {"fr", {"en-US"}, Table::English},
        {"fr", {"zh-CN"}, Table::SimplifiedChinese},
        {"en-GB", {"de"}, Table::English},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " / " + c.preferred.join(',').toStdString());
        EXPECT_EQ(WidgetLanguage::tableFor(QString::fromLatin1(c.stored), c.preferred), c.expected);
    }
}

// "system" on any desktop: the table the main program chooses too (L10n's test reads the same
// fixture), so the program and its widgets never speak two languages.
TEST(WidgetLanguage, SystemTableMatchesTheProgram)
{
    const QList<SystemLanguageCase> cases = systemLanguageCases();
    ASSERT_FALSE(cases.isEmpty());
    for (const SystemLanguageCase& c : cases) {
        SCOPED_TRACE(c.preferred.join(QLatin1Char(',')).toStdString());
        const WidgetLanguage::Table table = WidgetLanguage::tableFor(QStringLiteral("system"), c.preferred);
        EXPECT_EQ(table == WidgetLanguage::Table::English ? "en" : "zh-Hans", c.table.toStdString());
    }
}

// One paint draws in one language: a change of the stored language while it draws shows at the
// next paint, not halfway through this one.
TEST(WidgetLanguage, AReadOnceHoldsTheLanguageItRead)
{
    TempHome home;
    writeSuite(std::nullopt, QStringLiteral("en"));
    {
        const WidgetLanguage::ReadOnce paint;
        writeSuite(std::nullopt, QStringLiteral("zh-Hans"));
        EXPECT_EQ(WidgetLanguage::rawValue(), QStringLiteral("en"));
        EXPECT_EQ(WidgetLanguage::string(QStringLiteral("内存")), QStringLiteral("Memory"));
        EXPECT_EQ(WidgetLanguage::locale().language(), QLocale::English);
        {
            const WidgetLanguage::ReadOnce inner;
            EXPECT_EQ(WidgetLanguage::rawValue(), QStringLiteral("en"));
        }
        EXPECT_EQ(WidgetLanguage::rawValue(), QStringLiteral("en"));
    }
    EXPECT_EQ(WidgetLanguage::rawValue(), QStringLiteral("zh-Hans"));
    EXPECT_EQ(WidgetLanguage::string(QStringLiteral("内存")), QStringLiteral("内存"));
}

TEST(WidgetLanguage, LookupInEachTable)
{
    using Table = WidgetLanguage::Table;
    EXPECT_EQ(WidgetLanguage::string(QStringLiteral("今日 Token"), Table::English), QStringLiteral("Tokens today"));
    EXPECT_EQ(WidgetLanguage::string(QStringLiteral("今日 Token"), Table::SimplifiedChinese), QStringLiteral("今日 Token"));
    EXPECT_EQ(WidgetLanguage::string(QStringLiteral("没有这条"), Table::English), QStringLiteral("没有这条"));

    TempHome home;
    writeSuite(std::nullopt, QStringLiteral("en"));
    EXPECT_EQ(WidgetLanguage::string(QStringLiteral("内存")), QStringLiteral("Memory"));
    EXPECT_EQ(SystemVitalsWidget::configuration().displayName(), QStringLiteral("System Vitals"));
    EXPECT_EQ(AgentTokensWidget::configuration().description(), QStringLiteral("Token usage of 8 local agents."));
    writeSuite(std::nullopt, QStringLiteral("zh-Hans"));
    EXPECT_EQ(WidgetLanguage::string(QStringLiteral("内存")), QStringLiteral("内存"));
    EXPECT_EQ(SystemVitalsWidget::configuration().displayName(), QStringLiteral("系统资源"));
    // The program counts eight agents.
    EXPECT_EQ(AgentTokensWidget::configuration().description(), QStringLiteral("查看 8 个本地 Agent 的 Token 用量。"));
}

// A text the widgets show that the program shows too reads the same in English in both: "Tokens
// today" on the card and on the widget, not two spellings of one thing.
TEST(WidgetLanguage, SharedTextsReadAsInTheProgram)
{
    const QString root = QStringLiteral(MORROWDIAL_SOURCE_DIR);
    const QHash<QString, QString> widgets =
        translationsIn(root + QStringLiteral("/widget_extension/translations"), QStringLiteral("widgets_en.ts"));
    const QHash<QString, QString> program = translationsIn(root + QStringLiteral("/resources/translations"), QStringLiteral("en_*.ts"));
    ASSERT_FALSE(widgets.isEmpty());
    ASSERT_FALSE(program.isEmpty());
    // The system-vitals widget's own name; the program's page of the same Chinese title is another thing.
    const QStringList ownNames{QStringLiteral("系统资源")};
    for (const char* both : {"今日 Token", "5 小时", "内存"}) {
        EXPECT_TRUE(widgets.contains(QString::fromUtf8(both)) && program.contains(QString::fromUtf8(both))) << both;
    }
    for (auto it = widgets.cbegin(); it != widgets.cend(); ++it) {
        if (program.contains(it.key()) && !ownNames.contains(it.key())) {
            EXPECT_EQ(WidgetLanguage::string(it.key(), WidgetLanguage::Table::English), program.value(it.key()))
                << it.key().toStdString();
        }
    }
}

TEST(WidgetLanguage, FormatFillsTextsInOrder)
{
    TempHome home;
    writeSuite(std::nullopt, QStringLiteral("en"));
    EXPECT_EQ(WidgetLanguage::format(QStringLiteral("更新 %@"), {QStringLiteral("2:05 PM")}), QStringLiteral("Updated 2:05 PM"));
    writeSuite(std::nullopt);
    EXPECT_EQ(WidgetLanguage::format(QStringLiteral("更新 %@"), {QStringLiteral("14:05")}), QStringLiteral("更新 14:05"));
    EXPECT_EQ(WidgetLanguage::format(QStringLiteral("%@ 与 %@，100%%"), {QStringLiteral("甲"), QStringLiteral("乙")}),
        QStringLiteral("甲 与 乙，100%"));
    EXPECT_EQ(WidgetLanguage::format(QStringLiteral("缺 %@"), {}), QStringLiteral("缺 "));
}

TEST(WidgetLanguage, LocaleRule)
{
    EXPECT_EQ(WidgetLanguage::localeFor(QStringLiteral("zh-Hans")).language(), QLocale::Chinese);
    EXPECT_EQ(WidgetLanguage::localeFor(QStringLiteral("zh-Hans")).script(), QLocale::SimplifiedHanScript);
    EXPECT_EQ(WidgetLanguage::localeFor(QStringLiteral("en")).language(), QLocale::English);
    EXPECT_EQ(WidgetLanguage::localeFor(QStringLiteral("system")), QLocale::system());
    EXPECT_EQ(WidgetLanguage::localeFor(QStringLiteral("klingon")), QLocale::system());

    TempHome home;
    EXPECT_EQ(WidgetLanguage::locale().language(), QLocale::Chinese) << "nothing stored means zh-Hans";
}

TEST(WidgetLanguage, WidgetsAreDrawnInTheStoredLanguagesLocale)
{
    TempHome home;
    writeSuite(std::nullopt, QStringLiteral("en"));
    EXPECT_EQ(WidgetConfiguration::environment(WidgetFamily::systemMedium).locale.language(), QLocale::English);
    EXPECT_EQ(WidgetConfiguration::environment(WidgetFamily::systemMedium).family, WidgetFamily::systemMedium);
    writeSuite(std::nullopt, QStringLiteral("zh-Hans"));
    EXPECT_EQ(WidgetConfiguration::environment(WidgetFamily::systemSmall).locale.language(), QLocale::Chinese);
}

TEST(WidgetLanguage, BundleOffersSystemVitalsFirstAndTokensWithoutLarge)
{
    const QList<WidgetConfiguration> widgets = MorrowdialWidgets::widgets();
    ASSERT_EQ(widgets.size(), 2);
    EXPECT_EQ(widgets[0].kind, QStringLiteral("Morrowdial.SystemVitals"));
    EXPECT_EQ(widgets[0].supportedFamilies,
        (QList<WidgetFamily>{WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge}));
    EXPECT_EQ(widgets[1].kind, QStringLiteral("Morrowdial.AgentTokens"));
    EXPECT_EQ(widgets[1].supportedFamilies, (QList<WidgetFamily>{WidgetFamily::systemSmall, WidgetFamily::systemMedium}));
    EXPECT_EQ(widgets[0].background, WidgetPalette::background());
    EXPECT_EQ(widgets[1].background, WidgetPalette::warmBackground());
}
