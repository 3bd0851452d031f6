// The day and the hour each Codex token lands on. Sessions that run past midnight are read
// with every range start outside them and with a week start inside them; every day's bucket must
// hold the increments stamped that day, whatever the first weekday, the scan's time and the zone,
// and whether a file was read before (from its end or whole) or not.

#include "AgentLogFixtures.h"

#include "AgentUsage/AgentUsageCollector.h"
#include "support/FixtureTree.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

using namespace AgentLogFixtures;

namespace {

// Local times of March 2026 (the 1st is a Sunday; the 18th a Wednesday).
struct Reading {
    int day;
    const char* time;
    std::int64_t total; // the session's total after this reading
};

struct Session {
    QByteArray id;
    int startDay;
    const char* startTime;
    std::vector<Reading> readings;
    // Written by a current release: a token_usage_record beside each token_count.
    bool currentRelease = false;
};

const std::vector<Session>& sessions()
{
    static const std::vector<Session> list = {
        // The 5th to the 7th, long before every range start.
        {"0199a000-0000-7000-8000-00000000000a", 5, "22:00:00",
         {{5, "22:10:00", 1000}, {5, "23:50:00", 2500}, {6, "00:20:00", 4000}, {7, "09:00:00", 4600}}},
        // A current release's session from the 8th into the 9th.
        {"0199a000-0000-7000-8000-00000000000f", 8, "23:00:00", {{8, "23:10:00", 600}, {9, "00:50:00", 1500}}, true},
        // One day only.
        {"0199a000-0000-7000-8000-00000000000d", 10, "10:00:00", {{10, "10:05:00", 800}, {10, "11:00:00", 2000}}},
        // Saturday night into Sunday: a week that begins on Sunday begins inside it.
        {"0199a000-0000-7000-8000-00000000000b", 14, "22:00:00", {{14, "22:05:00", 700}, {15, "01:30:00", 1900}}},
        // Sunday night into Monday: a week that begins on Monday begins inside it.
        {"0199a000-0000-7000-8000-00000000000c", 15, "21:00:00",
         {{15, "21:30:00", 3000}, {16, "00:40:00", 3800}, {16, "02:00:00", 5000}}},
        // Tuesday night into Wednesday the 18th.
        {"0199a000-0000-7000-8000-00000000000e", 17, "23:00:00", {{17, "23:30:00", 400}, {18, "00:30:00", 1000}}},
    };
    return list;
}

// Tokens per day of March and per hour of the 18th, added up by hand from the readings above.
const std::map<int, std::int64_t> tokensOnDay = {{5, 2500},         {6, 1500}, {7, 600},  {8, 600}, {9, 900},
                                                 {10, 2000},        {14, 700}, {15, 1200 + 3000}, {16, 2000},
                                                 {17, 400},         {18, 600}};
const std::map<int, std::int64_t> tokensInHourOfThe18th = {{0, 600}};
constexpr std::int64_t monthTokens = 4600 + 1500 + 2000 + 1900 + 5000 + 1000;

QDateTime local(int day, const char* time, const QTimeZone& zone)
{
    return QDateTime(QDate(2026, 3, day), QTime::fromString(QString::fromLatin1(time), QStringLiteral("hh:mm:ss")), zone);
}

// Nine tenths input, two thirds of that from the cache.
CodexUsage usageOf(std::int64_t total) { return {total * 9 / 10, total * 6 / 10, total - total * 9 / 10}; }

void writeSessions(FixtureTree& tree, const QTimeZone& zone)
{
    for (const Session& session : sessions()) {
        const QDateTime started = local(session.startDay, session.startTime, zone);
        CodexRolloutWriter writer(session.id, started, {}, {}, session.currentRelease ? "0.169.0" : "0.46.0");
        std::int64_t before = 0;
        QDateTime last;
        for (const Reading& reading : session.readings) {
            last = local(reading.day, reading.time, zone);
            writer.turn(last.addSecs(-20));
            if (session.currentRelease)
                writer.response(last, usageOf(reading.total - before));
            else
                writer.olderResponse(last, usageOf(reading.total - before));
            before = reading.total;
        }
        const QString path = codexSessionsPath(started, zone, session.id);
        tree.write(path, writer.bytes());
        tree.touch(path, last.addSecs(5));
    }
}

std::int64_t sum(const QList<AgentUsageBucket>& buckets)
{
    std::int64_t total = 0;
    for (const AgentUsageBucket& bucket : buckets)
        total += bucket.metrics.totalTokens;
    return total;
}

// The day buckets against the tokens stamped on each day, and each range against its buckets.
void expectDays(const AgentUsageSnapshot& snapshot, const QTimeZone& zone, const QDateTime& now)
{
    const auto expectedOn = [&](const AgentUsageBucket& bucket) -> std::int64_t {
        const QDate day = bucket.start().toTimeZone(zone).date();
        if (day.year() != 2026 || day.month() != 3)
            return 0;
        const auto found = tokensOnDay.find(day.day());
        return found == tokensOnDay.end() ? 0 : found->second;
    };
    ASSERT_EQ(snapshot.monthlyUsage.size(), 31);
    for (const AgentUsageBucket& bucket : snapshot.monthlyUsage)
        EXPECT_EQ(bucket.metrics.totalTokens, expectedOn(bucket)) << "month, " << bucket.start().toTimeZone(zone).toString(Qt::ISODate).toStdString();
    ASSERT_EQ(snapshot.weeklyUsage.size(), 7);
    for (const AgentUsageBucket& bucket : snapshot.weeklyUsage)
        EXPECT_EQ(bucket.metrics.totalTokens, expectedOn(bucket)) << "week, " << bucket.start().toTimeZone(zone).toString(Qt::ISODate).toStdString();
    ASSERT_EQ(snapshot.hourlyUsage.size(), 24);
    const bool the18th = now.toTimeZone(zone).date() == QDate(2026, 3, 18);
    for (int hour = 0; hour < 24; ++hour) {
        const auto found = tokensInHourOfThe18th.find(hour);
        const std::int64_t expected = the18th && found != tokensInHourOfThe18th.end() ? found->second : 0;
        EXPECT_EQ(snapshot.hourlyUsage[hour].metrics.totalTokens, expected) << "hour " << hour;
    }
    EXPECT_EQ(snapshot.monthMetrics.totalTokens, monthTokens);
    EXPECT_EQ(sum(snapshot.monthlyUsage), monthTokens);
    EXPECT_EQ(snapshot.weekMetrics.totalTokens, sum(snapshot.weeklyUsage));
    EXPECT_EQ(snapshot.todayMetrics.totalTokens, sum(snapshot.hourlyUsage));
}

class CodexDaysTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CodexDaysTest, EveryIncrementLandsOnTheDayOfItsReading)
{
    const QTimeZone zone(GetParam());
    ASSERT_TRUE(zone.isValid());
    FixtureTree tree;
    writeSessions(tree, zone);
    const QList<AgentLogSource> sources{AgentLogSource{
        AgentLogProvider::codex, AgentLogLocation{tree.path(".codex"), tree.path(".codex/sessions")}}};
    // Wednesday the 18th, the Saturday after, and the Sunday after that.
    const QDateTime nows[] = {local(18, "09:32:00", zone), local(21, "20:00:00", zone), local(29, "12:00:00", zone)};

    for (const Qt::DayOfWeek firstDay : {Qt::Monday, Qt::Sunday}) {
        const UserCalendar calendar{zone, firstDay};
        // One collector goes through all three times, keeping what it read, as the program does.
        AgentUsageCollector kept(calendar, {});
        for (const QDateTime& now : nows) {
            SCOPED_TRACE(QStringLiteral("weeks from %1, now %2")
                             .arg(firstDay == Qt::Monday ? QStringLiteral("Monday") : QStringLiteral("Sunday"),
                                  now.toString(Qt::ISODate))
                             .toStdString());
            {
                SCOPED_TRACE("kept collector");
                expectDays(kept.collect(sources, now), zone, now);
            }
            {
                SCOPED_TRACE("unchanged rescan");
                expectDays(kept.collect(sources, now), zone, now);
            }
            {
                SCOPED_TRACE("cold");
                AgentUsageCollector cold(calendar, {});
                expectDays(cold.collect(sources, now), zone, now);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, CodexDaysTest, ::testing::Values("UTC", "Asia/Shanghai", "America/New_York"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             QString name = QString::fromLatin1(info.param);
                             name.replace(QLatin1Char('/'), QLatin1Char('_'));
                             return name.toStdString();
                         });

} // namespace
