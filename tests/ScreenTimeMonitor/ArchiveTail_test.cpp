#include "ScreenTimeMonitor/ArchiveTail.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

// A tail is read in blocks, so that one of a month costs its spans and not a copy of its bytes: a
// tail handed over a few bytes at a time reads as it does whole, whatever falls at the cut, in
// every shape this program and its earlier releases write (escapes, names outside the Basic
// Multilingual Plane, a lone surrogate, white space) and the shapes JSON allows inside the spans.
TEST(ArchiveTail, ReadInPiecesItReadsAsItDoesWhole)
{
    const ActivityApp odd{QStringLiteral("org.example.\"Quoted\"\\Path\n"), QString::fromUtf8("编辑器 😀") + QChar(0xD800)};
    const struct {
        const char* name;
        QByteArray json;
        ArchiveTail expected;
    } cases[] = {
        {"as this program writes it", kTail.encode(), kTail},
        {"a tail that appends", ArchiveTail{std::nullopt, ActivityArchive{1, 3.5, true, {span(100, 110, "E")}}, true}.encode(),
         ArchiveTail{std::nullopt, ActivityArchive{1, 3.5, true, {span(100, 110, "E")}}, true}},
        {"no point, no spans", ArchiveTail{std::nullopt, ActivityArchive{1, 0.0, false, {}}}.encode(),
         ArchiveTail{std::nullopt, ActivityArchive{1, 0.0, false, {}}}},
        {"escaped and unusual names", ArchiveTail{50, ActivityArchive{1, 0.0, true, {ActivitySpan{50, 60, odd}}}}.encode(),
         ArchiveTail{50, ActivityArchive{1, 0.0, true, {ActivitySpan{50, 60, odd}}}}},
        {"white space, escaped member names, unknown members, the later of two",
         " \n{ \"version\" : 1 , \"fr\\u006fm\":7, \"x\": {\"y\": [1, \"]}\"]}, \"from\" : 50 ,\"startedAt\":null, "
         "\"enabled\":false ,\n\"spans\" : [ {\"q\":[{}],\"start\":50, \"end\":1 ,\"end\":75,\"app\":{\"name\":\"C\",\"id\":\"C\",\"z\":null}}"
         " ,\r\n{\"app\":{\"id\":\"D\",\"name\":\"D\"},\"start\":80,\"end\":90} ] } \n",
         ArchiveTail{50, ActivityArchive{1, std::nullopt, false, {span(50, 75, "C"), span(80, 90, "D")}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArchiveTail::decode(c.json), c.expected);
        for (const qsizetype piece : {1, 2, 3, 7, 64}) {
            SCOPED_TRACE(piece);
            qsizetype at = 0;
            const std::optional<ArchiveTail> read = ArchiveTail::read([&](char* buffer, qsizetype size) {
                const qsizetype n = std::min({size, piece, c.json.size() - at});
                std::memcpy(buffer, c.json.constData() + at, size_t(n));
                at += n;
                return n;
            });
            EXPECT_EQ(read, c.expected);
        }
    }
}

// What is not a tail of this program's is told from the first bytes that are not, and read no
// further: a gigabyte of zeros costs a megabyte at most. Among them every file whose members before the spans
// are not the header, as this program always writes them first.
TEST(ArchiveTail, WhatIsNoTailIsToldWithoutReadingOn)
{
    const QByteArray genuine = kTail.encode();
    QByteArray hugeName = genuine;
    hugeName.replace(R"("id":"C")", R"("id":")" + QByteArray(2 << 20, 'c') + '"');
    const struct {
        const char* name;
        QByteArray json;
    } cases[] = {
        {"zeros", QByteArray(4 << 20, '\0')},
        {"nothing", ""},
        {"an array", "[1,2]"},
        {"the point after the spans", R"({"version":1,"enabled":false,"spans":[],"from":50})"},
        {"the switch after the spans", R"({"version":1,"startedAt":0,"spans":[],"enabled":true})"},
        {"no spans", R"({"version":1,"startedAt":0,"enabled":true})"},
        {"no switch", R"({"version":1,"startedAt":0,"spans":[]})"},
        {"a fractional version", R"({"version":1.5,"enabled":true,"spans":[]})"},
        {"a point that is text", R"({"version":1,"from":"50","enabled":true,"spans":[]})"},
        {"appends and a point", R"({"version":1,"appends":true,"from":0,"startedAt":0,"enabled":true,"spans":[]})"},
        {"a span without its end", R"({"version":1,"startedAt":0,"enabled":true,"spans":[{"start":1,"app":{"id":"a","name":"a"}}]})"},
        {"a name that is no UTF-8", QByteArray(R"({"version":1,"startedAt":0,"enabled":true,"spans":[{"start":1,"end":2,"app":{"id":"a","name":")")
                                         + "\xC3\x28" + R"("}}]})"},
        {"two commas", R"({"version":1,"startedAt":0,"enabled":true,"spans":[{"start":1,"end":2,"app":{"id":"a","name":"a"}},,]})"},
        {"cut short", genuine.left(genuine.size() - 3)},
        {"more after the object", genuine + "{}"},
        {"a span of megabytes", hugeName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qsizetype at = 0;
        ArchiveTail::Failure failure = ArchiveTail::Failure::readError;
        EXPECT_FALSE(ArchiveTail::read(
            [&](char* buffer, qsizetype size) {
                const qsizetype n = std::min(size, c.json.size() - at);
                std::memcpy(buffer, c.json.constData() + at, size_t(n));
                at += n;
                return n;
            },
            &failure));
        EXPECT_EQ(failure, ArchiveTail::Failure::notATail);
        EXPECT_LE(at, 3 << 20) << "read no further than its first wrong bytes and a step's bound";
    }
}

