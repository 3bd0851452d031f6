#include "WidgetTestSupport.h"

#include "support/ForeignLock.h"
#include "support/NoWaitOnFifo.h"
#include "support/TempHome.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using widget::MonitorWidgetSnapshot;
using namespace widgettest;

namespace {

QJsonObject fixtureObject()
{
    return QJsonDocument::fromJson(fixtureBytes()).object();
}

QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray withMember(const char* key, const QByteArray& rawValue)
{
    // Spliced in as text so that values QJsonObject cannot hold (huge integers) stay exact.
    QJsonObject o = fixtureObject();
    o.remove(QLatin1String(key));
    QByteArray text = compact(o);
    text.chop(1);
    return text + ",\"" + key + "\":" + rawValue + "}";
}

QByteArray without(const char* key)
{
    QJsonObject o = fixtureObject();
    o.remove(QLatin1String(key));
    return compact(o);
}

} // namespace

TEST(WidgetRecord, FixtureDecodesEveryMember)
{
    const auto record = MonitorWidgetSnapshot::decode(fixtureBytes());
    ASSERT_TRUE(record.has_value());
    EXPECT_DOUBLE_EQ(record->cpuUsage, 0.2734);
    EXPECT_DOUBLE_EQ(record->memoryUsage, 0.6121);
    EXPECT_DOUBLE_EQ(record->diskUsage, 0.4489);
    EXPECT_EQ(record->batteryLevel, 0.87);
    EXPECT_EQ(record->todayTokens, 1284032);
    EXPECT_EQ(record->weekTokens, 9876543);
    EXPECT_EQ(record->primaryLimitUsed, 0.29);
    EXPECT_EQ(record->weeklyLimitUsed, 0.415);
    EXPECT_EQ(record->primaryResetAt, utc(2025, 12, 14, 16, 30));
    EXPECT_EQ(record->weeklyResetAt, utc(2025, 12, 17, 16, 0));
    EXPECT_EQ(record->updatedAt, utc(2025, 12, 14, 14, 5).addMSecs(500));
    EXPECT_TRUE(record->hasLiveData());
}

TEST(WidgetRecord, LoadReadsTheFixtureFromTheGroupSuite)
{
    TempHome home;
    writeSuite(fixtureBytes());
    EXPECT_EQ(MonitorWidgetSnapshot::load(), *MonitorWidgetSnapshot::decode(fixtureBytes()));

    // Every load reads the suite again: a newer record shows at once.
    QJsonObject newer = fixtureObject();
    newer.insert(QStringLiteral("todayTokens"), 7);
    writeSuite(compact(newer));
    EXPECT_EQ(MonitorWidgetSnapshot::load().todayTokens, 7);
}

TEST(WidgetRecord, BadRecordsAreRejectedAsAWhole)
{
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"not JSON", "cpuUsage=0.3"},
        {"truncated", fixtureBytes().left(40)},
        {"an array", "[" + fixtureBytes() + "]"},
        {"a number", "0.3"},
        {"cpuUsage missing", without("cpuUsage")},
        {"memoryUsage missing", without("memoryUsage")},
        {"diskUsage missing", without("diskUsage")},
        {"todayTokens missing", without("todayTokens")},
        {"weekTokens missing", without("weekTokens")},
        {"updatedAt missing", without("updatedAt")},
        {"todayTokens a string", withMember("todayTokens", "\"1284032\"")},
        {"todayTokens a fraction", withMember("todayTokens", "1.5")},
        {"todayTokens beyond 64 bits", withMember("todayTokens", "9223372036854775808")},
        {"weekTokens a Boolean", withMember("weekTokens", "true")},
        {"cpuUsage null", withMember("cpuUsage", "null")},
        {"diskUsage a string", withMember("diskUsage", "\"0.4\"")},
        {"batteryLevel a string", withMember("batteryLevel", "\"full\"")},
        {"weeklyLimitUsed an object", withMember("weeklyLimitUsed", "{}")},
        {"primaryResetAt a string", withMember("primaryResetAt", "\"2025-12-14T16:30:00Z\"")},
        {"weeklyResetAt no date can hold", withMember("weeklyResetAt", "-1e300")},
        {"updatedAt a string", withMember("updatedAt", "\"2025-12-14T14:05:00Z\"")},
        {"updatedAt no date can hold", withMember("updatedAt", "1e300")},
    };
    TempHome home;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(MonitorWidgetSnapshot::decode(c.bytes).has_value());
        writeSuite(c.bytes);
        const MonitorWidgetSnapshot loaded = MonitorWidgetSnapshot::load();
        EXPECT_EQ(loaded, MonitorWidgetSnapshot::empty());
        EXPECT_FALSE(loaded.hasLiveData());
    }
}

