#include "Core/MetricFormatter.h"
#include "InterfaceLanguage.h"
#include "support/TempHome.h"

#include <QDir>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <limits>

namespace {

struct TokenCase {
    std::int64_t count;
    const char* text;
};

void PrintTo(const TokenCase& c, std::ostream* os)
{
    *os << c.count;
}

const TokenCase kTokenCases[] = {
    {0, "0"},
    {999, "999"},
    {-3, "-3"},
    {-1'000'000, "-1000000"},
    {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    {1'000, "1.0K"},
    {1'250, "1.2K"}, // an exact tie rounds to even, as printf does
    {1'350, "1.4K"},
    {12'345, "12.3K"},
    {999'999, "1000.0K"}, // just under a million still shows as thousands
    {1'000'000, "1.0M"},
    {1'250'000, "1.2M"},
    {987'654'321, "987.7M"},
    {std::numeric_limits<std::int64_t>::max(), "9223372036854.8M"},
};

class MetricFormatterTokens : public ::testing::TestWithParam<TokenCase> {};

} // namespace

TEST_P(MetricFormatterTokens, FormatsWithoutLocale)
{
    EXPECT_EQ(MetricFormatter::tokens(GetParam().count), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Counts, MetricFormatterTokens, ::testing::ValuesIn(kTokenCases));

// A process whose C and Qt locales both use a decimal comma must still get a point.
TEST(MetricFormatter, TokensIgnoreACommaDecimalProcessLocale)
{
    const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
    if (localedef.isEmpty())
        GTEST_SKIP() << "localedef is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int status = QProcess::execute(localedef,
        {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
            dir.filePath(QStringLiteral("de_DE.UTF-8"))});
    if (status < 0 || !QDir(dir.filePath(QStringLiteral("de_DE.UTF-8"))).exists())
        GTEST_SKIP() << "could not build a de_DE locale";

    ScopedEnv locpath("LOCPATH", QFile::encodeName(dir.path()));
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "the de_DE locale could not be selected";
    const QLocale previousQt;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const QString k = MetricFormatter::tokens(1'250);
    const QString m = MetricFormatter::tokens(3'450'001);

    std::setlocale(LC_NUMERIC, previous.c_str());
    QLocale::setDefault(previousQt);

    ASSERT_STREQ(probe, "1,5") << "the comma locale did not take effect";
    EXPECT_EQ(k, QStringLiteral("1.2K"));
    EXPECT_EQ(m, QStringLiteral("3.5M"));
}

namespace {

struct PercentCase {
    double fraction;
    const char* text;
};

void PrintTo(const PercentCase& c, std::ostream* os)
{
    *os << c.fraction;
}

class MetricFormatterPercent : public ::testing::TestWithParam<PercentCase> {};

} // namespace

TEST_P(MetricFormatterPercent, RoundsHalvesAwayFromZeroAndClamps)
{
    EXPECT_EQ(MetricFormatter::percent(GetParam().fraction), QString::fromUtf8(GetParam().text))
        << GetParam().fraction;
}

INSTANTIATE_TEST_SUITE_P(Fractions, MetricFormatterPercent,
    ::testing::Values(
        PercentCase{0.0, "0%"},
        PercentCase{-0.2, "0%"},
        PercentCase{0.004, "0%"},
        PercentCase{0.005, "1%"},
        PercentCase{0.125, "13%"},
        PercentCase{0.994, "99%"},
        PercentCase{0.995, "100%"},
        PercentCase{1.0, "100%"},
        PercentCase{1.7, "100%"},
        PercentCase{std::numeric_limits<double>::max(), "100%"},
        PercentCase{-std::numeric_limits<double>::max(), "0%"},
        // Not a finite number: counted as 0 rather than converted.
        PercentCase{std::numeric_limits<double>::quiet_NaN(), "0%"},
        PercentCase{std::numeric_limits<double>::infinity(), "0%"},
        PercentCase{-std::numeric_limits<double>::infinity(), "0%"}));

namespace {

struct RelativeCase {
    qint64 offsetMs; // date minus now
    const char* text;
};

void PrintTo(const RelativeCase& c, std::ostream* os)
{
    *os << c.offsetMs << " ms";
}

const QDateTime kNow = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53), Qt::UTC);

class MetricFormatterRelative : public ::testing::TestWithParam<RelativeCase> {
protected:
    void SetUp() override { chooseInterfaceLanguage(QStringLiteral("zh-Hans")); }
    TempHome m_home;
};

} // namespace

TEST_P(MetricFormatterRelative, ChoosesNumberUnitAndDirection)
{
    const QDateTime date = kNow.addMSecs(GetParam().offsetMs);
    EXPECT_EQ(MetricFormatter::relative(date, kNow), QString::fromUtf8(GetParam().text)) << GetParam().offsetMs;
}

INSTANTIATE_TEST_SUITE_P(Offsets, MetricFormatterRelative,
    ::testing::Values(
        RelativeCase{0, "刚刚"},
        RelativeCase{-4'400, "刚刚"},
        RelativeCase{4'499, "刚刚"},
        RelativeCase{-4'500, "5 秒前"}, // halves round away from zero
        RelativeCase{-4'600, "5 秒前"},
        RelativeCase{4'600, "5 秒后"},
        RelativeCase{-59'000, "59 秒前"},
        RelativeCase{-60'000, "1 分钟前"},
        RelativeCase{-90'000, "1 分钟前"},
        RelativeCase{-3'599'000, "59 分钟前"},
        RelativeCase{-3'600'000, "1 小时前"},
        RelativeCase{2 * 3'600'000, "2 小时后"},
        RelativeCase{-86'399'000, "23 小时前"},
        RelativeCase{-86'400'000, "1 天前"},
        RelativeCase{40LL * 86'400'000, "40 天后"}));

TEST(MetricFormatter, RelativeOfNeverIsADashWhateverTheTime)
{
    TempHome home;
    const QDateTime distantPast(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    for (const QDateTime& now : {kNow, QDateTime(QDate(1, 1, 1), QTime(0, 0, 3), Qt::UTC),
             QDateTime(QDate(9999, 12, 31), QTime(23, 59), Qt::UTC)}) {
        EXPECT_EQ(MetricFormatter::relative(QDateTime(), now), QStringLiteral("—"));
        EXPECT_EQ(MetricFormatter::relative(distantPast, now), QStringLiteral("—"));
    }
    EXPECT_EQ(MetricFormatter::relative(kNow, QDateTime()), QStringLiteral("—"));
}

TEST(MetricFormatter, RelativeSpansTheWholeDateRangeWithoutOverflow)
{
    TempHome home;
    chooseInterfaceLanguage(QStringLiteral("zh-Hans"));
    const QDateTime earliest(QDate(2, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime latest = QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::max(), Qt::UTC);
    EXPECT_TRUE(MetricFormatter::relative(earliest, kNow).endsWith(QStringLiteral(" 天前")));
    EXPECT_TRUE(MetricFormatter::relative(latest, kNow).endsWith(QStringLiteral(" 天后")));
    const QDateTime lowest = QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min(), Qt::UTC);
    if (lowest.isValid()) {
        EXPECT_TRUE(MetricFormatter::relative(latest, lowest).endsWith(QStringLiteral(" 天后")));
    }
}

TEST(MetricFormatter, RelativeUsesTheEnglishTable)
{
    TempHome home;
    chooseInterfaceLanguage(QStringLiteral("en"));
    if (!englishTableInEffect())
        GTEST_SKIP() << "the English table is not in effect";
    EXPECT_EQ(MetricFormatter::relative(kNow.addSecs(-90), kNow), QStringLiteral("1 min ago"));
    EXPECT_EQ(MetricFormatter::relative(kNow.addSecs(7200), kNow), QStringLiteral("in 2 hr"));
    EXPECT_EQ(MetricFormatter::relative(kNow, kNow), QStringLiteral("Just now"));
}
