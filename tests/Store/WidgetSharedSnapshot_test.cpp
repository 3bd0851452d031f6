#include "StoreHarness.h"

#include <QFile>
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
    const QDateTime written = referenceDate(787'413'900.5);

    TempHome home;
    UserDefaults* suite = UserDefaults::suite(SettingsKeys::sharedSuiteName);
    ASSERT_NE(suite, nullptr);
    ASSERT_TRUE(SharedSnapshotStore::save(system, agents, written, QTimeZone::utc(), suite));

    // Read back the way the widget program does: from the suite file on disk.
    UserDefaults reader(suite->filePath());
    const auto bytes = reader.data(SettingsKeys::sharedSnapshotKey);
    ASSERT_TRUE(bytes.has_value());
    const auto fromStore = WidgetSharedSnapshot::decode(*bytes);
    ASSERT_TRUE(fromStore.has_value());
    EXPECT_EQ(*fromStore, *fromFixture);
    EXPECT_EQ(fromStore->updatedAt, written);
    EXPECT_EQ(fromStore->todayTokens, 1'284'032);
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
        .updatedAt = referenceDate(-12.25),
    };
    const auto encoded = full.encode();
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(WidgetSharedSnapshot::decode(*encoded), full);

    WidgetSharedSnapshot bare = full;
    bare.batteryLevel.reset();
    bare.primaryLimitUsed.reset();
    bare.weeklyLimitUsed.reset();
    const auto bareText = bare.encode();
    ASSERT_TRUE(bareText.has_value());
    for (const char* member : {"batteryLevel", "primaryLimitUsed", "weeklyLimitUsed"})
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
    ASSERT_TRUE(SharedSnapshotStore::save(good, AgentUsageSnapshot{}, referenceDate(10), QTimeZone::utc(), suite));
    const auto before = suite->data(SettingsKeys::sharedSnapshotKey);

    AgentUsageSnapshot bad;
    bad.primaryLimitUsed = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(SharedSnapshotStore::save(good, bad, referenceDate(20), QTimeZone::utc(), suite));
    EXPECT_EQ(suite->data(SettingsKeys::sharedSnapshotKey), before);
    EXPECT_FALSE(SharedSnapshotStore::save(good, AgentUsageSnapshot{}, referenceDate(20), QTimeZone::utc(), nullptr));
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
        {"not an object", "[1,2,3]"},
        {"cut off", R"({"cpuUsage":0,"memoryUsage":0,"diskUs)"},
        {"empty", ""},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(WidgetSharedSnapshot::decode(c.text).has_value()) << c.name;
}

// "todayTokens" belongs to the day the agents were last read in the user's time zone: just after
// local midnight, before the next scan, yesterday's total must not be shown as today's. The week
// figure carries on, as it does in the widget.
TEST(WidgetSharedSnapshot, TodayTokensOfAnEarlierLocalDayAreZero)
{
    const QTimeZone utcPlus8(8 * 3600);
    // 15:59:40 UTC is 23:59:40 at UTC+8; 16:00:05 UTC is five past midnight there, the same UTC day.
    const QDateTime beforeMidnight(QDate(2026, 12, 14), QTime(15, 59, 40), QTimeZone::utc());
    const QDateTime afterMidnight(QDate(2026, 12, 14), QTime(16, 0, 5), QTimeZone::utc());
    struct Case {
        const char* name;
        QDateTime agentsUpdated;
        QDateTime now;
        QTimeZone zone;
        std::int64_t today;
    };
    const Case cases[] = {
        {"scan before local midnight, written after it", beforeMidnight, afterMidnight, utcPlus8, 0},
        {"the same moments in a zone where no day has begun", beforeMidnight, afterMidnight, QTimeZone::utc(), 500},
        {"scan after local midnight", afterMidnight, afterMidnight.addSecs(2), utcPlus8, 500},
        {"scan days ago", beforeMidnight.addDays(-3), afterMidnight, utcPlus8, 0},
    };
    for (const Case& c : cases) {
        AgentUsageSnapshot agents;
        agents.todayMetrics.totalTokens = 500;
        agents.weekMetrics.totalTokens = 7000;
        agents.lastUpdated = c.agentsUpdated;
        const auto record = WidgetSharedSnapshot::make(SystemSnapshot{}, agents, c.now, c.zone);
        EXPECT_EQ(record.todayTokens, c.today) << c.name;
        EXPECT_EQ(record.weekTokens, 7000) << c.name;
        EXPECT_EQ(record.updatedAt, c.now) << c.name;
    }
}

// The store's ticks after local midnight write 0 for today until the next scan brings the new
// day's figures.
TEST(WidgetSharedSnapshot, StoreTicksAfterLocalMidnightWriteNoTokensForToday)
{
    StoreHarness h;
    h.timeZone = QTimeZone(8 * 3600);
    h.clock.setNow(QDateTime(QDate(2026, 12, 14), QTime(15, 59, 50), QTimeZone::utc()));
    MonitorStore& store = h.make();
    store.refreshAgents();
    ASSERT_TRUE(waitFor([&] { return !store.isRefreshingAgents(); }));
    ASSERT_EQ(h.record()->todayTokens, 1);

    h.ticks(5); // 00:00:00 local
    ASSERT_FALSE(store.isRefreshingAgents());
    EXPECT_EQ(store.agents().todayTokens(), 1);
    ASSERT_TRUE(h.record().has_value());
    EXPECT_EQ(h.record()->todayTokens, 0);
    EXPECT_EQ(h.record()->weekTokens, 10);

    h.ticks(10); // the next scan is due 30 s after the last one
    ASSERT_TRUE(waitFor([&] { return !store.isRefreshingAgents() && store.agents().todayTokens() == 2; }));
    EXPECT_EQ(h.record()->todayTokens, 2);
}
