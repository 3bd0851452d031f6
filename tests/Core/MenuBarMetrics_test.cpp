#include "Core/MenuBarMetrics.h"
#include "InterfaceLanguage.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using K = MonitorComponentKind;

namespace {

struct ParseCase {
    std::optional<QString> text;
    QList<K> expected;
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << '"' << c.text.value_or(QStringLiteral("<absent>")).toStdString() << '"';
}

class MenuBarMetricsParse : public ::testing::TestWithParam<ParseCase> {};

} // namespace

TEST_P(MenuBarMetricsParse, KeepsSupportedKindsInStoredOrder)
{
    EXPECT_EQ(MenuBarMetrics::parse(GetParam().text), GetParam().expected)
        << GetParam().text.value_or(QStringLiteral("<absent>")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Texts, MenuBarMetricsParse,
    ::testing::Values(
        ParseCase{std::nullopt, {K::cpu}},
        ParseCase{QString(), {}},
        ParseCase{QStringLiteral("icon"), {}},
        ParseCase{QStringLiteral(" memory ,tokens,cpu,memory"), {K::memory, K::agentTokens, K::cpu}},
        ParseCase{QStringLiteral("disk,wifi"), {}},
        ParseCase{QStringLiteral(",,battery,,"), {K::battery}},
        ParseCase{QStringLiteral("agentTokens,tokens"), {K::agentTokens}},
        // Tabs and other space separators are trimmed; line breaks are not.
        ParseCase{QStringLiteral("\tcpu\u00A0,\u3000battery"), {K::cpu, K::battery}},
        ParseCase{QStringLiteral("cpu\n,memory"), {K::memory}},
        ParseCase{QStringLiteral("CPU,Memory,token"), {}}));

TEST(MenuBarMetrics, EncodesInSupportedOrder)
{
    EXPECT_EQ(MenuBarMetrics::encode({K::agentTokens, K::cpu}), QStringLiteral("cpu,agentTokens"));
    EXPECT_EQ(MenuBarMetrics::encode({}), QStringLiteral("icon"));
    EXPECT_EQ(MenuBarMetrics::encode({K::wifi, K::disk}), QStringLiteral("icon"));
    EXPECT_EQ(MenuBarMetrics::encode({K::battery, K::fan, K::battery, K::memory}), QStringLiteral("memory,battery"));
    EXPECT_EQ(MenuBarMetrics::encode({K::agentTokens, K::battery, K::memory, K::cpu}),
        QStringLiteral("cpu,memory,battery,agentTokens"));

    // What is stored reads back as the same kinds.
    const QList<K> chosen{K::battery, K::cpu};
    EXPECT_EQ(MenuBarMetrics::parse(MenuBarMetrics::encode(chosen)), (QList<K>{K::cpu, K::battery}));
}

TEST(MenuBarMetrics, SummaryJoinsMenuBarTitlesInTheGivenOrder)
{
    TempHome home;
    chooseInterfaceLanguage(QStringLiteral("zh-Hans"));
    EXPECT_EQ(MenuBarMetrics::summary({K::cpu, K::agentTokens}), QStringLiteral("CPU · Token"));
    EXPECT_EQ(MenuBarMetrics::summary({K::agentTokens, K::battery, K::memory}), QStringLiteral("Token · 电量 · 内存"));
    EXPECT_EQ(MenuBarMetrics::summary({}), QStringLiteral("仅图标"));

    chooseInterfaceLanguage(QStringLiteral("en"));
    EXPECT_EQ(MenuBarMetrics::summary({K::cpu, K::agentTokens}), QStringLiteral("CPU · Token"));
    if (!englishTableInEffect())
        GTEST_SKIP() << "the English table is not in effect";
    EXPECT_EQ(MenuBarMetrics::summary({}), QStringLiteral("Icon only"));
    EXPECT_EQ(MenuBarMetrics::summary({K::memory, K::battery}), QStringLiteral("Memory · Battery"));
}