// A read asked to stop stops at its next block, and one whose source fails says so.
TEST(ArchiveTail, AReadStopsWhenAbandonedAndTellsAFailedRead)
{
    QList<ActivitySpan> month;
    for (int i = 0; i < 50000; ++i)
        month << span(i * 10, i * 10 + 5, "A");
    const QByteArray json = ArchiveTail::after(std::nullopt, ActivityArchive{1, 0.0, true, month}).encode();
    ASSERT_GT(json.size(), 2 << 20) << "many blocks";
    qsizetype at = 0;
    const auto source = [&](char* buffer, qsizetype size) {
        const qsizetype n = std::min(size, json.size() - at);
        std::memcpy(buffer, json.constData() + at, size_t(n));
        at += n;
        return n;
    };
    int asked = 0;
    ArchiveTail::Failure failure = ArchiveTail::Failure::notATail;
    EXPECT_FALSE(ArchiveTail::read(source, &failure, [&] { return ++asked == 2; }));
    EXPECT_EQ(failure, ArchiveTail::Failure::abandoned);
    EXPECT_LT(at, json.size() / 4) << "stopped at a block near the start";

    at = 0;
    EXPECT_EQ(ArchiveTail::read(source)->record.spans, month);

    at = 0;
    EXPECT_FALSE(ArchiveTail::read([&](char* buffer, qsizetype size) { return at++ == 0 ? source(buffer, size) : -1; }, &failure));
    EXPECT_EQ(failure, ArchiveTail::Failure::readError);
}

// The bytes this thread has read from files so far (Linux's task I/O accounting).
std::optional<qint64> bytesReadByThisThread()
{
    QFile io(QStringLiteral("/proc/thread-self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return std::nullopt;
}

// A quit that comes while a month of spans is still being read keeps the run's spans beside it
// where the record the next start holds has recording on, and nothing where it is paused. It tells
// which from the archive's first bytes wherever this program wrote it, paused or not: read again
// whole, a month takes longer than a starved quit has. Only a record whose members follow its
// spans is read whole.
TEST(ArchiveTail, AQuitTellsFromTheRecordsFirstBytesWhetherTheRunCounts)
{
    const auto app = [](int i) {
        const QString id = QStringLiteral("org.example.App%1").arg(i % 7);
        return ActivityApp{id, id};
    };
    QList<ActivitySpan> month;
    for (int i = 0; i < 30000; ++i)
        month << ActivitySpan{1000.0 + i * 80, 1000.0 + i * 80 + 60, app(i)};
    const double end = month.constLast().end;
    const QList<ActivitySpan> run{ActivitySpan{end + 500, end + 530, app(1)}, ActivitySpan{end + 530, end + 560, app(2)}};
    // What a run that switched recording on (or off) left beside the record after its last save.
    const auto switchedTo = [&](bool enabled) {
        return ArchiveTail::after(month.constLast().start,
                                  ActivityArchive{1, 500.0, enabled, month.mid(month.size() - 1) << ActivitySpan{end + 10, end + 20, app(3)}})
            .encode();
    };
    const struct {
        const char* name;
        QByteArray archive;
        QByteArray tailBeside;
        // The run's spans are kept, in a tail that appends.
        bool kept;
        // Only the record's first bytes are read; a record whose members follow its spans is read whole.
        bool firstBytesOnly;
    } cases[] = {
        {"recording on", ActivityArchive{1, 500.0, true, month}.encode(), {}, true, true},
        {"paused", ActivityArchive{1, 500.0, false, month}.encode(), {}, false, true},
        {"paused, and a tail beside it that switched recording on", ActivityArchive{1, 500.0, false, month}.encode(), switchedTo(true),
         true, true},
        {"recording on, and a tail beside it that switched recording off", ActivityArchive{1, 500.0, true, month}.encode(),
         switchedTo(false), false, true},
        {"recording on, its members after its spans",
         QJsonDocument::fromJson(ActivityArchive{1, 500.0, true, month}.encode()).toJson(QJsonDocument::Compact), {}, true, false},
        {"paused, its members after its spans",
         QJsonDocument::fromJson(ActivityArchive{1, 500.0, false, month}.encode()).toJson(QJsonDocument::Compact), {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("activity.json"));
        QFile archive(path);
        ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
        ASSERT_EQ(archive.write(c.archive), c.archive.size());
        archive.close();
        ASSERT_GT(c.archive.size(), 2 << 20) << "a month of spans";
        if (!c.tailBeside.isEmpty()) {
            QFile tail(path + QStringLiteral(".tail"));
            ASSERT_TRUE(tail.open(QIODevice::WriteOnly));
            tail.write(c.tailBeside);
        }
        const ArchiveFile file(path);
        const std::optional<qint64> before = bytesReadByThisThread();
        bool wrote = true;
        EXPECT_EQ(ArchiveTail::keepBeside(file, run, &wrote), ArchiveFile::Status::Ok);
        const std::optional<qint64> after = bytesReadByThisThread();
        EXPECT_EQ(wrote, c.kept);
        QFile appends(file.tailPath(ArchiveFile::Tail::appends));
        if (c.kept) {
            ASSERT_TRUE(appends.open(QIODevice::ReadOnly));
            EXPECT_EQ(ArchiveTail::decode(appends.readAll()), (ArchiveTail{std::nullopt, ActivityArchive{1, 500.0, true, run}, true}));
        } else {
            EXPECT_FALSE(appends.exists());
        }
        if (c.firstBytesOnly && before && after) {
            EXPECT_LT(*after - *before, 1 << 20) << "read " << *after - *before << " bytes of a record of " << c.archive.size();
        }
    }
}

} // namespace
