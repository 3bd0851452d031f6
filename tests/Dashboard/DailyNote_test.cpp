#include "Dashboard/DailyNote.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/TempHome.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

UserCalendar zone(const char* name)
{
    UserCalendar calendar;
    calendar.timeZone = QTimeZone(QByteArray(name));
    return calendar;
}

QDateTime noonIn(const UserCalendar& calendar, int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(12, 0), calendar.timeZone).toUTC();
}

} // namespace

TEST(DailyNote, TableHasTwelveEntriesOfTheCoupletForms)
{
    const auto& entries = DailyNote::entries();
    ASSERT_EQ(entries.size(), 12);
    const QRegularExpression five(QStringLiteral("^\\p{Han}{5}，\\p{Han}{5}。$"));
    const QRegularExpression seven(QStringLiteral("^\\p{Han}{7}，\\p{Han}{7}。$"));
    const QRegularExpression exclaim(QStringLiteral("^\\p{Han}{7}，\\p{Han}{2}？\\p{Han}{7}。$"));
    const QRegularExpression source(QStringLiteral("^\\p{Han}{2,4}《[\\p{Han}·]+》$"));
    int fives = 0, sevens = 0, exclaims = 0;
    for (const auto& entry : entries) {
        fives += five.match(entry.text).hasMatch();
        sevens += seven.match(entry.text).hasMatch();
        exclaims += exclaim.match(entry.text).hasMatch();
        EXPECT_TRUE(source.match(entry.source).hasMatch()) << entry.source.toStdString();
    }
    EXPECT_EQ(fives, 6);
    EXPECT_EQ(sevens, 5);
    EXPECT_EQ(exclaims, 1);
}

TEST(DailyNote, DayOfTheYearPicksTheEntry)
{
    TempHome home;
    const UserCalendar shanghai = zone("Asia/Shanghai");
    const QLocale chinese(QStringLiteral("zh_CN"));
    struct Case {
        int year, month, day;
        int index;
    } cases[] = {
        {2025, 1, 1, 0}, {2025, 1, 12, 11}, {2025, 1, 13, 0}, {2025, 12, 31, 4}, {2024, 12, 31, 5}, {2026, 1, 1, 0},
    };
    for (const Case& c : cases) {
        const DailyNote note = DailyNote::at(noonIn(shanghai, c.year, c.month, c.day), shanghai, chinese);
        EXPECT_EQ(note.text, DailyNote::entries()[c.index].text) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(note.source, DailyNote::entries()[c.index].source);
    }
    EXPECT_EQ(DailyNote::entryIndex(0), 0) << "no ordinal counts as day 1";
}

TEST(DailyNote, DayIsCountedInTheUsersTimeZone)
{
    TempHome home;
    // 31 December 20:00 UTC is already 1 January in Shanghai, still 31 December in New York.
    const QDateTime instant(QDate(2025, 12, 31), QTime(20, 0), QTimeZone::utc());
    const QLocale english(QStringLiteral("en"));
    EXPECT_EQ(DailyNote::at(instant, zone("Asia/Shanghai"), english).text, DailyNote::entries()[0].text);
    EXPECT_EQ(DailyNote::at(instant, zone("America/New_York"), english).text, DailyNote::entries()[4].text);
}

TEST(DailyNote, EnglishShowsTranslatedEntriesAndAnEnglishDate)
{
    TempHome home;
    const UserCalendar utc = zone("UTC");
    const QDateTime monday(QDate(2026, 12, 14), QTime(9, 0), QTimeZone::utc());

    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("zh-Hans"));
    const DailyNote chinese = DailyNote::at(monday, utc, QLocale(QStringLiteral("zh_CN")));
    EXPECT_TRUE(chinese.dateText.contains(QStringLiteral("12月14日"))) << chinese.dateText.toStdString();
    EXPECT_TRUE(chinese.dateText.contains(QStringLiteral("星期一"))) << chinese.dateText.toStdString();

    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    for (int day = 1; day <= 12; ++day) {
        const DailyNote note = DailyNote::at(QDateTime(QDate(2026, 1, day), QTime(9, 0), QTimeZone::utc()), utc,
                                             QLocale(QStringLiteral("en")));
        EXPECT_FALSE(note.text.contains(QRegularExpression(QStringLiteral("\\p{Han}")))) << note.text.toStdString();
        EXPECT_FALSE(note.source.contains(QRegularExpression(QStringLiteral("\\p{Han}")))) << note.source.toStdString();
    }
    const DailyNote english = DailyNote::at(monday, utc, QLocale(QStringLiteral("en")));
    EXPECT_EQ(english.dateText, QStringLiteral("Monday, Dec 14"));
    // today() reads the chosen language's locale.
    EXPECT_FALSE(DailyNote::today().dateText.contains(QRegularExpression(QStringLiteral("\\p{Han}"))));
}