TEST(WidgetRecord, OptionalMembersMayBeMissingOrNull)
{
    auto record = MonitorWidgetSnapshot::decode(withMember("batteryLevel", "null"));
    ASSERT_TRUE(record.has_value());
    EXPECT_FALSE(record->batteryLevel.has_value());
    EXPECT_EQ(record->primaryLimitUsed, 0.29);

    QJsonObject desktop = fixtureObject();
    for (const char* key : {"batteryLevel", "primaryLimitUsed", "weeklyLimitUsed", "primaryResetAt", "weeklyResetAt"})
        desktop.remove(QLatin1String(key));
    record = MonitorWidgetSnapshot::decode(compact(desktop));
    ASSERT_TRUE(record.has_value());
    EXPECT_FALSE(record->batteryLevel.has_value());
    EXPECT_FALSE(record->primaryLimitUsed.has_value());
    EXPECT_FALSE(record->weeklyLimitUsed.has_value());
    EXPECT_FALSE(record->primaryResetAt.isValid());
    EXPECT_FALSE(record->weeklyResetAt.isValid());
    EXPECT_EQ(record->todayTokens, 1284032);

    // A record of an earlier version of the main program: shares without reset times.
    QJsonObject older = fixtureObject();
    older.remove(QStringLiteral("primaryResetAt"));
    older.remove(QStringLiteral("weeklyResetAt"));
    record = MonitorWidgetSnapshot::decode(compact(older));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->primaryLimitUsed, 0.29);
    EXPECT_FALSE(record->primaryResetAt.isValid());
    record = MonitorWidgetSnapshot::decode(withMember("weeklyResetAt", "null"));
    ASSERT_TRUE(record.has_value());
    EXPECT_FALSE(record->weeklyResetAt.isValid());
    EXPECT_EQ(record->primaryResetAt, utc(2025, 12, 14, 16, 30));
}

TEST(WidgetRecord, ValuesAreTakenAsWritten)
{
    // Extra members are ignored; nothing is clamped or range-checked.
    QByteArray bytes = withMember("cpuUsage", "1.2");
    bytes = bytes.replace("\"memoryUsage\"", "\"gpuUsage\":0.5,\"memoryUsage\"");
    auto record = MonitorWidgetSnapshot::decode(bytes);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->cpuUsage, 1.2);

    record = MonitorWidgetSnapshot::decode(withMember("primaryLimitUsed", "-0.2"));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->primaryLimitUsed, -0.2);

    record = MonitorWidgetSnapshot::decode(withMember("todayTokens", "9223372036854775807"));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->todayTokens, std::numeric_limits<qint64>::max());

    record = MonitorWidgetSnapshot::decode(withMember("weekTokens", "-5"));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->weekTokens, -5);
}

TEST(WidgetRecord, TheReferenceDateIsLiveAndTheDistantPastIsNot)
{
    auto record = MonitorWidgetSnapshot::decode(withMember("updatedAt", "0"));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->updatedAt, utc(2001, 1, 1, 0, 0));
    EXPECT_TRUE(record->hasLiveData());

    const double distantPast = MonitorWidgetSnapshot::referenceSeconds(MonitorWidgetSnapshot::distantPast());
    record = MonitorWidgetSnapshot::decode(withMember("updatedAt", QByteArray::number(distantPast, 'f', 0)));
    ASSERT_TRUE(record.has_value());
    EXPECT_FALSE(record->hasLiveData());
}

