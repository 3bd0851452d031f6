#include "StoreHarness.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

namespace {

QByteArray sampleRecord()
{
    QFile file(QStringLiteral(MORROWDIAL_SOURCE_DIR "/tests/fixtures/widget_record_sample.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QDateTime referenceDate(double seconds)
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).addMSecs(qint64(seconds * 1000));
}

} // namespace

// The record shared with the widget program: what the store writes for the fixture's values
// decodes to what the fixture itself decodes to.
TEST(WidgetSharedSnapshot, StoreRecordOfTheSampleValuesDecodesLikeTheSample)
{
    const QByteArray sample = sampleRecord();
    ASSERT_FALSE(sample.isEmpty());
    const auto fromFixture = WidgetSharedSnapshot::decode(sample);
    ASSERT_TRUE(fromFixture.has_value());

    SystemSnapshot system;
    system.cpuUsage = 0.2734;
    system.memoryUsage = 0.6121;
    system.diskUsage = 0.4489;
    system.batteryLevel = 0.87;
    AgentUsageSnapshot agents;
    agents.todayMetrics.totalTokens = 1'284'032;
    agents.weekMetrics.totalTokens = 9'876'543;
    agents.primaryLimitUsed = 0.29;
    agents.weeklyLimitUsed = 0.415;
    agents.primaryResetAt = referenceDate(787'422'600);
    agents.weeklyResetAt = referenceDate(787'680'000);
    const QDateTime written = referenceDate(787'413'900.5);

    TempHome home;
    UserDefaults* suite = UserDefaults::suite(SettingsKeys::sharedSuiteName);
    ASSERT_NE(suite, nullptr);
    ASSERT_TRUE(SharedSnapshotStore::save(system, agents, written, UserCalendar{QTimeZone::utc()}, suite));

    // Read back the way the widget program does: from the suite file on disk.
    UserDefaults reader(suite->filePath());
    const auto bytes = reader.data(SettingsKeys::sharedSnapshotKey);
    ASSERT_TRUE(bytes.has_value());
    const auto fromStore = WidgetSharedSnapshot::decode(*bytes);
    ASSERT_TRUE(fromStore.has_value());
    EXPECT_EQ(*fromStore, *fromFixture);
    EXPECT_EQ(fromStore->updatedAt, written);
    EXPECT_EQ(fromStore->todayTokens, 1'284'032);
    EXPECT_EQ(fromStore->primaryResetAt, agents.primaryResetAt);
    EXPECT_EQ(fromStore->weeklyResetAt, agents.weeklyResetAt);
}

// Past its reset time a limit's used share is not known. The record carries each reset time, so
// that the widget program can blank the share once the time comes while this program is not
// running; a limit already reset when the record is written goes without share or reset time.
TEST(WidgetSharedSnapshot, ALimitPastItsResetHasNoShare)
{
    const QDateTime now = referenceDate(787'413'900);
    AgentUsageSnapshot agents;
    agents.primaryLimitUsed = 0.58;
    agents.weeklyLimitUsed = 0.31;
    agents.weeklyResetAt = now.addDays(3);
    const struct {
        const char* name;
        QDateTime primaryResetAt;
        bool primaryKnown;
    } cases[] = {
        {"reset nine hours ago", now.addSecs(-9 * 3600), false},
        {"reset at this moment", now, false},
        {"resets in a second", now.addSecs(1), true},
        {"no reset time", QDateTime(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        agents.primaryResetAt = c.primaryResetAt;
        const auto bytes = WidgetSharedSnapshot::make(SystemSnapshot{}, agents, now, UserCalendar{QTimeZone::utc()}).encode();
        ASSERT_TRUE(bytes.has_value());
        const QJsonObject members = QJsonDocument::fromJson(*bytes).object();
        EXPECT_EQ(members.contains(QStringLiteral("primaryLimitUsed")), c.primaryKnown);
        EXPECT_EQ(members.contains(QStringLiteral("primaryResetAt")), c.primaryKnown && c.primaryResetAt.isValid());
        EXPECT_EQ(members.value(QStringLiteral("weeklyLimitUsed")).toDouble(), 0.31);
        EXPECT_EQ(members.value(QStringLiteral("weeklyResetAt")).toDouble(), WidgetSharedSnapshot::referenceSeconds(agents.weeklyResetAt));
        const auto decoded = WidgetSharedSnapshot::decode(*bytes);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->primaryLimitUsed, c.primaryKnown ? std::optional<double>(0.58) : std::nullopt);
        EXPECT_EQ(decoded->primaryResetAt, c.primaryKnown ? c.primaryResetAt : QDateTime());
    }
}

TEST(WidgetSharedSnapshot, RoundTripKeepsExtremesAndLeavesOutAbsentMembers)
{
    const WidgetSharedSnapshot full{
        .cpuUsage = 0.1 + 0.2, // a value whose shortest form needs all 17 digits
        .memoryUsage = 1,
        .diskUsage = 0,
        .batteryLevel = 1e-9,
        .todayTokens = std::numeric_limits<std::int64_t>::max(),
        .weekTokens = std::numeric_limits<std::int64_t>::max(),
        .primaryLimitUsed = 0,
        .weeklyLimitUsed = 1,
        .primaryResetAt = referenceDate(-0.001),
        .weeklyResetAt = referenceDate(4e9),
        .updatedAt = referenceDate(-12.25),
    };
    const auto encoded = full.encode();
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(WidgetSharedSnapshot::decode(*encoded), full);

    WidgetSharedSnapshot bare = full;
    bare.batteryLevel.reset();
    bare.primaryLimitUsed.reset();
    bare.weeklyLimitUsed.reset();
    bare.primaryResetAt = QDateTime();
    bare.weeklyResetAt = QDateTime();
    const auto bareText = bare.encode();
    ASSERT_TRUE(bareText.has_value());
    for (const char* member : {"batteryLevel", "primaryLimitUsed", "weeklyLimitUsed", "primaryResetAt", "weeklyResetAt"})
        EXPECT_FALSE(bareText->contains(member)) << member;
    EXPECT_EQ(WidgetSharedSnapshot::decode(*bareText), bare);
}

TEST(WidgetSharedSnapshot, NonFiniteNumbersAreRefusedAndNothingIsWritten)
{
    TempHome home;
    UserDefaults* suite = UserDefaults::suite(SettingsKeys::sharedSuiteName);
    ASSERT_NE(suite, nullptr);
    SystemSnapshot good;
    good.cpuUsage = 0.5;
    ASSERT_TRUE(SharedSnapshotStore::save(good, AgentUsageSnapshot{}, referenceDate(10), UserCalendar{QTimeZone::utc()}, suite));
    const auto before = suite->data(SettingsKeys::sharedSnapshotKey);

    AgentUsageSnapshot bad;
    bad.primaryLimitUsed = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(SharedSnapshotStore::save(good, bad, referenceDate(20), UserCalendar{QTimeZone::utc()}, suite));
    EXPECT_EQ(suite->data(SettingsKeys::sharedSnapshotKey), before);
    EXPECT_FALSE(SharedSnapshotStore::save(good, AgentUsageSnapshot{}, referenceDate(20), UserCalendar{QTimeZone::utc()}, nullptr));
}

TEST(WidgetSharedSnapshot, DecodingRequiresTheSixPlainMembers)
{
    const QByteArray minimal =
        R"({"cpuUsage":0.5,"memoryUsage":0.25,"diskUsage":0.125,"todayTokens":3,"weekTokens":4,"updatedAt":1.5,"extra":"ignored"})";
    const auto decoded = WidgetSharedSnapshot::decode(minimal);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_FALSE(decoded->batteryLevel.has_value());
    EXPECT_FALSE(decoded->primaryLimitUsed.has_value());
    EXPECT_FALSE(decoded->weeklyLimitUsed.has_value());
    EXPECT_FALSE(decoded->primaryResetAt.isValid());
    EXPECT_FALSE(decoded->weeklyResetAt.isValid());
    EXPECT_EQ(decoded->updatedAt, referenceDate(1.5));

    struct Case {
        const char* name;
        QByteArray text;
    };
    const Case refused[] = {
        {"missing cpuUsage", R"({"memoryUsage":0,"diskUsage":0,"todayTokens":3,"weekTokens":4,"updatedAt":1})"},
        {"missing updatedAt", R"({"cpuUsage":0,"memoryUsage":0,"diskUsage":0,"todayTokens":3,"weekTokens":4})"},
        {"tokens with a fraction", R"({"cpuUsage":0,"memoryUsage":0,"diskUsage":0,"todayTokens":3.5,"weekTokens":4,"updatedAt":1})"},
        {"tokens as text", R"({"cpuUsage":0,"memoryUsage":0,"diskUsage":0,"todayTokens":"3","weekTokens":4,"updatedAt":1})"},
        {"battery as text", R"({"cpuUsage":0,"memoryUsage":0,"diskUsage":0,"batteryLevel":"1","todayTokens":3,"weekTokens":4,"updatedAt":1})"},
        {"reset as text", R"({"cpuUsage":0,"memoryUsage":0,"diskUsage":0,"todayTokens":3,"weekTokens":4,"primaryResetAt":"soon","updatedAt":1})"},
        {"reset no date can hold", R"({"cpuUsage":0,"memoryUsage":0,"diskUsage":0,"todayTokens":3,"weekTokens":4,"weeklyResetAt":1e300,"updatedAt":1})"},
        {"not an object", "[1,2,3]"},
        {"cut off", R"({"cpuUsage":0,"memoryUsage":0,"diskUs)"},
        {"empty", ""},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(WidgetSharedSnapshot::decode(c.text).has_value()) << c.name;
}

// "todayTokens" belongs to the day the agents were last read in the user's time zone, and
// "weekTokens" to their week (from the user's first weekday): just after local midnight, before
// the next scan, yesterday's total must not be shown as today's, nor last week's as this week's.
TEST(WidgetSharedSnapshot, TokensOfAnEarlierLocalDayOrWeekAreZero)
{
    const QTimeZone utcPlus8(8 * 3600);
    // 2026-12-14 is a Monday. 15:59:40 UTC is 23:59:40 at UTC+8; 16:00:05 UTC is five past
    // midnight there, the same UTC day.
    const QDateTime beforeMidnight(QDate(2026, 12, 14), QTime(15, 59, 40), QTimeZone::utc());
    const QDateTime afterMidnight(QDate(2026, 12, 14), QTime(16, 0, 5), QTimeZone::utc());
    // Sunday 23:59:40 and Monday 00:00:05 at UTC+8.
    const QDateTime beforeMonday = beforeMidnight.addDays(-1);
    const QDateTime afterMonday = afterMidnight.addDays(-1);
    struct Case {
        const char* name;
        QDateTime agentsUpdated;
        QDateTime now;
        UserCalendar calendar;
        std::int64_t today;
        std::int64_t week;
    };
    const Case cases[] = {
        {"scan before local midnight, written after it", beforeMidnight, afterMidnight, {utcPlus8, Qt::Monday}, 0, 7000},
        {"the same moments in a zone where no day has begun", beforeMidnight, afterMidnight, {QTimeZone::utc(), Qt::Monday}, 500, 7000},
        {"scan after local midnight", afterMidnight, afterMidnight.addSecs(2), {utcPlus8, Qt::Monday}, 500, 7000},
        {"scan before the week began on Monday, written after", beforeMonday, afterMonday, {utcPlus8, Qt::Monday}, 0, 0},
        {"the same moments in a week that begins on Sunday", beforeMonday, afterMonday, {utcPlus8, Qt::Sunday}, 0, 7000},
        {"scan before the week began on Tuesday, written after", beforeMidnight, afterMidnight, {utcPlus8, Qt::Tuesday}, 0, 0},
        {"scan days ago, in the week before", beforeMidnight.addDays(-3), afterMidnight, {utcPlus8, Qt::Monday}, 0, 0},
        {"scan days ago, in this week", beforeMidnight.addDays(-3), afterMidnight, {utcPlus8, Qt::Friday}, 0, 7000},
    };
    for (const Case& c : cases) {
        AgentUsageSnapshot agents;
        agents.todayMetrics.totalTokens = 500;
        agents.weekMetrics.totalTokens = 7000;
        agents.weeklyLimitUsed = 0.4;
        agents.lastUpdated = c.agentsUpdated;
        const auto record = WidgetSharedSnapshot::make(SystemSnapshot{}, agents, c.now, c.calendar);
        EXPECT_EQ(record.todayTokens, c.today) << c.name;
        EXPECT_EQ(record.weekTokens, c.week) << c.name;
        EXPECT_EQ(record.weeklyLimitUsed, 0.4) << c.name << ": the agent's own weekly limit is its own";
        EXPECT_EQ(record.updatedAt, c.now) << c.name;
    }
}

// The store's ticks after local midnight write 0 for today (and, when a week began, for the week)
// until the next scan brings the new figures. The week begins on the store's first weekday.
TEST(WidgetSharedSnapshot, StoreTicksAfterLocalMidnightWriteNoTokensForTheNewDayOrWeek)
{
    const struct {
        const char* name;
        QDateTime start; // ten seconds before local midnight at UTC+8
        Qt::DayOfWeek firstWeekday;
        std::int64_t week;
    } cases[] = {
        {"Monday night, weeks from Monday", QDateTime(QDate(2026, 12, 14), QTime(15, 59, 50), QTimeZone::utc()), Qt::Monday, 10},
        {"Saturday night, weeks from Sunday", QDateTime(QDate(2026, 12, 12), QTime(15, 59, 50), QTimeZone::utc()), Qt::Sunday, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreHarness h;
        h.calendar = {QTimeZone(8 * 3600), c.firstWeekday};
        h.clock.setNow(c.start);
        MonitorStore& store = h.make();
        store.refreshAgents();
        ASSERT_TRUE(waitFor([&] { return !store.isRefreshingAgents(); }));
        ASSERT_EQ(h.record()->todayTokens, 1);
        ASSERT_EQ(h.record()->weekTokens, 10);

        h.ticks(5); // 00:00:00 local
        ASSERT_FALSE(store.isRefreshingAgents());
        EXPECT_EQ(store.agents().todayTokens(), 1);
        ASSERT_TRUE(h.record().has_value());
        EXPECT_EQ(h.record()->todayTokens, 0);
        EXPECT_EQ(h.record()->weekTokens, c.week);

        h.ticks(10); // the next scan is due 30 s after the last one
        ASSERT_TRUE(waitFor([&] { return !store.isRefreshingAgents() && store.agents().todayTokens() == 2; }));
        EXPECT_EQ(h.record()->todayTokens, 2);
        EXPECT_EQ(h.record()->weekTokens, 20);
    }
}
