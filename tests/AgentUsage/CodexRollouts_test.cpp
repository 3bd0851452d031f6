// Codex rollouts as the current releases write them, counted against totals added up by hand:
// conversations archived by the user, per-response token_usage_record lines with compactions,
// sessions resumed by a newer release, forks that refer to their parent's history instead of
// copying it, and subagents. Every case is scanned, rescanned unchanged, rescanned from the
// files' caches and scanned cold, and all four must agree.

#include "AgentLogFixtures.h"
#include "Openings.h"

#include "AgentUsage/AgentUsageCollector.h"
#include "support/FixtureTree.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace AgentLogFixtures;
using namespace AgentLogFixtures::CodexMarch;

namespace {

QByteArray threadId(char tag) { return QByteArray("019a7c00-0000-7000-8000-0000000000") + tag + tag; }

struct RolloutFile {
    QString path; // relative to the tree
    QByteArray bytes;
    QDateTime modified;
};

RolloutFile inSessions(const CodexRolloutWriter& writer, const QDateTime& started, const QDateTime& modified)
{
    return {codexSessionsPath(started, zone, writer.threadId()), writer.bytes(), modified};
}
RolloutFile inArchive(const CodexRolloutWriter& writer, const QDateTime& started, const QDateTime& modified)
{
    return {codexArchivedPath(started, zone, writer.threadId()), writer.bytes(), modified};
}

using Shown = CodexShown;

struct RolloutCase {
    const char* name;
    std::function<std::vector<RolloutFile>()> files;
    Shown shown;

