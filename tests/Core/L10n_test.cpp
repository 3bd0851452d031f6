#include "Core/L10n.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/SystemLanguageCases.h"
#include "support/TempHome.h"

#include <QLocale>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <limits>
#include <memory>
#include <vector>

namespace {

// An entry of the English core table.
const QString kReleased = QStringLiteral("已释放 %@ 本应用内存");
const QString kReleasedEnglish = QStringLiteral("Released %@ of app memory");
const QString kMissing = QStringLiteral("这句话没有任何译文");

void storeLanguage(const QString& rawValue)
{
    UserDefaults::standard().setString(SettingsKeys::appLanguage, rawValue);
}

} // namespace

TEST(L10n, LookupFollowsTheStoredLanguage)
{
    struct Case {
        const char* name;
        std::optional<QString> stored;
        QString key;
        QString expected;
    };
    const Case cases[] = {
        {"nothing stored is Chinese", std::nullopt, kReleased, kReleased},
        {"english entry", QStringLiteral("en"), kReleased, kReleasedEnglish},
        {"english table lacks the key", QStringLiteral("en"), kMissing, kMissing},
        {"chinese", QStringLiteral("zh-Hans"), kReleased, kReleased},
        {"unknown language is Chinese", QStringLiteral("fr"), kReleased, kReleased},
        {"letter case differs", QStringLiteral("EN"), kReleased, kReleased},
        {"empty key", QStringLiteral("en"), QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        if (c.stored)
            storeLanguage(*c.stored);
        EXPECT_EQ(L10n::string(c.key), c.expected);
    }
}

TEST(L10n, EveryLookupReadsTheSettingAgain)
{
    TempHome home;
    storeLanguage(QStringLiteral("en"));
    EXPECT_EQ(L10n::string(kReleased), kReleasedEnglish);
    storeLanguage(QStringLiteral("zh-Hans"));
    EXPECT_EQ(L10n::string(kReleased), kReleased);
    storeLanguage(QStringLiteral("en"));
    EXPECT_EQ(L10n::string(kReleased), kReleasedEnglish);
}

TEST(L10n, SystemFollowsTheDesktopLanguage)
{
    TempHome home;
    storeLanguage(QStringLiteral("system"));
    const QString expectedTable = L10n::systemTableLanguage(QLocale::system().uiLanguages());
    EXPECT_EQ(L10n::tableLanguage(), expectedTable);
    EXPECT_EQ(L10n::string(kReleased), expectedTable == QStringLiteral("en") ? kReleasedEnglish : kReleased);
}

TEST(L10n, SystemTableLanguageTakesTheFirstSupportedPreference)
{
    // The widget program reads the same table (WidgetLanguage.SystemTableMatchesTheProgram).
    const QList<SystemLanguageCase> cases = systemLanguageCases();
    ASSERT_FALSE(cases.isEmpty());
    for (const SystemLanguageCase& c : cases) {
        SCOPED_TRACE(c.preferred.join(QLatin1Char(',')).toStdString());
        EXPECT_EQ(L10n::systemTableLanguage(c.preferred).toStdString(), c.table.toStdString());
    }
}

TEST(L10n, FormatFillsTheLocalisedFormat)
{
    TempHome home;
    const QString amount = QStringLiteral("12.5 MB");
    EXPECT_EQ(L10n::format(kReleased, amount), QStringLiteral("已释放 12.5 MB 本应用内存"));
    storeLanguage(QStringLiteral("en"));
    EXPECT_EQ(L10n::format(kReleased, amount), QStringLiteral("Released 12.5 MB of app memory"));
    // Without an entry the Chinese format itself is filled.
    EXPECT_EQ(L10n::format(QStringLiteral("%d 条没有译文的格式"), 3), QStringLiteral("3 条没有译文的格式"));
}

// English counts need a singular; Chinese has one form for every count.
TEST(L10n, CountsChooseTheSingularOrPluralForm)
{
    TempHome home;
    const struct {
        const char* language;
        const char* key;
        QList<L10n::FormatArg> args;
        const char* expected;
    } cases[] = {
        {"en", "%d 个会话", {1}, "1 session"},
        {"en", "%d 个会话", {2}, "2 sessions"},
        {"en", "%d 个会话", {0}, "0 sessions"},
        // The noun goes with the last count.
        {"en", "已显示 %d 个组件，共 %d 个。", {1, 1}, "1 of 1 card shown."},
        {"en", "已显示 %d 个组件，共 %d 个。", {1, 8}, "1 of 8 cards shown."},
        {"en", "%d 段活动", {1}, "1 activity"},
        // An entry with one form serves every count.
        {"en", "%d 分钟", {1}, "1 min"},
        {"en", "%d 分钟", {25}, "25 min"},
        {"zh-Hans", "%d 个会话", {1}, "1 个会话"},
    };
    for (const auto& c : cases) {
        storeLanguage(QString::fromLatin1(c.language));
        EXPECT_EQ(L10n::formatArgs(QString::fromUtf8(c.key), c.args), QString::fromUtf8(c.expected)) << c.key;
    }
}

TEST(L10n, FillTable)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr std::int64_t maxInt = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t minInt = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* pattern;
        QList<L10n::FormatArg> args;
        const char* expected;
    };
    const Case cases[] = {
        // Texts and integers.
        {"%@ 前", {"5 分钟"}, "5 分钟 前"},
        {"%d 个", {42}, "42 个"},
        {"%ld|%lld|%i|%u", {-7, maxInt, 5, 6}, "-7|9223372036854775807|5|6"},
        {"%lld", {minInt}, "-9223372036854775808"},
        {"%.2d:%.2d", {1, 15}, "01:15"},
        {"%.2d:%.2d", {10, 5}, "10:05"},
        {"%+d %05d %-4d| %4d", {3, -42, 7, 7}, "+3 -0042 7   |    7"},
        // Fixed-point numbers round the binary value half to even, as printf does.
        {"%.1fK", {1.25}, "1.2K"},
        {"%.1fK", {1.35}, "1.4K"},
        {"%.1fM", {12.0}, "12.0M"},
        {"%.0f Mbps", {866.7}, "867 Mbps"},
        {"%.0f|%.0f|%.0f", {0.5, 1.5, 2.5}, "0|2|2"},
        {"%.2f %%", {0.5}, "0.50 %"},
        {"%.1f%%", {100.0 / 3.0}, "33.3%"},
        {"%d%%", {80}, "80%"},
        {"%f", {1.5}, "1.500000"},
        {"%.1f", {-0.04}, "-0.0"},
        {"%06.1f", {-1.5}, "-001.5"},
        {"%.1f", {3}, "3.0"},
        // Doubles given for integers: truncated, saturated, NaN as zero.
        {"%d|%d|%d|%d|%d", {2.9, -2.9, nan, inf, -inf}, "2|-2|0|9223372036854775807|-9223372036854775808"},
        {"%d", {1e300}, "9223372036854775807"},
        // Numbers given for texts.
        {"%@ / %@", {3, 1.5}, "3 / 1.5"},
        // Text given for a number is shown as it is.
        {"%d 个", {"—"}, "— 个"},
        // Single pass: a "%@" brought in by an argument stays.
        {"%@ and %@", {"%@", "x"}, "%@ and x"},
        {"%@", {"100%"}, "100%"},
        // Positional arguments.
        {"%2$@ 的 %1$@", {"a", "b"}, "b 的 a"},
        {"%1$d/%1$d", {7}, "7/7"},
        // Missing arguments leave their placeholder; extra arguments are ignored.
        {"%d / %d", {1}, "1 / %d"},
        {"%3$@", {"a"}, "%3$@"},
        {"固定", {1, 2}, "固定"},
        // A lone percent sign that starts no placeholder is kept.
        {"50% and 20%", {}, "50% and 20%"},
        {"100%", {}, "100%"},
        {"%%d", {1}, "%d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(L10n::fillArgs(QString::fromUtf8(c.pattern), c.args), QString::fromUtf8(c.expected));
    }
}