TEST(WidgetRecord, SuiteProblemsGiveTheEmptyRecord)
{
    TempHome home;
    EXPECT_EQ(MonitorWidgetSnapshot::load(), MonitorWidgetSnapshot::empty()) << "no suite yet";

    const struct {
        const char* name;
        QByteArray suite;
    } cases[] = {
        {"suite not JSON", "{\"monitor.snapshot.v1\":"},
        {"suite an array", "[]"},
        {"no record", "{\"settings.appLanguage\":\"en\"}"},
        {"record stored as text", "{\"monitor.snapshot.v1\":" + QJsonDocument::fromJson(fixtureBytes()).toJson(QJsonDocument::Compact) + "}"},
        {"record stored as a string", "{\"monitor.snapshot.v1\":\"" + fixtureBytes().toBase64() + "\"}"},
        {"broken base64", "{\"monitor.snapshot.v1\":{\"$data\":\"e30*!\"}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeRawSuite(c.suite);
        EXPECT_EQ(MonitorWidgetSnapshot::load(), MonitorWidgetSnapshot::empty());
    }
}

// Something other than a file where the suite belongs (a FIFO, a link to one, a link loop) gives
// the empty record at once: no open or read waits for a writer that never comes.
TEST(WidgetRecord, ASuiteThatIsNoFileGivesTheEmptyRecordWithoutWaiting)
{
    for (const SuiteStandIn& c : {fifoSuite, linkToFifoSuite, linkLoopSuite}) {
        SCOPED_TRACE(c.name);
        TempHome home;
        FixtureTree elsewhere;
        const QString path = widget::GroupSuite::filePath();
        QDir().mkpath(QFileInfo(path).path());
        c.make(path, elsewhere);
        MonitorWidgetSnapshot loaded = MonitorWidgetSnapshot::placeholder();
        EXPECT_TRUE(returnsWithoutAWriter([&] { loaded = MonitorWidgetSnapshot::load(); },
                                          {path, elsewhere.path(QStringLiteral("pipe"))}));
        EXPECT_EQ(loaded, MonitorWidgetSnapshot::empty());
    }
}

// Another program's lock on the suite (a backup tool copying it) holds a load back a moment at
// most, and the record is read all the same.
TEST(WidgetRecord, AnotherProgramsLockDoesNotHoldTheLoad)
{
    TempHome home;
    writeSuite(fixtureBytes());
    ForeignLock lock(widget::GroupSuite::filePath());
    ASSERT_TRUE(lock.isHeld());
    MonitorWidgetSnapshot loaded = MonitorWidgetSnapshot::empty();
    EXPECT_TRUE(returnsUnderLock([&] { loaded = MonitorWidgetSnapshot::load(); }, lock));
    EXPECT_EQ(loaded, *MonitorWidgetSnapshot::decode(fixtureBytes()));
}

TEST(WidgetRecord, BuiltInValues)
{
    const MonitorWidgetSnapshot& placeholder = MonitorWidgetSnapshot::placeholder();
    EXPECT_TRUE(placeholder.hasLiveData());
    EXPECT_EQ(placeholder.todayTokens, 128400);
    EXPECT_EQ(placeholder.weekTokens, 624800);
    EXPECT_EQ(placeholder.batteryLevel, 0.82);
    EXPECT_EQ(&MonitorWidgetSnapshot::placeholder(), &placeholder);
    EXPECT_EQ(MonitorWidgetSnapshot::placeholder().updatedAt, placeholder.updatedAt);

    const MonitorWidgetSnapshot& empty = MonitorWidgetSnapshot::empty();
    EXPECT_FALSE(empty.hasLiveData());
    EXPECT_EQ(empty.cpuUsage, 0);
    EXPECT_FALSE(empty.batteryLevel.has_value());
    EXPECT_FALSE(empty.primaryLimitUsed.has_value());
}

TEST(WidgetRecord, EncodeWritesTheSameFormInFieldOrder)
{
    const MonitorWidgetSnapshot fixture = *MonitorWidgetSnapshot::decode(fixtureBytes());
    EXPECT_EQ(fixture.encode(),
        QByteArray("{\"cpuUsage\":0.2734,\"memoryUsage\":0.6121,\"diskUsage\":0.4489,\"batteryLevel\":0.87,"
                   "\"todayTokens\":1284032,\"weekTokens\":9876543,\"primaryLimitUsed\":0.29,"
                   "\"weeklyLimitUsed\":0.415,\"primaryResetAt\":787422600,\"weeklyResetAt\":787680000,"
                   "\"updatedAt\":787413900.5}"));

    MonitorWidgetSnapshot desktop = fixture;
    desktop.batteryLevel.reset();
    desktop.weeklyLimitUsed.reset();
    const QByteArray encoded = desktop.encode();
    EXPECT_FALSE(encoded.contains("batteryLevel"));
    EXPECT_FALSE(encoded.contains("weeklyLimitUsed"));
    EXPECT_EQ(MonitorWidgetSnapshot::decode(encoded), desktop);

    MonitorWidgetSnapshot broken = fixture;
    broken.cpuUsage = std::nan("");
    EXPECT_TRUE(broken.encode().isEmpty()) << "JSON has no NaN";
}