    friend void PrintTo(const RolloutCase& c, std::ostream* os) { *os << c.name; }
};

class CodexRolloutsTest : public ::testing::TestWithParam<RolloutCase> {};

TEST_P(CodexRolloutsTest, CountedAsAddedUpByHand)
{
    const RolloutCase& c = GetParam();
    FixtureTree tree;
    for (const RolloutFile& file : c.files()) {
        tree.write(file.path, file.bytes);
        tree.touch(file.path, file.modified);
    }
    const QList<AgentLogSource> sources{AgentLogSource{
        AgentLogProvider::codex, AgentLogLocation{tree.path(".codex"), tree.path(".codex/sessions")}}};
    AgentUsageCollector collector(shanghai(), {});
    {
        SCOPED_TRACE("first scan");
        expectCodexShown(collector.collect(sources, scanTime), collector, c.shown);
    }
    {
        SCOPED_TRACE("unchanged rescan");
        expectCodexShown(collector.collect(sources, scanTime), collector, c.shown);
    }
    {
        // A file without readings joins the listing: the scan goes through the files' caches.
        SCOPED_TRACE("rescan from the caches");
        const QString idle = codexSessionsPath(when("18 09:00:00"), zone, "idle");
        tree.write(idle, codexSessionMeta(when("18 09:00:00"), "idle"));
        tree.touch(idle, when("18 09:00:00"));
        expectCodexShown(collector.collect(sources, scanTime), collector, c.shown);
    }
    {
        SCOPED_TRACE("cold scan");
        AgentUsageCollector cold(shanghai(), {});
        expectCodexShown(cold.collect(sources, scanTime), cold, c.shown);
    }
}

// A conversation of 1,000 and 2,000 tokens with a damaged record and a damaged reading between the
// two responses: counters of 1e30 and 2^63, as a disk error or a hand edit leaves them.
std::vector<RolloutFile> damagedCountersBetweenResponses()
{
    CodexRolloutWriter writer(threadId('d'), when("18 08:00:00"));
    writer.turn(when("18 08:00:05"));
    writer.response(when("18 08:01:00"), tokens(1000));
    writer.append("{\"timestamp\":\"2026-03-18T00:01:30.000Z\",\"type\":\"token_usage_record\",\"payload\":{"
                  "\"thread_id\":\"" + writer.threadId() + "\",\"response_id\":\"resp_damaged\",\"usage\":"
                  "{\"input_tokens\":1e30,\"cached_input_tokens\":0,\"output_tokens\":5,\"total_tokens\":1e30}}}\n"
                  "{\"timestamp\":\"2026-03-18T00:01:31.000Z\",\"type\":\"event_msg\",\"payload\":{\"type\":"
                  "\"token_count\",\"info\":{\"total_token_usage\":{\"input_tokens\":9223372036854775808,"
                  "\"cached_input_tokens\":0,\"output_tokens\":5,\"total_tokens\":9223372036854775808},"
                  "\"last_token_usage\":{\"input_tokens\":9223372036854775808,\"cached_input_tokens\":0,"
                  "\"output_tokens\":5,\"total_tokens\":9223372036854775808}}}}\n");
    writer.response(when("18 08:02:00"), tokens(2000));
    return {inSessions(writer, when("18 08:00:00"), when("18 08:02:00"))};
}

// A session of its own begun at `started`: one turn of responses of the given sizes, a minute
// apart.
CodexRolloutWriter ownSession(char tag, const QDateTime& started, std::initializer_list<std::int64_t> responses)
{
    CodexRolloutWriter writer(threadId(tag), started);
    writer.turn(started.addSecs(5));
    QDateTime at = started.addSecs(5);
    for (const std::int64_t total : responses) {
        at = at.addSecs(60);
        writer.response(at, tokens(total));
    }
    return writer;
}

// The archived conversation: begun Monday the 16th, 30,000 tokens in three responses. Today's
// conversation, still in sessions/: 10,000.
std::vector<RolloutFile> archivedConversation(bool alsoInSessions)
{
    const QDateTime archivedStart = when("16 10:00:00");
    const CodexRolloutWriter archived = ownSession('a', archivedStart, {12000, 10000, 8000});
    const QDateTime todayStart = when("18 08:00:00");
    const CodexRolloutWriter current = ownSession('b', todayStart, {6000, 4000});
    std::vector<RolloutFile> files{inArchive(archived, archivedStart, when("16 10:03:10")),
                                   inSessions(current, todayStart, when("18 08:02:10"))};
    if (alsoInSessions)
        files.push_back(inSessions(archived, archivedStart, when("16 10:03:10")));
    return files;
}

using Order = CodexRolloutWriter::Order;

// Five responses of 25,090 tokens in all over two turns, and in the second turn two compactions
// by the default provider, of 5,016 and 5,020 tokens, each followed by the token_count that
// reports the new context: 35,126 tokens.
std::vector<RolloutFile> twoCompactionsInOneTurn(int day, Order order)
{
    const auto at = [day](const char* time) { return when(QByteArray::number(day).rightJustified(2, '0') + " " + time); };
    CodexRolloutWriter writer(threadId('c'), at("10:00:00"));
    writer.order = order;
    writer.turn(at("10:00:05"));
    writer.response(at("10:01:00"), tokens(5010));
    writer.response(at("10:02:00"), tokens(5020));
    writer.turn(at("10:10:00"));
    writer.response(at("10:11:00"), tokens(5030));
    writer.compaction(at("10:12:00"), tokens(5016), 3000);
    writer.response(at("10:13:00"), tokens(5012));
    writer.compaction(at("10:14:00"), tokens(5020), 3100);
    writer.response(at("10:15:00"), tokens(5018));
    return {inSessions(writer, at("10:00:00"), at("10:15:10"))};
}

// A custom provider's compaction is an ordinary model call: a record and a reading like any
// other response.
std::vector<RolloutFile> compactionAsAnOrdinaryCall()
{
    CodexRolloutWriter writer(threadId('d'), when("18 07:00:00"));
    writer.turn(when("18 07:00:05"));
    writer.response(when("18 07:01:00"), tokens(6000));
    writer.response(when("18 07:02:00"), tokens(4000)); // the compaction request
    writer.response(when("18 07:03:00"), tokens(5000));
    return {inSessions(writer, when("18 07:00:00"), when("18 07:03:10"))};
}

// Begun by an older release on Monday (readings only, 10,000 tokens), resumed today by a current
// one: a response of 3,000, a compaction of 2,500 and a response of 4,000.
std::vector<RolloutFile> resumedByACurrentRelease(Order order)
{
    CodexRolloutWriter writer(threadId('e'), when("16 10:00:00"), {}, {}, "0.46.0");
    writer.turn(when("16 10:00:05"));
    writer.olderResponse(when("16 10:01:00"), tokens(4000));
    writer.olderResponse(when("16 10:02:00"), tokens(6000));
    writer.order = order;
    writer.turn(when("18 08:00:00"));
    writer.response(when("18 08:01:00"), tokens(3000));
    writer.compaction(when("18 08:02:00"), tokens(2500), 2000);
    writer.response(when("18 08:03:00"), tokens(4000));
    return {inSessions(writer, when("16 10:00:00"), when("18 08:03:10"))};
}

// A fork by an older release that copied its parent's lines, records and readings: the parent's
// two responses (11,000 tokens), then one of the fork's own (4,000), its totals going on from the
// parent's. The copy keeps the parent's times, or is stamped as it was written, within a few
// milliseconds of the fork's start. The parent's file may since have been deleted.
enum class CopyTimes { parents, rewritten };

std::vector<RolloutFile> olderForkCopyingRecords(const QDateTime& parentStart, const QDateTime& parentModified,
                                                 CopyTimes times = CopyTimes::parents, bool parentKept = true)
{
    const CodexRolloutWriter parent = ownSession('f', parentStart, {5000, 6000});
    const QDateTime forkStart = when("18 06:00:00");
    CodexRolloutWriter fork(threadId('g'), forkStart,
                            "\"forked_from_id\":\"" + threadId('f') + "\"", parent.totals(), "0.120.0");
    if (times == CopyTimes::parents) {
        fork.append(parent.bytes().mid(parent.bytes().indexOf('\n') + 1));
    } else {
        // The same lines (thread, turns, response ids, totals) written at the fork's start.
        CodexRolloutWriter copy(threadId('f'), forkStart);
        copy.turn(forkStart.addMSecs(3));
        copy.response(forkStart.addMSecs(5), tokens(5000));
        copy.response(forkStart.addMSecs(8), tokens(6000));
        fork.append(copy.bytes().mid(copy.bytes().indexOf('\n') + 1));
    }
    fork.turn(when("18 06:01:00"));
    fork.response(when("18 06:02:00"), tokens(4000));
    std::vector<RolloutFile> files{inSessions(fork, forkStart, when("18 06:02:10"))};
    if (parentKept)
        files.push_back(inSessions(parent, parentStart, parentModified));
    return files;
}

// A session begun with a verbatim copy of another's lines, records included, naming no parent:
// the original's two responses (11,000), then one of its own (4,000). The original is written
// last, so it is listed first.
std::vector<RolloutFile> recordsCopiedWithoutNamingTheOriginal()
{
    const QDateTime originalStart = when("18 05:00:00");
    CodexRolloutWriter original = ownSession('i', originalStart, {5000, 6000});
    const QDateTime copyStart = when("18 06:00:00");
    CodexRolloutWriter copy(threadId('j'), copyStart, {}, original.totals());
    copy.append(original.bytes().mid(original.bytes().indexOf('\n') + 1));
    copy.turn(when("18 06:01:00"));
    copy.response(when("18 06:02:00"), tokens(4000));
    original.turn(when("18 07:00:00"));
    original.response(when("18 07:01:00"), tokens(1000));
    return {inSessions(original, originalStart, when("18 07:01:10")), inSessions(copy, copyStart, when("18 06:02:10"))};
}

// What a fork's session_meta says of the history it continues: its parent, and how far into the
// parent's file that history reaches.
QByteArray historyBase(const CodexRolloutWriter& parent)
{
    return "\"forked_from_id\":\"" + parent.threadId() + "\",\"history_base\":{\"thread_id\":\"" + parent.threadId()
           + "\",\"end_ordinal_exclusive\":" + QByteArray::number(parent.ordinals())
           + ",\"end_byte_offset\":" + QByteArray::number(parent.bytes().size()) + "}";
}

enum class Place { sessions, archive, missing };

void respond(CodexRolloutWriter& writer, bool records, const QDateTime& at, std::int64_t total)
{
    if (records)
        writer.response(at, tokens(total));
    else
        writer.olderResponse(at, tokens(total));
}

// A parent of three responses (15,042 tokens) forked by reference, then going on by 4,000; the
// fork going on from the parent's totals by 5,018 and 5,008, forked in turn, then going on by
// 10,030 and 10,046 (30,102 of its own); the fork of the fork adding 12,540 twice (25,080). With
// `records` each file has a token_usage_record per response, else token_count lines only; all
// on March `day`.
std::vector<RolloutFile> forksByReference(Place parentPlace, bool records, int day = 18, bool byteOffsets = true)
{
    const auto when = [day](const char* time) { return ::when(QByteArray::number(day).rightJustified(2, '0') + time); };
    const auto historyBase = [byteOffsets](const CodexRolloutWriter& parent) {
        QByteArray base = ::historyBase(parent);
        if (!byteOffsets)
            base.replace(",\"end_byte_offset\":" + QByteArray::number(parent.bytes().size()), "");
        return base;
    };
    const QDateTime parentStart = when(" 05:00:00");
    CodexRolloutWriter parent(threadId('p'), parentStart);
    parent.turn(when(" 05:00:05"));
    respond(parent, records, when(" 05:01:00"), 5010);
    respond(parent, records, when(" 05:02:00"), 5020);
    respond(parent, records, when(" 05:03:00"), 5012);
    const QByteArray forkBase = historyBase(parent);
    const CodexUsage atFork = parent.totals();
    parent.turn(when(" 05:30:00"));
    respond(parent, records, when(" 05:31:00"), 4000);

    const QDateTime forkStart = when(" 06:00:00");
    CodexRolloutWriter fork(threadId('q'), forkStart, forkBase, atFork);
    fork.turn(when(" 06:00:05"));
    respond(fork, records, when(" 06:01:00"), 5018);
    respond(fork, records, when(" 06:02:00"), 5008);
    const QByteArray secondBase = historyBase(fork);
    const CodexUsage atSecondFork = fork.totals();
    fork.turn(when(" 06:30:00"));
    respond(fork, records, when(" 06:31:00"), 10030);
    respond(fork, records, when(" 06:32:00"), 10046);

    const QDateTime secondStart = when(" 07:00:00");
    CodexRolloutWriter second(threadId('r'), secondStart, secondBase, atSecondFork);
    second.turn(when(" 07:00:05"));
    respond(second, records, when(" 07:01:00"), 12540);
    respond(second, records, when(" 07:02:00"), 12540);

    std::vector<RolloutFile> files{inSessions(fork, forkStart, when(" 06:32:10")),
                                   inSessions(second, secondStart, when(" 07:02:10"))};
    if (parentPlace == Place::sessions)
        files.push_back(inSessions(parent, parentStart, when(" 05:31:10")));
    else if (parentPlace == Place::archive)
        files.push_back(inArchive(parent, parentStart, when(" 05:31:10")));
    return files;
}

// A fork forked in turn before it had a reading of its own: the second fork's history holds no
// reading of the first's, so its totals go on from the first fork's base (15,042). The first
// fork then adds 5,000, the second 3,000.
std::vector<RolloutFile> forkOfAForkBeforeItsFirstReading(bool firstForkThere, bool parentThere = true)
{
    const QDateTime parentStart = when("18 05:00:00");
    CodexRolloutWriter parent(threadId('s'), parentStart, {}, {}, "0.150.0");
    parent.turn(when("18 05:00:05"));
    parent.olderResponse(when("18 05:01:00"), tokens(5010));
    parent.olderResponse(when("18 05:02:00"), tokens(10032));
    const QDateTime forkStart = when("18 06:00:00");
    CodexRolloutWriter fork(threadId('t'), forkStart, historyBase(parent), parent.totals(), "0.150.0");
    fork.turn(when("18 06:00:05"));
    const QDateTime secondStart = when("18 06:00:30");
    CodexRolloutWriter second(threadId('u'), secondStart, historyBase(fork), parent.totals(), "0.150.0");
    fork.olderResponse(when("18 06:01:00"), tokens(5000));
    second.turn(when("18 06:00:35"));
    second.olderResponse(when("18 06:02:00"), tokens(3000));
    std::vector<RolloutFile> files{inSessions(second, secondStart, when("18 06:02:10"))};
    if (parentThere)
        files.push_back(inSessions(parent, parentStart, when("18 05:02:10")));
    if (firstForkThere)
        files.push_back(inSessions(fork, forkStart, when("18 06:01:10")));
    return files;
}

// Subagents name their parent without a history_base: a fork_context subagent copies the
// parent's messages but none of its readings, and its totals start from zero; a spawn_agent
// subagent copies nothing. The parent: 15,042 tokens; the subagents: 2,500 and 1,800. The parent's
// file may be gone, and the fork_context subagent's turn may be written with the copied messages
// and its records without times of their own.
std::vector<RolloutFile> subagents(bool parentKept = true, bool turnInTheCopy = false)
{
    const QDateTime parentStart = when("18 05:00:00");
    CodexRolloutWriter parent = ownSession('v', parentStart, {5010, 5020, 5012});
    const QDateTime contextStart = when("18 05:10:00");
    CodexRolloutWriter forkContext(threadId('w'), contextStart,
                                   "\"forked_from_id\":\"" + threadId('v')
                                       + "\",\"source\":{\"subagent\":{\"fork_context\":{\"parent_thread_id\":\""
                                       + threadId('v') + "\"}}}");
    forkContext.chatter(when("18 05:10:00"), 300); // the parent's messages
    forkContext.chatter(when("18 05:10:00"), 200);
    forkContext.recordTimes = !turnInTheCopy;
    forkContext.turn(turnInTheCopy ? contextStart.addMSecs(40) : when("18 05:10:01"));
    forkContext.response(when("18 05:10:40"), tokens(1500));
    forkContext.response(when("18 05:11:20"), tokens(1000));
    const QDateTime spawnStart = when("18 05:20:00");
    CodexRolloutWriter spawned(threadId('x'), spawnStart,
                               "\"source\":{\"subagent\":{\"thread_spawn\":{\"parent_thread_id\":\"" + threadId('v')
                                   + "\",\"depth\":1,\"agent_role\":\"explorer\"}}}");
    spawned.turn(when("18 05:20:01"));
    spawned.response(when("18 05:20:50"), tokens(1800));
    std::vector<RolloutFile> files{inSessions(forkContext, contextStart, when("18 05:11:30")),
                                   inSessions(spawned, spawnStart, when("18 05:21:00"))};
    if (parentKept)
        files.push_back(inSessions(parent, parentStart, when("18 05:03:10")));
    return files;
}

// Records whose lines carry no time of their own, in a session from 23:50 on the 17th into the
// 18th: 3,000 tokens before midnight, then 2,000 and a compaction of 1,000 after it.
std::vector<RolloutFile> recordsWithoutTimesAcrossMidnight(Order order)
{
    CodexRolloutWriter writer(threadId('h'), when("17 23:50:00"));
    writer.order = order;
    writer.recordTimes = false;
    writer.turn(when("17 23:50:05"));
    writer.response(when("17 23:55:00"), tokens(3000));
    writer.response(when("18 00:10:00"), tokens(2000));
    writer.compaction(when("18 00:15:00"), tokens(1000), 1500);
    return {inSessions(writer, when("17 23:50:00"), when("18 00:15:10"))};
}

// Three responses written in this order but stamped out of it: 100 tokens, then 10 stamped
// later, then 50 stamped earlier than both. On one day (09:10, 09:20, 09:05 on the 18th), or
// across midnight (00:10 on the 18th, 23:55 on the 17th, 00:20 on the 18th). A current release's
// records tell each response's own usage; an older release's readings carry the thread's totals,
// each reading's increment being what it adds to the one written before it.
std::vector<RolloutFile> responsesStampedOutOfOrder(bool records, bool acrossMidnight, Order order = Order::recordFirst)
{
    const QDateTime started = acrossMidnight ? when("17 23:50:00") : when("18 09:00:00");
    CodexRolloutWriter writer(threadId('l'), started, {}, {}, records ? "0.169.0" : "0.46.0");
    writer.order = order;
    writer.turn(started.addSecs(5));
    const QDateTime stamps[3] = {acrossMidnight ? when("18 00:10:00") : when("18 09:10:00"),
                                 acrossMidnight ? when("17 23:55:00") : when("18 09:20:00"),
                                 acrossMidnight ? when("18 00:20:00") : when("18 09:05:00")};
    const std::int64_t sizes[3] = {100, acrossMidnight ? 50 : 10, acrossMidnight ? 10 : 50};
    for (int k = 0; k < 3; ++k)
        respond(writer, records, stamps[k], sizes[k]);
    return {inSessions(writer, started, (acrossMidnight ? when("18 00:20:00") : when("18 09:20:00")).addSecs(10))};
}

// A history_base naming `parent` whose history reaches past the parent's end.
QByteArray historyNaming(const QByteArray& parent)
{
    return "\"forked_from_id\":\"" + parent + "\",\"history_base\":{\"thread_id\":\"" + parent
           + "\",\"end_ordinal_exclusive\":40,\"end_byte_offset\":1048576}";
}

// Forks by reference whose history_base goes round in a circle: A names B and B names A; C names
// itself. Each file's totals start from a base of its own (1,000, 2,000 and 500) and add 20 and
// 10 (A), 15 and 5 (B), 7 and 3 (C): 60 of their own.
std::vector<RolloutFile> historyBasesInACircle()
{
    const auto fork = [](char tag, char parent, std::int64_t base, const QDateTime& started,
                         std::initializer_list<std::int64_t> responses) {
        CodexRolloutWriter writer(threadId(tag), started, historyNaming(threadId(parent)), tokens(base), "0.150.0");
        writer.turn(started.addSecs(5));
        QDateTime at = started.addSecs(5);
        for (const std::int64_t total : responses) {
            at = at.addSecs(60);
            writer.olderResponse(at, tokens(total));
        }
        return inSessions(writer, started, at.addSecs(10));
    };
    return {fork('a', 'b', 1000, when("18 05:00:00"), {20, 10}), fork('b', 'a', 2000, when("18 05:10:00"), {15, 5}),
            fork('c', 'c', 500, when("18 05:20:00"), {7, 3})};
}

// A fork by reference whose history_base reaches further into its parent than the fork went:
// the parent's reading of 3,000 within it lies above the fork's first reading (1,020), whose
// totals went on from 1,000. The fork adds 20 and 10.
std::vector<RolloutFile> historyBaseBeyondTheFork()
{
    const QDateTime parentStart = when("18 05:00:00");
    CodexRolloutWriter parent(threadId('m'), parentStart, {}, {}, "0.150.0");
    parent.turn(when("18 05:00:05"));
    parent.olderResponse(when("18 05:01:00"), tokens(1000));
    const CodexUsage atFork = parent.totals();
    parent.olderResponse(when("18 05:02:00"), tokens(2000));
    const QDateTime forkStart = when("18 06:00:00");
    CodexRolloutWriter fork(threadId('n'), forkStart, historyBase(parent), atFork, "0.150.0");
    fork.turn(when("18 06:00:05"));
    fork.olderResponse(when("18 06:01:00"), tokens(20));
    fork.olderResponse(when("18 06:02:00"), tokens(10));
    return {inSessions(fork, forkStart, when("18 06:02:10")), inSessions(parent, parentStart, when("18 05:02:10"))};
}

// A fork by reference of a parent of 1,000 tokens, begun by an older release with readings of
// 20 and 3 of its own, then resumed by a current release that writes a record for its response
// of 27: 50 of its own, with the parent's file there or gone.
std::vector<RolloutFile> forkWithReadingsThenRecords(bool parentKept, Order order)
{
    const QDateTime parentStart = when("18 05:00:00");
    CodexRolloutWriter parent(threadId('m'), parentStart, {}, {}, "0.150.0");
    parent.turn(when("18 05:00:05"));
    parent.olderResponse(when("18 05:01:00"), tokens(400));
    parent.olderResponse(when("18 05:02:00"), tokens(600));
    const QDateTime forkStart = when("18 06:00:00");
    CodexRolloutWriter fork(threadId('n'), forkStart, historyBase(parent), parent.totals(), "0.150.0");
    fork.turn(when("18 06:00:05"));
    fork.olderResponse(when("18 06:01:00"), tokens(20));
    fork.olderResponse(when("18 06:02:00"), tokens(3));
    fork.order = order;
    fork.turn(when("18 06:10:00"));
    fork.response(when("18 06:11:00"), tokens(27));
    std::vector<RolloutFile> files{inSessions(fork, forkStart, when("18 06:11:10"))};
    if (parentKept)
        files.push_back(inSessions(parent, parentStart, when("18 05:02:10")));
    return files;
}

// Two responses of 10 tokens by an older release, then two of 10 each by a current release:
// four responses of the same usage, 40 tokens.
std::vector<RolloutFile> responsesOfEqualUsage(Order order)
{
    CodexRolloutWriter writer(threadId('y'), when("18 07:00:00"), {}, {}, "0.46.0");
    writer.turn(when("18 07:00:05"));
    writer.olderResponse(when("18 07:01:00"), tokens(10));
    writer.olderResponse(when("18 07:02:00"), tokens(10));
    writer.order = order;
    writer.turn(when("18 07:10:00"));
    writer.response(when("18 07:11:00"), tokens(10));
    writer.response(when("18 07:12:00"), tokens(10));
    return {inSessions(writer, when("18 07:00:00"), when("18 07:12:10"))};
}

// A conversation that two releases write in turn (a current one resumed by an older one, or two
// installed releases sharing the sessions folder), all in one turn: a current release's
// response is a record and a reading, an older one's a reading alone, and a compaction by the
// default provider a record with a reading that moves nothing. The next turn then begins, unless
// the conversation ends there for good.
struct Written {
    enum Kind { pair, alone, compaction } kind;
    std::int64_t total;
};

enum class Then { nextTurn, ended };

std::vector<RolloutFile> twoReleasesInTurn(Order order, std::initializer_list<Written> responses,
                                           Then then = Then::nextTurn)
{
    CodexRolloutWriter writer(threadId('m'), when("18 07:00:00"));
    writer.order = order;
    writer.turn(when("18 07:00:05"));
    QDateTime at = when("18 07:00:05");
    for (const Written& written : responses) {
        at = at.addSecs(60);
        switch (written.kind) {
        case Written::pair:
            writer.response(at, tokens(written.total));
            break;
        case Written::alone:
            writer.olderResponse(at, tokens(written.total));
            break;
        case Written::compaction:
            writer.compaction(at, tokens(written.total), 2000);
            break;
        }
    }
    if (then == Then::nextTurn)
        writer.turn(at.addSecs(5));
    return {inSessions(writer, when("18 07:00:00"), at.addSecs(10))};
}

INSTANTIATE_TEST_SUITE_P(
    CurrentReleases, CodexRolloutsTest,
    ::testing::Values(
        // The damaged lines cost only themselves: the day holds the two responses.
        RolloutCase{"DamagedCountersBetweenResponses", damagedCountersBetweenResponses, {3000, 3000, 3000, {3000}}},
        RolloutCase{"ArchivedConversation", [] { return archivedConversation(false); },
                    {10000, 40000, 40000, {10000, 30000}}},
        // The same file in both folders is one session.
        RolloutCase{"ArchivedConversationStillInSessions", [] { return archivedConversation(true); },
                    {10000, 40000, 40000, {10000, 30000}}},
        RolloutCase{"TwoCompactionsInOneTurn", [] { return twoCompactionsInOneTurn(18, Order::recordFirst); },
                    {35126, 35126, 35126, {35126}}},
        RolloutCase{"TwoCompactionsInOneTurnReadingFirst", [] { return twoCompactionsInOneTurn(18, Order::readingFirst); },
                    {35126, 35126, 35126, {35126}}},
        // Written on the 5th and not since: a session of one day, searched from its end.
        RolloutCase{"TwoCompactionsInOneTurnOnTheFifth", [] { return twoCompactionsInOneTurn(5, Order::recordFirst); },
                    {0, 0, 35126, {35126}}},
        RolloutCase{"TwoCompactionsInOneTurnOnTheFifthReadingFirst",
                    [] { return twoCompactionsInOneTurn(5, Order::readingFirst); }, {0, 0, 35126, {35126}}},
        RolloutCase{"CompactionAsAnOrdinaryCall", compactionAsAnOrdinaryCall, {15000, 15000, 15000, {15000}}},
        RolloutCase{"ResumedByACurrentRelease", [] { return resumedByACurrentRelease(Order::recordFirst); },
                    {9500, 19500, 19500, {19500}}},
        RolloutCase{"ResumedByACurrentReleaseReadingFirst", [] { return resumedByACurrentRelease(Order::readingFirst); },
                    {9500, 19500, 19500, {19500}}},
        RolloutCase{"RecordsWithoutTimesAcrossMidnight", [] { return recordsWithoutTimesAcrossMidnight(Order::recordFirst); },
                    {3000, 6000, 6000, {6000}}},
        RolloutCase{"RecordsWithoutTimesAcrossMidnightReadingFirst",
                    [] { return recordsWithoutTimesAcrossMidnight(Order::readingFirst); }, {3000, 6000, 6000, {6000}}},
        // Each record is an increment at its own time; each reading adds what it carries beyond
        // the reading written before it.
        RolloutCase{"RecordsStampedOutOfOrder", [] { return responsesStampedOutOfOrder(true, false); },
                    {160, 160, 160, {160}}},
        RolloutCase{"RecordsStampedOutOfOrderAcrossMidnight", [] { return responsesStampedOutOfOrder(true, true); },
                    {110, 160, 160, {160}}},
        RolloutCase{"RecordsStampedOutOfOrderAcrossMidnightReadingFirst",
                    [] { return responsesStampedOutOfOrder(true, true, Order::readingFirst); }, {110, 160, 160, {160}}},
        RolloutCase{"ReadingsStampedOutOfOrderAcrossMidnight", [] { return responsesStampedOutOfOrder(false, true); },
                    {110, 160, 160, {160}}},
        // A circle of history_base names no parent that can be had: each file's own first reading
        // less its own usage is its base.
        RolloutCase{"HistoryBasesInACircle", historyBasesInACircle, {60, 60, 60, {10, 20, 30}}},
        // A base above the fork's first reading in a counter is not the fork's.
        RolloutCase{"HistoryBaseBeyondTheFork", historyBaseBeyondTheFork, {3030, 3030, 3030, {30, 3000}}},
        RolloutCase{"ForkWithReadingsThenRecords", [] { return forkWithReadingsThenRecords(true, Order::recordFirst); },
                    {1050, 1050, 1050, {50, 1000}}},
        RolloutCase{"ForkWithReadingsThenRecordsParentMissing",
                    [] { return forkWithReadingsThenRecords(false, Order::recordFirst); }, {50, 50, 50, {50}}},
        RolloutCase{"ForkWithReadingsThenRecordsReadingFirstParentMissing",
                    [] { return forkWithReadingsThenRecords(false, Order::readingFirst); }, {50, 50, 50, {50}}},
        // The reading of the first record's response is the one written beside it, whatever the
        // usage of the readings before.
        RolloutCase{"ResponsesOfEqualUsage", [] { return responsesOfEqualUsage(Order::recordFirst); }, {40, 40, 40, {40}}},
        RolloutCase{"ResponsesOfEqualUsageReadingFirst", [] { return responsesOfEqualUsage(Order::readingFirst); },
                    {40, 40, 40, {40}}},
        // A reading that no record accounts for adds what it moved over the reading before it:
        // 330 with its record, then a reading alone that moves the totals to 550.
        RolloutCase{"RecordThenReadingAlone",
                    [] { return twoReleasesInTurn(Order::recordFirst, {{Written::pair, 330}, {Written::alone, 220}}); },
                    {550, 550, 550, {550}}},
        RolloutCase{"RecordThenReadingAloneReadingFirst",
                    [] { return twoReleasesInTurn(Order::readingFirst, {{Written::pair, 330}, {Written::alone, 220}}); },
                    {550, 550, 550, {550}}},
        // The conversation ends for good on the reading alone, its last line.
        RolloutCase{"RecordThenReadingAloneAtTheEnd",
                    [] {
                        return twoReleasesInTurn(Order::recordFirst, {{Written::pair, 330}, {Written::alone, 220}},
                                                 Then::ended);
                    },
                    {550, 550, 550, {550}}},
        RolloutCase{"RecordThenReadingAloneAtTheEndReadingFirst",
                    [] {
                        return twoReleasesInTurn(Order::readingFirst, {{Written::pair, 330}, {Written::alone, 220}},
                                                 Then::ended);
                    },
                    {550, 550, 550, {550}}},
        RolloutCase{"ReadingAloneBetweenTwoPairs",
                    [] {
                        return twoReleasesInTurn(Order::recordFirst,
                                                 {{Written::pair, 330}, {Written::alone, 220}, {Written::pair, 440}});
                    },
                    {990, 990, 990, {990}}},
        RolloutCase{"ReadingAloneBetweenTwoPairsReadingFirst",
                    [] {
                        return twoReleasesInTurn(Order::readingFirst,
                                                 {{Written::pair, 330}, {Written::alone, 220}, {Written::pair, 440}});
                    },
                    {990, 990, 990, {990}}},
        // A compaction's record counts without a reading; the reading alone after it adds its own
        // response's 220.
        RolloutCase{"CompactionThenReadingAlone",
                    [] {
                        return twoReleasesInTurn(Order::recordFirst, {{Written::pair, 330},
                                                                      {Written::compaction, 500},
                                                                      {Written::alone, 220}});
                    },
                    {1050, 1050, 1050, {1050}}},
        RolloutCase{"CompactionThenReadingAloneReadingFirst",
                    [] {
                        return twoReleasesInTurn(Order::readingFirst, {{Written::pair, 330},
                                                                       {Written::compaction, 500},
                                                                       {Written::alone, 220}});
                    },
                    {1050, 1050, 1050, {1050}}},
        // Two readings alone before the first record, the second moving by what that record
        // used, and written just before it: the record's reading is the one after it.
        RolloutCase{"TwoReadingsAloneBeforeTheFirstRecord",
                    [] {
                        return twoReleasesInTurn(Order::recordFirst,
                                                 {{Written::alone, 660}, {Written::alone, 330}, {Written::pair, 330}});
                    },
                    {1320, 1320, 1320, {1320}}},
        RolloutCase{"TwoReadingsAloneBeforeTheFirstRecordReadingFirst",
                    [] {
                        return twoReleasesInTurn(Order::readingFirst,
                                                 {{Written::alone, 660}, {Written::alone, 330}, {Written::pair, 330}});
                    },
                    {1320, 1320, 1320, {1320}}},
        RolloutCase{"RecordsCopiedWithoutNamingTheOriginal", recordsCopiedWithoutNamingTheOriginal,
                    {16000, 16000, 16000, {4000, 12000}}},
        RolloutCase{"ForksByReference", [] { return forksByReference(Place::sessions, true); },
                    {74224, 74224, 74224, {19042, 25080, 30102}}},
        RolloutCase{"ForksByReferenceWithoutRecords", [] { return forksByReference(Place::sessions, false); },
                    {74224, 74224, 74224, {19042, 25080, 30102}}},
        RolloutCase{"ForksByReferenceParentArchived", [] { return forksByReference(Place::archive, true); },
                    {74224, 74224, 74224, {19042, 25080, 30102}}},
        RolloutCase{"ForksByReferenceWithoutRecordsParentArchived", [] { return forksByReference(Place::archive, false); },
                    {74224, 74224, 74224, {19042, 25080, 30102}}},
        RolloutCase{"ForksByReferenceParentMissing", [] { return forksByReference(Place::missing, true); },
                    {55182, 55182, 55182, {25080, 30102}}},
        RolloutCase{"ForksByReferenceWithoutRecordsParentMissing", [] { return forksByReference(Place::missing, false); },
                    {55182, 55182, 55182, {25080, 30102}}},
        // Written on the 5th and not since: read from their end.
        RolloutCase{"ForksByReferenceOnTheFifth", [] { return forksByReference(Place::sessions, false, 5); },
                    {0, 0, 74224, {19042, 25080, 30102}}},
        RolloutCase{"ForksByReferenceOnTheFifthParentMissing", [] { return forksByReference(Place::missing, false, 5); },
                    {0, 0, 55182, {25080, 30102}}},
        // A history_base without its byte offset: the forks' first readings tell their bases.
        RolloutCase{"HistoryBaseWithoutItsByteOffset", [] { return forksByReference(Place::sessions, false, 18, false); },
                    {74224, 74224, 74224, {19042, 25080, 30102}}},
        RolloutCase{"ForkOfAForkBeforeItsFirstReading", [] { return forkOfAForkBeforeItsFirstReading(true); },
                    {23042, 23042, 23042, {3000, 5000, 15042}}},
        // The first fork's parent gone: the first fork's own first reading tells its base.
        RolloutCase{"ForkOfAForkBeforeItsFirstReadingGrandparentMissing",
                    [] { return forkOfAForkBeforeItsFirstReading(true, false); }, {8000, 8000, 8000, {3000, 5000}}},
        RolloutCase{"ForkOfAMissingForkBeforeItsFirstReading", [] { return forkOfAForkBeforeItsFirstReading(false); },
                    {18042, 18042, 18042, {3000, 15042}}},
        RolloutCase{"Subagents", [] { return subagents(); }, {19342, 19342, 19342, {1800, 2500, 15042}}},
        RolloutCase{"SubagentsParentDeleted", [] { return subagents(false); }, {4300, 4300, 4300, {1800, 2500}}},
        RolloutCase{"SubagentsParentDeletedTurnInTheCopy", [] { return subagents(false, true); },
                    {4300, 4300, 4300, {1800, 2500}}},
        // The records the fork copied are its parent's, which began first.
        RolloutCase{"OlderForkCopyingRecords",
                    [] { return olderForkCopyingRecords(when("18 05:00:00"), when("18 05:02:10")); },
                    {15000, 15000, 15000, {4000, 11000}}},
        // The parent was last written in February: not listed, but its records are still its own.
        RolloutCase{"OlderForkCopyingRecordsOfAParentOlderThanTheMonth",
                    [] {
                        return olderForkCopyingRecords(at("2026-02-10T05:00:00+08:00"), at("2026-02-10T05:02:10+08:00"));
                    },
                    {4000, 4000, 4000, {4000}}},
        RolloutCase{"OlderForkCopyingRecordsStampedAtTheFork",
                    [] {
                        return olderForkCopyingRecords(when("18 05:00:00"), when("18 05:02:10"), CopyTimes::rewritten);
                    },
                    {15000, 15000, 15000, {4000, 11000}}},
        // The parent's file deleted: what the fork copied is still not its own.
        RolloutCase{"OlderForkCopyingRecordsParentDeleted",
                    [] {
                        return olderForkCopyingRecords(when("18 05:00:00"), when("18 05:02:10"), CopyTimes::parents,
                                                       false);
                    },
                    {4000, 4000, 4000, {4000}}},
        RolloutCase{"OlderForkCopyingRecordsStampedAtTheForkParentDeleted",
                    [] {
                        return olderForkCopyingRecords(when("18 05:00:00"), when("18 05:02:10"), CopyTimes::rewritten,
                                                       false);
                    },
                    {4000, 4000, 4000, {4000}}}),
    [](const ::testing::TestParamInfo<RolloutCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A fork by reference scanned while it and its parent are written: its head alone, the first line
// of its first response, the rest of that response, its second response, then the parent going on
// past the history the fork continues, or turning up when its file was missing until then. An
// older release's fork tells its usage by its readings, a current release's by its records (in
// either order of a response's two lines), its parent written by the same release. With the
// parent there the fork's totals go on from the parent's 15,042 throughout; without it, the fork
// counts what it added, 5,018 and 5,008.
TEST(CodexForkByReferenceWhileWritten, CountsWhatItAddsAtEveryScan)
{
    enum Step { head, firstLine, firstResponse, secondResponse, parentGoingOn, stepCount };
    const char* const stepNames[stepCount] = {"the fork's head", "the first line of its first response",
                                              "its first response", "its second response", "the parent going on"};
    const struct {
        const char* name;
        bool records;
        Order order;
        bool parentKept;
        std::int64_t today[stepCount];
    } cases[] = {
        {"older release", false, Order::recordFirst, true,
         {15042, 15042 + 5018, 15042 + 5018, 15042 + 10026, 19042 + 10026}},
        {"current release, record first", true, Order::recordFirst, true,
         {15042, 15042 + 5018, 15042 + 5018, 15042 + 10026, 19042 + 10026}},
        {"current release, reading first", true, Order::readingFirst, true,
         {15042, 15042 + 5018, 15042 + 5018, 15042 + 10026, 19042 + 10026}},
        {"older release, parent missing", false, Order::recordFirst, false, {0, 5018, 5018, 10026, 19042 + 10026}},
        {"current release, record first, parent missing", true, Order::recordFirst, false,
         {0, 5018, 5018, 10026, 19042 + 10026}},
        {"current release, reading first, parent missing", true, Order::readingFirst, false,
         {0, 5018, 5018, 10026, 19042 + 10026}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureTree tree;
        const QList<AgentLogSource> sources{AgentLogSource{
            AgentLogProvider::codex, AgentLogLocation{tree.path(".codex"), tree.path(".codex/sessions")}}};
        AgentUsageCollector collector(shanghai(), {});
        const auto write = [&](const QString& path, const QByteArray& bytes, const QDateTime& modified) {
            tree.write(path, bytes);
            tree.touch(path, modified);
        };
        const QByteArray release = c.records ? "0.169.0" : "0.150.0";

        const QDateTime parentStart = when("18 05:00:00");
        CodexRolloutWriter parent(threadId('p'), parentStart, {}, {}, release);
        parent.order = c.order;
        parent.turn(when("18 05:00:05"));
        respond(parent, c.records, when("18 05:01:00"), 5010);
        respond(parent, c.records, when("18 05:02:00"), 10032);
        const QString parentPath = codexSessionsPath(parentStart, zone, parent.threadId());
        if (c.parentKept)
            write(parentPath, parent.bytes(), when("18 05:02:10"));
        const QDateTime forkStart = when("18 06:00:00");
        CodexRolloutWriter fork(threadId('q'), forkStart, historyBase(parent), parent.totals(), release);
        fork.order = c.order;
        fork.turn(when("18 06:00:05"));
        const QString forkPath = codexSessionsPath(forkStart, zone, fork.threadId());

        const std::function<void()> steps[stepCount] = {
            [&] { write(forkPath, fork.bytes(), when("18 06:00:05")); },
            [&] {
                const qsizetype before = fork.bytes().size();
                respond(fork, c.records, when("18 06:01:00"), 5018);
                write(forkPath, fork.bytes().left(fork.bytes().indexOf('\n', before) + 1), when("18 06:01:00"));
            },
            [&] { write(forkPath, fork.bytes(), when("18 06:01:01")); },
            [&] {
                respond(fork, c.records, when("18 06:02:00"), 5008);
                write(forkPath, fork.bytes(), when("18 06:02:00"));
            },
            [&] {
                respond(parent, c.records, when("18 06:03:00"), 4000);
                write(parentPath, parent.bytes(), when("18 06:03:00"));
            },
        };
        for (int step = head; step < stepCount; ++step) {
            SCOPED_TRACE(stepNames[step]);
            steps[step]();
            EXPECT_EQ(collector.collect(sources, scanTime).todayMetrics.totalTokens, c.today[step]);
            AgentUsageCollector cold(shanghai(), {});
            EXPECT_EQ(cold.collect(sources, scanTime).todayMetrics.totalTokens, c.today[step]);
        }
    }
}

// A fork by reference that needs nothing of its parent's file, its parent's file missing: a
// current release's fork whose records tell its usage with no reading before them, or a fork
// whose history_base does not say where in the parent's file its history ends. While it is
// written, no scan searches the folders for the parent: an older day's folder is opened once per
// scan, by the listing. The fork adds 5,018, 5,008 and 5,012.
TEST(CodexForkByReferenceWhileWritten, SearchesNoFolderForAParentItDoesNotNeed)
{
    const struct {
        const char* name;
        bool records;
        Order order;
        bool byteOffset;
    } cases[] = {
        {"current release, record first", true, Order::recordFirst, true},
        {"current release, reading first", true, Order::readingFirst, true},
        {"older release, history_base without its byte offset", false, Order::recordFirst, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureTree tree;
        const QList<AgentLogSource> sources{AgentLogSource{
            AgentLogProvider::codex, AgentLogLocation{tree.path(".codex"), tree.path(".codex/sessions")}}};
        const auto write = [&](const QString& path, const QByteArray& bytes, const QDateTime& modified) {
            tree.write(path, bytes);
            tree.touch(path, modified);
        };
        // A session of January, long before the listing's start.
        const QDateTime januaryStart = at("2026-01-20T10:00:00+08:00");
        const CodexRolloutWriter january = ownSession('o', januaryStart, {3000});
        const QString januaryPath = codexSessionsPath(januaryStart, zone, january.threadId());
        write(januaryPath, january.bytes(), januaryStart.addSecs(70));
        Openings openings(QFileInfo(tree.path(januaryPath)).path());

        const QByteArray release = c.records ? "0.169.0" : "0.150.0";
        CodexRolloutWriter parent(threadId('p'), when("18 05:00:00"), {}, {}, release);
        parent.order = c.order;
        parent.turn(when("18 05:00:05"));
        respond(parent, c.records, when("18 05:01:00"), 5010);
        respond(parent, c.records, when("18 05:02:00"), 10032);
        QByteArray base = historyBase(parent);
        if (!c.byteOffset)
            base.replace(",\"end_byte_offset\":" + QByteArray::number(parent.bytes().size()), "");
        const QDateTime forkStart = when("18 06:00:00");
        CodexRolloutWriter fork(threadId('q'), forkStart, base, parent.totals(), release);
        fork.order = c.order;
        fork.turn(when("18 06:00:05"));
        const QString forkPath = codexSessionsPath(forkStart, zone, fork.threadId());

        AgentUsageCollector collector(shanghai(), {});
        const struct {
            const char* name;
            std::int64_t response;
            QDateTime at;
            std::int64_t today;
        } steps[] = {
            {"its first response", 5018, when("18 06:01:00"), 5018},
            {"its second response", 5008, when("18 06:02:00"), 5018 + 5008},
            {"its third response", 5012, when("18 06:03:00"), 5018 + 5008 + 5012},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            respond(fork, c.records, step.at, step.response);
            write(forkPath, fork.bytes(), step.at);
            openings.take();
            EXPECT_EQ(collector.collect(sources, scanTime).todayMetrics.totalTokens, step.today);
            EXPECT_EQ(openings.take().folder, 1);
            AgentUsageCollector cold(shanghai(), {});
            EXPECT_EQ(cold.collect(sources, scanTime).todayMetrics.totalTokens, step.today);
            EXPECT_EQ(openings.take().folder, 1);
        }
    }
}

} // namespace

namespace {

// A current release's rollout scanned as it is written, line by line, in both orders of a
// response's two lines: cut between a response's reading and its record, and between a
// compaction's record and the reading after it. Two responses of 5,010 and 5,020, a compaction
// of 5,016 and a response of 5,030.
TEST(CodexRecordsWhileWritten, NoResponseCountsTwiceAtAnyCut)
{
    const struct {
        Order order;
        // Today's total once the file holds its first n + 1 lines: the session_meta, the
        // turn_context and the user's message, three lines per response, and the compaction's
        // record, the compacted history and the reading after it.
        std::vector<std::int64_t> shown;
    } cases[] = {
        {Order::recordFirst,
         {0, 0, 0, 5010, 5010, 5010, 10030, 10030, 10030, 15046, 15046, 15046, 20076, 20076, 20076}},
        // A reading counts as soon as it is written, alone until its record comes, and then the
        // record counts in its place.
        {Order::readingFirst,
         {0, 0, 0, 5010, 5010, 5010, 10030, 10030, 10030, 15046, 15046, 15046, 20076, 20076, 20076}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order == Order::recordFirst ? "record first" : "reading first");
        CodexRolloutWriter writer(threadId('k'), when("18 08:00:00"));
        writer.order = c.order;
        writer.turn(when("18 08:00:05"));
        writer.response(when("18 08:01:00"), tokens(5010));
        writer.response(when("18 08:02:00"), tokens(5020));
        writer.compaction(when("18 08:03:00"), tokens(5016), 3000);
        writer.response(when("18 08:04:00"), tokens(5030));
        const QList<QByteArray> lines = writer.bytes().split('\n');
        ASSERT_EQ(lines.size(), qsizetype(c.shown.size()) + 1); // the last line feed

        FixtureTree tree;
        const QList<AgentLogSource> sources{AgentLogSource{
            AgentLogProvider::codex, AgentLogLocation{tree.path(".codex"), tree.path(".codex/sessions")}}};
        const QString path = codexSessionsPath(when("18 08:00:00"), zone, writer.threadId());
        AgentUsageCollector collector(shanghai(), {});
        QByteArray written;
        for (std::size_t n = 0; n < c.shown.size(); ++n) {
            SCOPED_TRACE(n + 1);
            written += lines[qsizetype(n)] + '\n';
            tree.write(path, written);
            tree.touch(path, when("18 08:05:00").addSecs(qint64(n)));
            EXPECT_EQ(collector.collect(sources, scanTime).todayMetrics.totalTokens, c.shown[n]);
            AgentUsageCollector cold(shanghai(), {});
            EXPECT_EQ(cold.collect(sources, scanTime).todayMetrics.totalTokens, c.shown[n]);
        }
    }
}

} // namespace

namespace {

// The archive is one flat folder of rollouts. Whatever it holds beyond its own entries is not
// read: rollouts in folders below it (a session of today's 4,000 tokens), and a 4 GB sparse file
// named like a rollout, also when the archive is a link to a large tree. What is read: today's
// conversation in sessions/ (10,000) and the archived conversation of Monday (30,000).
TEST(CodexArchive, ListsOnlyItsOwnEntries)
{
    const struct {
        const char* name;
        bool linked;
    } cases[] = {{"a folder", false}, {"a link to a large tree", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureTree tree;
        const QString archive = c.linked ? QStringLiteral("elsewhere") : QStringLiteral(".codex/archived_sessions");
        if (c.linked)
            tree.symlink(".codex/archived_sessions", tree.path(archive));
        for (const RolloutFile& file : archivedConversation(false)) {
            QString path = file.path;
            path.replace(QStringLiteral(".codex/archived_sessions"), archive);
            tree.write(path, file.bytes);
            tree.touch(path, file.modified);
        }
        const QDateTime nestedStart = when("18 07:00:00");
        const CodexRolloutWriter nested = ownSession('n', nestedStart, {4000});
        const QString nestedPath
            = archive + QStringLiteral("/home/u/.codex/sessions/2026/03/18/") + codexRolloutName(nestedStart, zone, nested.threadId());
        tree.write(nestedPath, nested.bytes());
        tree.touch(nestedPath, when("18 07:01:10"));
        const QString sparse = archive + QStringLiteral("/var/tmp/") + codexRolloutName(when("18 08:00:00"), zone, threadId('z'));
        QFile big(tree.write(sparse, QByteArray()));
        ASSERT_TRUE(big.resize(qint64(4) << 30));
        tree.touch(sparse, when("18 08:00:00"));

        const QList<AgentLogSource> sources{AgentLogSource{
            AgentLogProvider::codex, AgentLogLocation{tree.path(".codex"), tree.path(".codex/sessions")}}};
        AgentUsageCollector collector(shanghai(), {});
        expectCodexShown(collector.collect(sources, scanTime), collector, {10000, 40000, 40000, {10000, 30000}});
    }
}

} // namespace