TEST(L10n, NumbersIgnoreTheProcessLocale)
{
    const QLocale previousDefault;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::string previousNumeric = std::setlocale(LC_NUMERIC, nullptr);
    // Not every machine has a German C locale; the Qt default locale is changed either way.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

    EXPECT_EQ(L10n::fill(QStringLiteral("%.1fK"), 1250 / 1000.0), QStringLiteral("1.2K"));
    EXPECT_EQ(L10n::fill(QStringLiteral("%@|%d"), 1234.5, 1234567), QStringLiteral("1234.5|1234567"));

    std::setlocale(LC_NUMERIC, previousNumeric.c_str());
    QLocale::setDefault(previousDefault);
}

TEST(L10n, LookupsFromWorkerThreadsWhileTheLanguageChanges)
{
    TempHome home;
    storeLanguage(QStringLiteral("en"));
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<int> lookups{0};
    std::vector<std::unique_ptr<QThread>> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back(QThread::create([&] {
            while (!stop.load()) {
                const QString text = L10n::format(kReleased, QStringLiteral("1 MB"));
                if (text != QStringLiteral("Released 1 MB of app memory") && text != QStringLiteral("已释放 1 MB 本应用内存"))
                    ++wrong;
                ++lookups;
            }
        }));
        workers.back()->start();
    }
    for (int i = 0; i < 100; ++i)
        storeLanguage(i % 2 ? QStringLiteral("en") : QStringLiteral("zh-Hans"));
    stop = true;
    for (auto& worker : workers)
        worker->wait();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(lookups.load(), 0);
}
