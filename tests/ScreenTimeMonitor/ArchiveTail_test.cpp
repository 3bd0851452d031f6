#include "ScreenTimeMonitor/ArchiveTail.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

ActivitySpan span(double start, double end, const char* app)
{
    return ActivitySpan{start, end, ActivityApp{QString::fromUtf8(app), QString::fromUtf8(app)}};
}

// The record as saved: A, B and C, the last starting at 50. Then, until quitting, C grew to 75 and D
// came: the tail of that save.
const QList<ActivitySpan> kSaved{span(10, 20, "A"), span(30, 40, "B"), span(50, 60, "C")};
const QList<ActivitySpan> kAtQuit{span(10, 20, "A"), span(30, 40, "B"), span(50, 75, "C"), span(80, 90, "D")};
const ActivityArchive kSave{1, 0.0, true, kSaved};
const ArchiveTail kTail = ArchiveTail::after(50, ActivityArchive{1, 0.0, false, kAtQuit});

TEST(ArchiveTail, HoldsTheSpansThatEndAfterTheSavesLastStart)
{
    EXPECT_EQ(kTail.from, 50);
    EXPECT_EQ(kTail.record, (ActivityArchive{1, 0.0, false, {span(50, 75, "C"), span(80, 90, "D")}}));
    EXPECT_EQ(ArchiveTail::after(std::nullopt, kSave).record.spans, kSaved) << "no save: every span";
    EXPECT_TRUE(ArchiveTail::after(60, kSave).record.spans.isEmpty());
    for (const ArchiveTail& tail : {kTail, ArchiveTail::after(std::nullopt, kSave)})
        EXPECT_EQ(ArchiveTail::decode(tail.encode()), tail);
    EXPECT_FALSE(ArchiveTail::decode(R"({"version":1,"enabled":false,"spans":[],"from":"50"})"));
}

