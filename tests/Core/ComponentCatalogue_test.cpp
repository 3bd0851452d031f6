#include "Core/DashboardCardConfig.h"
#include "Core/MonitorComponentKind.h"
#include "InterfaceLanguage.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using K = MonitorComponentKind;

TEST(ComponentCatalogue, AllCasesAreTheTenKindsInOrderAndRoundTrip)
{
    const QStringList expected{QStringLiteral("cpu"), QStringLiteral("memory"), QStringLiteral("disk"),
        QStringLiteral("battery"), QStringLiteral("network"), QStringLiteral("fan"), QStringLiteral("agentTokens"),
        QStringLiteral("agentLimits"), QStringLiteral("wifi"), QStringLiteral("audio")};
    QStringList raw;
    for (const K kind : allMonitorComponentKinds) {
        raw.append(rawValue(kind));
        EXPECT_EQ(id(kind), rawValue(kind));
        EXPECT_EQ(monitorComponentKindFromRawValue(rawValue(kind)), kind);
    }
    EXPECT_EQ(raw, expected);
}

TEST(ComponentCatalogue, RawValueParsingIsExact)
{
    for (const char* text : {"quickStatus", "tokens", "CPU", "Cpu", " cpu", "cpu ", "wi-fi", "", "agenttokens"})
        EXPECT_FALSE(monitorComponentKindFromRawValue(QString::fromUtf8(text)).has_value()) << text;

    EXPECT_EQ(monitorComponentCategoryFromRawValue(u"agents"), MonitorComponentCategory::agents);
    EXPECT_FALSE(monitorComponentCategoryFromRawValue(u"System").has_value());
    EXPECT_EQ(dashboardCardSizeFromRawValue(u"large"), DashboardCardSize::large);
    EXPECT_FALSE(dashboardCardSizeFromRawValue(u"Large").has_value());
    EXPECT_FALSE(dashboardCardSizeFromRawValue(u"medium").has_value());
}

namespace {

struct KindRow {
    K kind;
    const char* title;
    const char* menuBarTitle;
    const char* subtitle;
    const char* symbol;
    QRgb tint;
    MonitorComponentCategory category;
};

void PrintTo(const KindRow& row, std::ostream* os)
{
    *os << rawValue(row.kind).toStdString();
}

using C = MonitorComponentCategory;

const KindRow kRows[] = {
    {K::cpu, "CPU", "CPU", "处理器负载", "cpu", 0x4C8DFF, C::system},
    {K::memory, "内存", "内存", "内存压力", "memorychip", 0xA56BEB, C::system},
    {K::disk, "磁盘", "磁盘", "系统盘占用", "internaldrive", 0xFF9A52, C::system},
    {K::battery, "电量", "电量", "续航与健康", "battery.100.bolt", 0x38B887, C::system},
    {K::network, "网络", "网络", "实时吞吐", "arrow.up.arrow.down", 0x28A8B8, C::system},
    {K::fan, "散热", "散热", "风扇与热状态", "fanblades.fill", 0x57A6C8, C::system},
    {K::agentTokens, "Agent Token", "Token", "8 个本地 Agent", "sparkles", 0xFF6B5E, C::agents},
    {K::agentLimits, "使用额度", "使用额度", "Codex 时间窗口", "gauge.with.dots.needle.50percent", 0x7668E8, C::agents},
    {K::wifi, "Wi-Fi", "Wi-Fi", "网络连接", "wifi", 0x28A8B8, C::system},
    {K::audio, "声音", "声音", "耳机与声音输出", "headphones", 0xA56BEB, C::system},
};

class ComponentCatalogueRow : public ::testing::TestWithParam<KindRow> {
protected:
    void SetUp() override { chooseInterfaceLanguage(QStringLiteral("zh-Hans")); }
    TempHome m_home;
};

} // namespace

TEST_P(ComponentCatalogueRow, PresentsTheKind)
{
    const KindRow& row = GetParam();
    EXPECT_EQ(title(row.kind), QString::fromUtf8(row.title));
    EXPECT_EQ(menuBarTitle(row.kind), QString::fromUtf8(row.menuBarTitle));
    EXPECT_EQ(subtitle(row.kind), QString::fromUtf8(row.subtitle));
    EXPECT_EQ(symbol(row.kind), QString::fromUtf8(row.symbol));
    EXPECT_EQ(tint(row.kind), QColor::fromRgb(row.tint | 0xFF000000u));
    EXPECT_EQ(tint(row.kind).alpha(), 255);
    EXPECT_EQ(category(row.kind), row.category);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ComponentCatalogueRow, ::testing::ValuesIn(kRows));

TEST(ComponentCatalogue, EnumerationTextsInChinese)
{
    TempHome home;
    chooseInterfaceLanguage(QStringLiteral("zh-Hans"));
    EXPECT_EQ(rawValue(MonitorComponentCategory::system), QStringLiteral("system"));
    EXPECT_EQ(title(MonitorComponentCategory::system), QStringLiteral("系统资源"));
    EXPECT_EQ(title(MonitorComponentCategory::agents), QStringLiteral("Agent 用量"));
    EXPECT_EQ(rawValue(DashboardCardSize::small), QStringLiteral("small"));
    EXPECT_EQ(displayName(DashboardCardSize::small), QStringLiteral("紧凑"));
    EXPECT_EQ(displayName(DashboardCardSize::large), QStringLiteral("宽卡片"));
}

TEST(ComponentCatalogue, EnglishTranslatesAllButTheFixedNames)
{
    TempHome home;
    chooseInterfaceLanguage(QStringLiteral("en"));
    // These never go through the table, so they hold in every language.
    EXPECT_EQ(title(K::wifi), QStringLiteral("Wi-Fi"));
    EXPECT_EQ(menuBarTitle(K::wifi), QStringLiteral("Wi-Fi"));
    EXPECT_EQ(title(K::cpu), QStringLiteral("CPU"));
    EXPECT_EQ(menuBarTitle(K::agentTokens), QStringLiteral("Token"));
    if (!englishTableInEffect())
        GTEST_SKIP() << "the English table is not in effect";
    EXPECT_EQ(title(K::memory), QStringLiteral("Memory"));
    EXPECT_EQ(title(K::agentTokens), QStringLiteral("Agent Tokens"));
    EXPECT_EQ(subtitle(K::wifi), QStringLiteral("Network connection"));
    EXPECT_EQ(title(MonitorComponentCategory::agents), QStringLiteral("Agent Usage"));
    EXPECT_EQ(displayName(DashboardCardSize::large), QStringLiteral("Wide"));
}

TEST(ComponentCatalogue, KindsServeAsHashKeys)
{
    QSet<MonitorComponentKind> kinds(allMonitorComponentKinds.begin(), allMonitorComponentKinds.end());
    kinds.insert(K::cpu);
    EXPECT_EQ(kinds.size(), 10);
    const QSet<DashboardCardSize> sizes{DashboardCardSize::small, DashboardCardSize::large, DashboardCardSize::small};
    EXPECT_EQ(sizes.size(), 2);
}