// The shapes a tail that does not continue the archive takes, and where it goes, are tested with
// the files beside the archive (ScreenTimeMonitor.TailBesideTheArchive...).
TEST(ArchiveTail, ContinuesTheSaveItNamesOrALaterSaveOfTheSameRecord)
{
    const QList<ActivitySpan> merged{span(10, 20, "A"), span(30, 40, "B"), span(50, 75, "C"), span(80, 90, "D")};
    const struct {
        const char* name;
        std::optional<ActivityArchive> stored;
        ArchiveTail tail;
        std::optional<QList<ActivitySpan>> spans;
    } cases[] = {
        {"the save it names", kSave, kTail, merged},
        {"a later save that ended after the tail was made",
         ActivityArchive{1, 0.0, true, {span(10, 20, "A"), span(30, 40, "B"), span(50, 70, "C"), span(80, 85, "D")}}, kTail,
         merged},
        {"the same save as the tail: merging twice", ActivityArchive{1, 0.0, false, merged}, kTail, merged},
        {"a later save, pruned at the front", ActivityArchive{1, 0.0, true, {span(30, 40, "B"), span(50, 60, "C")}}, kTail,
         QList<ActivitySpan>{span(30, 40, "B"), span(50, 75, "C"), span(80, 90, "D")}},
        {"a later save with a span the tail does not have",
         ActivityArchive{1, 0.0, true, {span(10, 20, "A"), span(30, 40, "B"), span(50, 60, "C"), span(62, 70, "X")}}, kTail,
         std::nullopt},
        {"no archive, where the tail names a save", std::nullopt, kTail, std::nullopt},
        {"no archive, and none when the tail was made", std::nullopt, ArchiveTail::after(std::nullopt, kSave), kSaved},
        {"a record never switched on, and no save when the tail was made", ActivityArchive{}, ArchiveTail::after(std::nullopt, kSave),
         kSaved},
        {"a clock set back: the tail begins before its point",
         kSave, ArchiveTail{50, ActivityArchive{1, 0.0, true, {span(35, 70, "E")}}},
         QList<ActivitySpan>{span(10, 20, "A"), span(30, 35, "B"), span(35, 70, "E")}},
        {"a clock set back, and a later save that recorded on after the tail",
         ActivityArchive{1, 0.0, true, {span(10, 20, "A"), span(30, 40, "B"), span(50, 60, "C"), span(75, 99, "F")}},
         ArchiveTail{50, ActivityArchive{1, 0.0, true, {span(35, 70, "E")}}}, std::nullopt},
        {"a tail whose span ends before it starts",
         kSave, ArchiveTail{50, ActivityArchive{1, 0.0, true, {span(55, 45, "E")}}}, std::nullopt},
        {"a tail that names a save but holds no span", kSave, ArchiveTail{50, ActivityArchive{1, 0.0, true, {}}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ActivityArchive> result = c.tail.mergeInto(c.stored);
        ASSERT_EQ(result.has_value(), c.spans.has_value());
        if (!result)
            continue;
        EXPECT_EQ(result->spans, *c.spans);
        EXPECT_EQ(result->startedAt, c.tail.record.startedAt);
        EXPECT_EQ(result->enabled, c.tail.record.enabled) << "the switch as it was at quit";
        // Merged again, the tail is the same or no longer continues the result: nothing changes.
        const std::optional<ActivityArchive> again = c.tail.mergeInto(result);
        EXPECT_TRUE(!again || *again == *result) << "merging twice changes nothing";
    }
}

// A run that quit before it had read the archive kept its spans in a tail that appends. They go
// after the stored spans only into the record they were recorded for (its first switch-on, recording
// on) and only where every stored span ended before they began: a record cleared and switched on
// again, a paused one, one restored from another copy, and the same tail merged and saved once
// already are left as they are.
TEST(ArchiveTail, AppendsToTheSameRecordOnlyAfterEverythingStored)
{
    const QList<ActivitySpan> run{span(100, 110, "E"), span(110, 130, "F")};
    const ArchiveTail appending{std::nullopt, ActivityArchive{1, 0.0, true, run}, true};
    QList<ActivitySpan> appended = kSaved;
    appended.append(run);
    const struct {
        const char* name;
        std::optional<ActivityArchive> stored;
        std::optional<QList<ActivitySpan>> spans;
    } cases[] = {
        {"the record it was recorded for", kSave, appended},
        {"that record without a span", ActivityArchive{1, 0.0, true, {}}, run},
        {"a stored span that ends where the tail begins", ActivityArchive{1, 0.0, true, {span(90, 100, "X")}},
         QList<ActivitySpan>{span(90, 100, "X"), span(100, 110, "E"), span(110, 130, "F")}},
        {"a stored span that ends after the tail began", ActivityArchive{1, 0.0, true, {span(90, 100.5, "X")}}, std::nullopt},
        {"the record with the tail merged and saved already", ActivityArchive{1, 0.0, true, appended}, std::nullopt},
        {"the record paused", ActivityArchive{1, 0.0, false, kSaved}, std::nullopt},
        {"another record: another first switch-on", ActivityArchive{1, 5.0, true, {span(10, 20, "A")}}, std::nullopt},
        {"a record never switched on", ActivityArchive{}, std::nullopt},
        {"no archive", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ActivityArchive> result = appending.mergeInto(c.stored);
        ASSERT_EQ(result.has_value(), c.spans.has_value());
        if (!result)
            continue;
        EXPECT_EQ(result->spans, *c.spans);
        EXPECT_EQ(result->startedAt, c.stored->startedAt);
        EXPECT_TRUE(result->enabled);
        EXPECT_FALSE(appending.mergeInto(result)) << "merged once, it ends after the tail begins";
    }
    EXPECT_FALSE((ArchiveTail{std::nullopt, ActivityArchive{1, 0.0, true, {}}, true}.mergeInto(kSave))) << "a tail of nothing";
}

// The mark that a tail appends is written as "appends": true and read back; a tail with that mark
// and a point as well, or with a mark that is not a truth value, is no tail of this program's.
TEST(ArchiveTail, TheMarkThatATailAppends)
{
    const ArchiveTail appending{std::nullopt, ActivityArchive{1, 0.0, true, {span(100, 110, "E")}}, true};
    EXPECT_TRUE(appending.encode().contains(R"("appends":true)"));
    EXPECT_EQ(ArchiveTail::decode(appending.encode()), appending);
    EXPECT_FALSE(kTail.encode().contains("appends"));
    const struct {
        const char* name;
        QByteArray json;
        std::optional<bool> appends;
    } cases[] = {
        {"appends", R"({"version":1,"appends":true,"startedAt":0,"enabled":true,"spans":[]})", true},
        {"appends false: a tail without a point", R"({"version":1,"appends":false,"startedAt":0,"enabled":true,"spans":[]})", false},
        {"appends null", R"({"version":1,"appends":null,"startedAt":0,"enabled":true,"spans":[]})", false},
        {"appends and a point", R"({"version":1,"appends":true,"from":0,"startedAt":0,"enabled":true,"spans":[]})", std::nullopt},
        {"appends as a number", R"({"version":1,"appends":1,"startedAt":0,"enabled":true,"spans":[]})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ArchiveTail> tail = ArchiveTail::decode(c.json);
        ASSERT_EQ(tail.has_value(), c.appends.has_value());
        if (tail) {
            EXPECT_EQ(tail->appends, *c.appends);
        }
    }
}

} // namespace
