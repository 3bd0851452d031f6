// Codex rollouts changed between two scans the ways a user's files change: appended to, caught
// half written, cut short, written anew at their own size, deleted, renamed, archived and put
// back, forked, their parents removed or written anew. A collector that keeps what it read must
// show, after every change, what a collector that never saw the files before shows of them: by
// agent, by day and by session.

#include "AgentLogFixtures.h"
#include "Openings.h"
#include "TimePutBack.h"

#include "AgentUsage/AgentUsageCollector.h"
#include "AgentUsage/CodexRolloutReader.h"
#include "AgentUsage/JsonLineStreamer.h"
#include "support/FixtureTree.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace AgentLogFixtures;
using namespace AgentLogFixtures::CodexMarch;

namespace {

QByteArray threadId(char tag) { return QByteArray("019b2d00-0000-7000-8000-0000000000") + tag + tag; }

// What a fork's session_meta says of the history it continues: its parent, and how far into the
// parent's file that history reaches.
QByteArray historyBase(const CodexRolloutWriter& parent)
{
    return "\"forked_from_id\":\"" + parent.threadId() + "\",\"history_base\":{\"thread_id\":\"" + parent.threadId()
           + "\",\"end_ordinal_exclusive\":" + QByteArray::number(parent.ordinals())
           + ",\"end_byte_offset\":" + QByteArray::number(parent.bytes().size()) + "}";
}
QByteArray forkedFrom(const CodexRolloutWriter& parent) { return "\"forked_from_id\":\"" + parent.threadId() + "\""; }

// What a scan shows of Codex, by agent, by day and by session.
struct Shown {
    AgentProviderUsage usage;
    QList<AgentUsageBucket> hourly;
    QList<AgentUsageBucket> weekly;
    QList<AgentUsageBucket> monthly;
    QList<AgentActivitySession> sessions; // by id
};

Shown shown(const AgentUsageSnapshot& snapshot, const AgentUsageCollector& collector)
{
    Shown s;
    for (const AgentProviderUsage& usage : snapshot.providers) {
        if (usage.id == QStringLiteral("codex"))
            s.usage = usage;
    }
    s.hourly = snapshot.hourlyUsage;
    s.weekly = snapshot.weeklyUsage;
    s.monthly = snapshot.monthlyUsage;
    s.sessions = collector.activitySessions();
    std::sort(s.sessions.begin(), s.sessions.end(),
              [](const AgentActivitySession& a, const AgentActivitySession& b) { return a.id < b.id; });
    return s;
}

std::string text(const AgentTokenMetrics& m)
{
    return std::to_string(m.totalTokens) + " (input " + std::to_string(m.inputTokens) + ", output "
           + std::to_string(m.outputTokens) + ", cached " + std::to_string(m.cachedTokens) + ", sessions "
           + std::to_string(m.sessionCount) + ")";
}

// Every figure of what a scan shows, one line each; buckets by their place, those with tokens.
std::string text(const Shown& shown)
{
    std::string out = "today " + text(shown.usage.todayMetrics) + "\nweek " + text(shown.usage.weekMetrics)
                      + "\nmonth " + text(shown.usage.monthMetrics) + "\ncurrent "
                      + text(shown.usage.currentSessionMetrics) + "\ndetected "
                      + (shown.usage.isDetected ? "yes" : "no") + ", last activity "
                      + shown.usage.lastActivity.toString(Qt::ISODateWithMs).toStdString() + "\n";
    const auto buckets = [&](const char* name, const QList<AgentUsageBucket>& series) {
        for (qsizetype k = 0; k < series.size(); ++k) {
            if (series[k].metrics != AgentTokenMetrics::zero())
                out += std::string(name) + " " + std::to_string(k) + ": " + text(series[k].metrics) + "\n";
        }
    };
    buckets("hour", shown.hourly);
    buckets("day of the week", shown.weekly);
    buckets("day of the month", shown.monthly);
    for (const AgentActivitySession& session : shown.sessions)
        out += "session " + session.sessionID.toStdString() + ": " + std::to_string(session.totalTokens) + " at "
               + session.lastActivity.toString(Qt::ISODateWithMs).toStdString() + "\n";
    return out;
}

void expectSame(const Shown& kept, const Shown& fresh) { EXPECT_EQ(text(kept), text(fresh)); }

// The Codex folders of one test, changed as Codex and its user change them.
class Rollouts {
public:
    // When set, a file that only grows is written on a line at a time, as Codex writes it, and this
    // is called after each line.
    std::function<void()> afterEachLine;

    void write(const QString& path, const QByteArray& bytes, const QDateTime& modified)
    {
        if (afterEachLine) {
            QFile file(m_tree.path(path));
            const QByteArray before = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            if (!before.isEmpty() && bytes.size() > before.size() && bytes.startsWith(before)) {
                for (qsizetype from = before.size(); from < bytes.size();) {
                    const qsizetype feed = bytes.indexOf('\n', from);
                    const qsizetype end = feed < 0 ? bytes.size() : feed + 1;
                    m_tree.append(path, bytes.mid(from, end - from));
                    ASSERT_TRUE(m_tree.touch(path, modified));
                    afterEachLine();
                    from = end;
                }
                return;
            }
        }
        m_tree.write(path, bytes);
        ASSERT_TRUE(m_tree.touch(path, modified));
    }
    // Written anew in place: the same bytes but `from`, replaced once by `to` of the same length.
    void rewrite(const QString& path, const QByteArray& from, const QByteArray& to, const QDateTime& modified)
    {
        ASSERT_EQ(from.size(), to.size());
        QFile file(m_tree.path(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        const qsizetype at = bytes.indexOf(from);
        ASSERT_GE(at, 0) << from.constData();
        bytes.replace(at, from.size(), to);
        write(path, bytes, modified);
    }
    // Replaced as an editor or a sync tool replaces a file: `bytes` written beside it under a name
    // no listing takes, given `modified`, then renamed over it.
    void replace(const QString& path, const QByteArray& bytes, const QDateTime& modified)
    {
        const QString beside = path + QStringLiteral(".new");
        write(beside, bytes, modified);
        ASSERT_EQ(std::rename(QFile::encodeName(m_tree.path(beside)).constData(),
                              QFile::encodeName(m_tree.path(path)).constData()),
                  0);
    }
    // Written anew at its size, `from` replaced once by `to` of the same length, and its
    // modification time put back.
    void rewriteTimePutBack(const QString& path, const QByteArray& from, const QByteArray& to, TimePutBack how)
    {
        rewriteWithTimePutBack(m_tree.path(path), from, to, how);
    }
    // Written anew as `bytes` of the file's size, its modification time put back.
    void writeTimePutBack(const QString& path, const QByteArray& bytes, TimePutBack how)
    {
        writeWithTimePutBack(m_tree.path(path), bytes, how);
    }
    // The file's own modification time.
    QDateTime modified(const QString& path) const { return QFileInfo(m_tree.path(path)).lastModified(); }
    void remove(const QString& path) { ASSERT_TRUE(m_tree.remove(path)); }
    // Moved, keeping its time, making the folders it goes to.
    void move(const QString& from, const QString& to)
    {
        const QString target = m_tree.path(to);
        m_tree.mkdir(to.left(to.lastIndexOf(QLatin1Char('/'))));
        ASSERT_TRUE(QFile::rename(m_tree.path(from), target));
    }
    QList<AgentLogSource> sources() const
    {
        return {AgentLogSource{AgentLogProvider::codex,
                               AgentLogLocation{m_tree.path(".codex"), m_tree.path(".codex/sessions")}}};
    }

private:
    FixtureTree m_tree;
};

struct Change {
    const char* name;
    std::function<void(Rollouts&)> apply;
};

struct KeptCase {
    const char* name;
    std::vector<Change> changes; // the first writes the files

    friend void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }
};

class CodexKeptReadsTest : public ::testing::TestWithParam<KeptCase> {};

TEST_P(CodexKeptReadsTest, RescanShowsWhatAFreshScanShows)
{
    const KeptCase& c = GetParam();
    Rollouts rollouts;
    AgentUsageCollector kept(shanghai(), {});
    for (const Change& change : c.changes) {
        SCOPED_TRACE(change.name);
        change.apply(rollouts);
        const Shown rescan = shown(kept.collect(rollouts.sources(), scanTime), kept);
        AgentUsageCollector fresh(shanghai(), {});
        expectSame(rescan, shown(fresh.collect(rollouts.sources(), scanTime), fresh));
        // And an unchanged rescan after it.
        expectSame(shown(kept.collect(rollouts.sources(), scanTime), kept), rescan);
    }
}

// The same changes with every file that only grows written on a line at a time: after each line, a
// collector that reads on from where it ended shows what a fresh one shows, on the day of the
// scans and on the next.
TEST_P(CodexKeptReadsTest, LineByLineShowsWhatAFreshScanShows)
{
    const KeptCase& c = GetParam();
    Rollouts rollouts;
    AgentUsageCollector kept(shanghai(), {});
    AgentUsageCollector keptNextDay(shanghai(), {});
    const QDateTime nextDay = scanTime.addDays(1);
    const auto compare = [&] {
        AgentUsageCollector fresh(shanghai(), {});
        expectSame(shown(kept.collect(rollouts.sources(), scanTime), kept),
                   shown(fresh.collect(rollouts.sources(), scanTime), fresh));
        AgentUsageCollector freshNextDay(shanghai(), {});
        expectSame(shown(keptNextDay.collect(rollouts.sources(), nextDay), keptNextDay),
                   shown(freshNextDay.collect(rollouts.sources(), nextDay), freshNextDay));
    };
    rollouts.afterEachLine = compare;
    for (const Change& change : c.changes) {
        SCOPED_TRACE(change.name);
        change.apply(rollouts);
        compare();
    }
}

// A session of its own begun at `started`: one turn of responses of the given sizes, a minute
// apart, by a current release (records) or an older one (readings only).
CodexRolloutWriter session(char tag, const QDateTime& started, std::initializer_list<std::int64_t> responses,
                           bool records = true, const QByteArray& lineage = {}, CodexUsage base = {})
{
    CodexRolloutWriter writer(threadId(tag), started, lineage, base, records ? "0.169.0" : "0.46.0");
    writer.turn(started.addSecs(5));
    QDateTime at = started.addSecs(5);
    for (const std::int64_t total : responses) {
        at = at.addSecs(60);
        if (records)
            writer.response(at, tokens(total));
        else
            writer.olderResponse(at, tokens(total));
    }
    return writer;
}

// "cached_input_tokens":<n> of the first token_count (or other token line, `kind`) after `after`
// bytes, and the same with `by` tokens more of the input served from the cache (the same number of
// digits).
std::pair<QByteArray, QByteArray> cachedMoved(const QByteArray& bytes, qsizetype after, std::int64_t by,
                                              const QByteArray& kind = "\"token_count\"")
{
    const QByteArray key = "\"cached_input_tokens\":";
    const qsizetype reading = bytes.indexOf(kind, after);
    const qsizetype at = bytes.indexOf(key, reading) + key.size();
    qsizetype end = at;
    while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9')
        ++end;
    const QByteArray number = bytes.mid(at, end - at);
    return {key + number, key + QByteArray::number(number.toLongLong() + by)};
}

// A session that appends a response, then is written anew at its own size, 80 tokens of a reading
// moved between the input and its cached part. `day` is the day it ran: today it is read whole,
// on an older day from its end.
std::vector<Change> appendThenSameSizeRewrite(int day, bool records)
{
    const auto at = [day](const char* time) { return when(QByteArray::number(day).rightJustified(2, '0') + " " + time); };
    const QDateTime started = at("10:00:00");
    const CodexRolloutWriter before = session('a', started, {5010, 6020}, records);
    const CodexRolloutWriter after = session('a', started, {5010, 6020, 7030}, records);
    const QString path = codexSessionsPath(started, zone, before.threadId());
    return {
        {"written", [=](Rollouts& r) { r.write(path, before.bytes(), at("10:02:10")); }},
        {"a response appended", [=](Rollouts& r) { r.write(path, after.bytes(), at("10:03:10")); }},
        {"written anew at its size",
         [=](Rollouts& r) {
             const auto [from, to] = cachedMoved(after.bytes(), 0, 80);
             r.rewrite(path, from, to, at("10:04:00"));
         }},
    };
}

// Today's session, written anew at its size with its modification time put back.
std::vector<Change> appendThenSameSizeRewriteTimePutBack(TimePutBack how)
{
    std::vector<Change> changes = appendThenSameSizeRewrite(18, true);
    const QDateTime started = when("18 10:00:00");
    const CodexRolloutWriter after = session('a', started, {5010, 6020, 7030});
    const QString path = codexSessionsPath(started, zone, after.threadId());
    changes.back() = {"written anew at its size, its modification time put back", [=](Rollouts& r) {
                          const auto [from, to] = cachedMoved(after.bytes(), 0, 80);
                          r.rewriteTimePutBack(path, from, to, how);
                      }};
    return changes;
}

// A fork by reference of an older release whose parent's file is gone: its totals go on from its
// first reading's totals less that reading's own usage. After an append its first reading is
// written anew at the file's size, 80 tokens moved between the input and its cached part.
std::vector<Change> forkByReferenceRewrittenAtItsSize(int day)
{
    const auto at = [day](const char* time) { return when(QByteArray::number(day).rightJustified(2, '0') + " " + time); };
    const CodexRolloutWriter parent = session('p', at("09:00:00"), {5010, 10032}, false);
    const QDateTime started = at("10:00:00");
    const CodexRolloutWriter before = session('q', started, {5018, 5008}, false, historyBase(parent), parent.totals());
    const CodexRolloutWriter after
        = session('q', started, {5018, 5008, 5012}, false, historyBase(parent), parent.totals());
    const QString path = codexSessionsPath(started, zone, before.threadId());
    return {
        {"written", [=](Rollouts& r) { r.write(path, before.bytes(), at("10:02:10")); }},
        {"a response appended", [=](Rollouts& r) { r.write(path, after.bytes(), at("10:03:10")); }},
        {"its first reading written anew at the file's size",
         [=](Rollouts& r) {
             const auto [from, to] = cachedMoved(after.bytes(), 0, 80);
             r.rewrite(path, from, to, at("10:04:00"));
         }},
    };
}

// An older fork that copied its parent's history, readings included, then answered twice. A
// reading in the copied history is then written anew at the file's size: it is no copy of the
// parent's any more, and from there on the fork's own.
std::vector<Change> forkByCopyRewritten(const char* copiedTotal)
{
    const CodexRolloutWriter parent = session('a', when("18 08:00:00"), {1000, 2000, 3000}, false);
    const QDateTime started = when("18 08:30:00");
    CodexRolloutWriter fork(threadId('b'), started, forkedFrom(parent), parent.totals(), "0.46.0");
    fork.append(parent.bytes().mid(parent.bytes().indexOf('\n') + 1));
    fork.turn(when("18 08:31:00"));
    fork.olderResponse(when("18 08:32:00"), tokens(4000));
    const CodexRolloutWriter forked = fork;
    fork.olderResponse(when("18 08:33:00"), tokens(5000));
    const QString parentPath = codexSessionsPath(when("18 08:00:00"), zone, parent.threadId());
    const QString path = codexSessionsPath(started, zone, fork.threadId());
    const QByteArray original = "\"total_tokens\":" + QByteArray(copiedTotal);
    QByteArray changed = original;
    changed[changed.size() - 1] = changed[changed.size() - 1] == '0' ? '1' : '0';
    return {
        {"written",
         [=](Rollouts& r) {
             r.write(parentPath, parent.bytes(), when("18 08:03:10"));
             r.write(path, forked.bytes(), when("18 08:32:10"));
         }},
        {"a response appended", [=](Rollouts& r) { r.write(path, fork.bytes(), when("18 08:33:10")); }},
        {"a copied reading written anew at the file's size",
         [=](Rollouts& r) { r.rewrite(path, original, changed, when("18 08:34:00")); }},
    };
}

// A fork by reference whose parent is then written anew, larger: a reading within the history
// the fork continues changed, and a response appended. With `chatter`, the parent's history ends
// in an answer of that many bytes, so that the changed reading lies that far before its old end.
std::vector<Change> parentRewrittenLarger(bool records, int chatter = 0)
{
    CodexRolloutWriter parent = session('p', when("18 05:00:00"), {5010, 10032}, records);
    CodexRolloutWriter grown = session('p', when("18 05:00:00"), {5010, 10032}, records);
    if (chatter > 0) {
        parent.chatter(when("18 05:02:05"), chatter);
        grown.chatter(when("18 05:02:05"), chatter);
    }
    const QDateTime started = when("18 06:00:00");
    const CodexRolloutWriter fork
        = session('q', started, {5018, 5008}, records, historyBase(parent), parent.totals());
    grown.olderResponse(when("18 06:30:00"), tokens(4000));
    const QString parentPath = codexSessionsPath(when("18 05:00:00"), zone, parent.threadId());
    const QString path = codexSessionsPath(started, zone, fork.threadId());
    return {
        {"written",
         [=](Rollouts& r) {
             r.write(parentPath, parent.bytes(), when("18 05:02:10"));
             r.write(path, fork.bytes(), when("18 06:02:10"));
         }},
        {"the parent written anew, larger",
         [=](Rollouts& r) {
             // Its last reading within the fork's history goes down by 2,000 tokens; the file
             // grows by the response appended.
             QByteArray bytes = grown.bytes();
             const QByteArray total = "\"total_tokens\":" + QByteArray::number(parent.totals().total());
             const qsizetype last = bytes.lastIndexOf(total, parent.bytes().size());
             ASSERT_GE(last, 0);
             bytes.replace(last, total.size(),
                           "\"total_tokens\":" + QByteArray::number(parent.totals().total() - 2000));
             r.write(parentPath, bytes, when("18 06:30:10"));
         }},
    };
}

// Two branches of a conversation whose file is gone, each made by copying its two readings
// verbatim, with their times, then answering once: the branch begun first is caught in the middle
// of its copy, holding the first reading alone, and then completed. Among files holding the same
// reading, the one begun first keeps it.
std::vector<Change> branchCaughtInTheMiddleOfItsCopy()
{
    const CodexRolloutWriter original = session('a', when("18 08:00:00"), {1000, 2000}, false);
    const auto branch = [&](char tag, const QDateTime& started, std::int64_t response) {
        CodexRolloutWriter writer(threadId(tag), started, {}, original.totals(), "0.46.0");
        writer.append(original.bytes().mid(original.bytes().indexOf('\n') + 1));
        writer.turn(started.addSecs(60));
        writer.olderResponse(started.addSecs(120), tokens(response));
        return writer;
    };
    const CodexRolloutWriter first = branch('b', when("18 08:30:00"), 600);
    const CodexRolloutWriter second = branch('c', when("18 08:40:00"), 500);
    const QString firstPath = codexSessionsPath(when("18 08:30:00"), zone, first.threadId());
    const QString secondPath = codexSessionsPath(when("18 08:40:00"), zone, second.threadId());
    const qsizetype firstReadingEnd = first.bytes().indexOf('\n', first.bytes().indexOf("\"token_count\"")) + 1;
    return {
        {"the second branch written, the first caught after its first copied reading",
         [=](Rollouts& r) {
             r.write(secondPath, second.bytes(), when("18 08:42:10"));
             r.write(firstPath, first.bytes().left(firstReadingEnd), when("18 08:30:00"));
         }},
        {"the first branch's copy completed, and its answer",
         [=](Rollouts& r) { r.write(firstPath, first.bytes(), when("18 08:32:10")); }},
    };
}

// A conversation by an older release begun at `started`, and a branch of it begun at 08:30 on the
// 18th by copying its two readings verbatim, with their times, then answering once; and the
// conversation's bytes with 80 tokens moved between the input and its cached part in both
// readings (`moved`), so that it holds none of the branch's copies.
struct CopiedConversation {
    explicit CopiedConversation(const QDateTime& started)
        : original(session('a', started, {1000, 2000}, false))
        , branch(threadId('b'), when("18 08:30:00"), {}, original.totals(), "0.46.0")
        , path(codexSessionsPath(started, zone, original.threadId()))
        , branchPath(codexSessionsPath(when("18 08:30:00"), zone, branch.threadId()))
        , moved(original.bytes())
    {
        branch.append(original.bytes().mid(original.bytes().indexOf('\n') + 1));
        branch.turn(when("18 08:31:00"));
        branch.olderResponse(when("18 08:32:00"), tokens(600));
        for (qsizetype reading = moved.indexOf("\"token_count\""); reading >= 0;
             reading = moved.indexOf("\"token_count\"", reading + 1)) {
            const auto [from, to] = cachedMoved(moved, reading, 80);
            moved.replace(moved.indexOf(from, reading), from.size(), to);
        }
    }
    CodexRolloutWriter original;
    CodexRolloutWriter branch;
    QString path;
    QString branchPath;
    QByteArray moved;
};

// A conversation begun before its branch on the 18th. Its file is written anew at its size with
// the readings moved, so that the branch's readings are all its own; then it is written back as
// the branch copied it (`back`, given the conversation, its path and the bytes it had), and the
// conversation, begun first, keeps those readings again.
using WrittenBack = std::function<void(Rollouts&, const CodexRolloutWriter&, const QString&)>;
std::vector<Change> earlierSessionWrittenBackUnderABranch(const WrittenBack& back)
{
    const CopiedConversation c(when("18 08:00:00"));
    return {
        {"written",
         [=](Rollouts& r) {
             r.write(c.path, c.original.bytes(), when("18 08:02:10"));
             r.write(c.branchPath, c.branch.bytes(), when("18 08:32:10"));
         }},
        {"the conversation's readings written anew at its size",
         [=](Rollouts& r) { r.write(c.path, c.moved, when("18 08:40:00")); }},
        {"the conversation written back as the branch copied it",
         [=](Rollouts& r) { back(r, c.original, c.path); }},
    };
}

// A conversation begun in February, its file last written then, before the listing's start. It
// is replaced by rename at its own time and size, first with the readings moved, so that the
// branch's readings are all its own, then by the conversation as it was.
std::vector<Change> leftOutSessionReplacedUnderABranch()
{
    const QDateTime started = at("2026-02-10T10:00:00+08:00");
    const CopiedConversation c(started);
    return {
        {"written",
         [=](Rollouts& r) {
             r.write(c.path, c.original.bytes(), started.addSecs(130));
             r.write(c.branchPath, c.branch.bytes(), when("18 08:32:10"));
         }},
        {"the conversation's readings renamed over it at the same time",
         [=](Rollouts& r) { r.replace(c.path, c.moved, r.modified(c.path)); }},
        {"the conversation as it was renamed over it at the same time",
         [=](Rollouts& r) { r.replace(c.path, c.original.bytes(), r.modified(c.path)); }},
    };
}

// The same conversation written over in place, its time put back each time.
std::vector<Change> leftOutSessionWrittenOverWithTimePutBack(TimePutBack how)
{
    const QDateTime started = at("2026-02-10T10:00:00+08:00");
    const CopiedConversation c(started);
    return {
        {"written",
         [=](Rollouts& r) {
             r.write(c.path, c.original.bytes(), started.addSecs(130));
             r.write(c.branchPath, c.branch.bytes(), when("18 08:32:10"));
         }},
        {"the conversation's readings written over it, its time put back",
         [=](Rollouts& r) { r.writeTimePutBack(c.path, c.moved, how); }},
        {"the conversation as it was written over it, its time put back",
         [=](Rollouts& r) { r.writeTimePutBack(c.path, c.original.bytes(), how); }},
    };
}

// The rollouts every kind of change below starts from: a session of the 18th by an older release
// (readings only), forked by reference and, by an older release, by copy; a session of the 10th
// with records, read from its end; an archived one of the 16th.
struct World {
    CodexRolloutWriter parent = session('p', when("18 05:00:00"), {5010, 10032}, false);
    CodexRolloutWriter byReference = session('r', when("18 06:00:00"), {5018, 5008}, false, historyBase(parent),
                                             parent.totals());
    CodexRolloutWriter byCopy = forkByCopy(parent, when("18 07:00:00"), {4000});
    CodexRolloutWriter older = session('o', when("10 10:00:00"), {3000, 2000});
    CodexRolloutWriter archived = session('d', when("16 10:00:00"), {7000}, false);

    static CodexRolloutWriter forkByCopy(const CodexRolloutWriter& parent, const QDateTime& started,
                                         std::initializer_list<std::int64_t> responses, char tag = 'c')
    {
        CodexRolloutWriter fork(threadId(tag), started, forkedFrom(parent), parent.totals(), "0.46.0");
        fork.append(parent.bytes().mid(parent.bytes().indexOf('\n') + 1));
        fork.turn(started.addSecs(60));
        QDateTime at = started.addSecs(60);
        for (const std::int64_t total : responses) {
            at = at.addSecs(60);
            fork.olderResponse(at, tokens(total));
        }
        return fork;
    }

    QString parentPath() const { return codexSessionsPath(when("18 05:00:00"), zone, parent.threadId()); }
    QString byReferencePath() const { return codexSessionsPath(when("18 06:00:00"), zone, byReference.threadId()); }
    QString byCopyPath() const { return codexSessionsPath(when("18 07:00:00"), zone, byCopy.threadId()); }
    QString olderPath() const { return codexSessionsPath(when("10 10:00:00"), zone, older.threadId()); }
    QString archivedPath() const { return codexArchivedPath(when("16 10:00:00"), zone, archived.threadId()); }

    void write(Rollouts& r) const
    {
        r.write(parentPath(), parent.bytes(), when("18 05:02:10"));
        r.write(byReferencePath(), byReference.bytes(), when("18 06:02:10"));
        r.write(byCopyPath(), byCopy.bytes(), when("18 07:02:10"));
        r.write(olderPath(), older.bytes(), when("10 10:02:10"));
        r.write(archivedPath(), archived.bytes(), when("16 10:01:10"));
    }
};

std::vector<Change> withWorld(std::vector<Change> changes)
{
    changes.insert(changes.begin(), Change{"written", [](Rollouts& r) { World().write(r); }});
    return changes;
}

// The bytes of `writer` with one more older release's response of `total` at `at`.
QByteArray withResponse(CodexRolloutWriter writer, const QDateTime& at, std::int64_t total, bool records = false)
{
    if (records)
        writer.response(at, tokens(total));
    else
        writer.olderResponse(at, tokens(total));
    return writer.bytes();
}

// An older fork that copied its parent's history, readings included, ending in an answer of
// 5,000 bytes, then answered once. The parent is then written anew, larger: its last reading,
// which the fork copied, changed, more than a page before its old end, and a response appended.
// The fork's copy of that reading is no copy of the parent's any more, and from there on the
// fork's own.
std::vector<Change> parentOfACopyRewrittenLarger()
{
    CodexRolloutWriter parent = session('a', when("18 08:00:00"), {1000, 2000, 3000}, false);
    parent.chatter(when("18 08:03:05"), 5000);
    const QDateTime started = when("18 08:30:00");
    CodexRolloutWriter fork(threadId('b'), started, forkedFrom(parent), parent.totals(), "0.46.0");
    fork.append(parent.bytes().mid(parent.bytes().indexOf('\n') + 1));
    fork.turn(when("18 08:31:00"));
    fork.olderResponse(when("18 08:32:00"), tokens(4000));
    const QString parentPath = codexSessionsPath(when("18 08:00:00"), zone, parent.threadId());
    const QString path = codexSessionsPath(started, zone, fork.threadId());
    QByteArray grown = withResponse(parent, when("18 08:40:00"), 700);
    const QByteArray total = "\"total_tokens\":" + QByteArray::number(parent.totals().total());
    const qsizetype last = grown.lastIndexOf(total, parent.bytes().size());
    return {
        {"written",
         [=](Rollouts& r) {
             r.write(parentPath, parent.bytes(), when("18 08:03:10"));
             r.write(path, fork.bytes(), when("18 08:32:10"));
         }},
        {"the parent written anew, larger",
         [=](Rollouts& r) {
             ASSERT_GE(last, 0);
             ASSERT_GT(parent.bytes().size() - last, 4096);
             QByteArray bytes = grown;
             bytes.replace(last, total.size(), "\"total_tokens\":" + QByteArray::number(parent.totals().total() - 2000));
             r.write(parentPath, bytes, when("18 08:40:10"));
         }},
    };
}

std::vector<Change> appended()
{
    return withWorld({
        {"the fork by reference answers",
         [](Rollouts& r) {
             const World w;
             r.write(w.byReferencePath(), withResponse(w.byReference, when("18 08:00:00"), 3003), when("18 08:00:10"));
         }},
        {"the parent goes on past the fork's history",
         [](Rollouts& r) {
             const World w;
             r.write(w.parentPath(), withResponse(w.parent, when("18 08:10:00"), 4004), when("18 08:10:10"));
         }},
        {"the fork by copy answers",
         [](Rollouts& r) {
             const World w;
             r.write(w.byCopyPath(), withResponse(w.byCopy, when("18 08:20:00"), 2002), when("18 08:20:10"));
         }},
        {"the older session is resumed today",
         [](Rollouts& r) {
             const World w;
             r.write(w.olderPath(), withResponse(w.older, when("18 08:30:00"), 1001, true), when("18 08:30:10"));
         }},
    });
}

std::vector<Change> lineCutInHalf()
{
    const auto cut = [](const QByteArray& before, const QByteArray& after) {
        const qsizetype feed = after.indexOf("\"token_count\"", before.size());
        return after.left(feed);
    };
    return withWorld({
        {"the fork by reference caught in the middle of its reading",
         [=](Rollouts& r) {
             const World w;
             r.write(w.byReferencePath(), cut(w.byReference.bytes(), withResponse(w.byReference, when("18 08:00:00"), 3003)),
                     when("18 08:00:00"));
         }},
        {"the reading completed",
         [](Rollouts& r) {
             const World w;
             r.write(w.byReferencePath(), withResponse(w.byReference, when("18 08:00:00"), 3003), when("18 08:00:01"));
         }},
        {"the fork by copy caught in the middle of its copied history",
         [=](Rollouts& r) {
             const World w;
             r.write(w.byCopyPath(), w.byCopy.bytes().left(w.byCopy.bytes().indexOf("\"token_count\"") + 20),
                     when("18 08:10:00"));
         }},
        {"the copy completed",
         [](Rollouts& r) {
             const World w;
             r.write(w.byCopyPath(), w.byCopy.bytes(), when("18 08:10:01"));
         }},
    });
}

std::vector<Change> truncated()
{
    return withWorld({
        {"the fork by copy cut back to its copied history",
         [](Rollouts& r) {
             const World w;
             r.write(w.byCopyPath(), World::forkByCopy(w.parent, when("18 07:00:00"), {}).bytes(), when("18 08:00:00"));
         }},
        {"the parent cut back to its first response",
         [](Rollouts& r) {
             const World w;
             r.write(w.parentPath(), session('p', when("18 05:00:00"), {5010}, false).bytes(), when("18 08:10:00"));
         }},
        {"the older session cut back to its first response",
         [](Rollouts& r) {
             const World w;
             r.write(w.olderPath(), session('o', when("10 10:00:00"), {3000}).bytes(), when("10 10:05:00"));
         }},
    });
}

std::vector<Change> rewrittenAtTheirSize()
{
    const auto moved = [](Rollouts& r, const QString& path, const QByteArray& bytes, const QDateTime& at) {
        const auto [from, to] = cachedMoved(bytes, 0, 80);
        r.rewrite(path, from, to, at);
    };
    return withWorld({
        {"the parent's first reading",
         [=](Rollouts& r) {
             const World w;
             moved(r, w.parentPath(), w.parent.bytes(), when("18 08:00:00"));
         }},
        {"the fork by reference's first reading",
         [=](Rollouts& r) {
             const World w;
             moved(r, w.byReferencePath(), w.byReference.bytes(), when("18 08:10:00"));
         }},
        {"a reading copied by the fork by copy",
         [=](Rollouts& r) {
             const World w;
             moved(r, w.byCopyPath(), w.byCopy.bytes(), when("18 08:20:00"));
         }},
        {"the older session's first reading",
         [=](Rollouts& r) {
             const World w;
             moved(r, w.olderPath(), w.older.bytes(), when("10 10:05:00"));
         }},
        {"the archived session's reading",
         [=](Rollouts& r) {
             const World w;
             moved(r, w.archivedPath(), w.archived.bytes(), when("16 10:05:00"));
         }},
    });
}

// The bytes of `bytes` with `from` replaced once by `to`, of the same length.
QByteArray swapped(QByteArray bytes, const QByteArray& from, const QByteArray& to)
{
    EXPECT_EQ(from.size(), to.size());
    const qsizetype at = bytes.indexOf(from);
    EXPECT_GE(at, 0) << from.constData();
    return at < 0 ? bytes : bytes.replace(at, from.size(), to);
}

// Files replaced by others of the same size: written anew in place with a new time, or renamed
// over with the very time the old one had, so that only the file itself tells them apart.
std::vector<Change> replacedAtTheirSize()
{
    const auto sameTime = [](Rollouts& r, const QString& path, const QByteArray& bytes) {
        r.replace(path, bytes, r.modified(path));
    };
    return withWorld({
        {"the older session's first reading, renamed over it at the same time",
         [=](Rollouts& r) {
             const World w;
             const auto [from, to] = cachedMoved(w.older.bytes(), 0, 80);
             sameTime(r, w.olderPath(), swapped(w.older.bytes(), from, to));
         }},
        {"the archived session's reading, renamed over it at the same time",
         [=](Rollouts& r) {
             const World w;
             const auto [from, to] = cachedMoved(w.archived.bytes(), 0, 80);
             sameTime(r, w.archivedPath(), swapped(w.archived.bytes(), from, to));
         }},
        {"the parent's last reading, renamed over it at the same time",
         [=](Rollouts& r) {
             const World w;
             const auto [from, to] = cachedMoved(w.parent.bytes(), w.parent.bytes().lastIndexOf("\"token_count\""), 80);
             sameTime(r, w.parentPath(), swapped(w.parent.bytes(), from, to));
         }},
        {"the fork by copy's head naming the older session as its parent, written anew",
         [](Rollouts& r) {
             const World w;
             r.rewrite(w.byCopyPath(), forkedFrom(w.parent), forkedFrom(w.older), when("18 08:00:00"));
         }},
        {"the fork by copy's head naming its parent again, renamed over it at the same time",
         [=](Rollouts& r) {
             const World w;
             sameTime(r, w.byCopyPath(), w.byCopy.bytes());
         }},
        {"the fork by reference's head naming the older session, renamed over it at the same time",
         [=](Rollouts& r) {
             const World w;
             sameTime(r, w.byReferencePath(),
                      swapped(w.byReference.bytes(), "\"thread_id\":\"" + w.parent.threadId(),
                              "\"thread_id\":\"" + w.older.threadId()));
         }},
    });
}

std::vector<Change> deleted()
{
    return withWorld({
        {"the fork by copy", [](Rollouts& r) { r.remove(World().byCopyPath()); }},
        {"the older session", [](Rollouts& r) { r.remove(World().olderPath()); }},
        {"the archived session", [](Rollouts& r) { r.remove(World().archivedPath()); }},
        {"the fork by reference", [](Rollouts& r) { r.remove(World().byReferencePath()); }},
    });
}

std::vector<Change> renamed()
{
    return withWorld({
        {"the older session under another id",
         [](Rollouts& r) {
             const World w;
             r.move(w.olderPath(), codexSessionsPath(when("10 10:00:00"), zone, threadId('x')));
         }},
        {"the parent under another id",
         [](Rollouts& r) {
             const World w;
             r.move(w.parentPath(), codexSessionsPath(when("18 05:00:00"), zone, threadId('y')));
         }},
        {"the parent under its own id again",
         [](Rollouts& r) {
             const World w;
             r.move(codexSessionsPath(when("18 05:00:00"), zone, threadId('y')), w.parentPath());
         }},
    });
}

std::vector<Change> archivedAndBack()
{
    return withWorld({
        {"the parent archived",
         [](Rollouts& r) {
             const World w;
             r.move(w.parentPath(), codexArchivedPath(when("18 05:00:00"), zone, w.parent.threadId()));
         }},
        {"the parent put back",
         [](Rollouts& r) {
             const World w;
             r.move(codexArchivedPath(when("18 05:00:00"), zone, w.parent.threadId()), w.parentPath());
         }},
        {"the older session archived",
         [](Rollouts& r) {
             const World w;
             r.move(w.olderPath(), codexArchivedPath(when("10 10:00:00"), zone, w.older.threadId()));
         }},
        {"the archived session put back",
         [](Rollouts& r) {
             const World w;
             r.move(w.archivedPath(), codexSessionsPath(when("16 10:00:00"), zone, w.archived.threadId()));
         }},
    });
}

std::vector<Change> forksAdded()
{
    return withWorld({
        {"a fork by reference of the fork by copy",
         [](Rollouts& r) {
             const World w;
             const CodexRolloutWriter fork
                 = session('f', when("18 08:00:00"), {6006}, false, historyBase(w.byCopy), w.byCopy.totals());
             r.write(codexSessionsPath(when("18 08:00:00"), zone, fork.threadId()), fork.bytes(), when("18 08:01:10"));
         }},
        {"a fork by copy of the fork by reference",
         [](Rollouts& r) {
             const World w;
             const CodexRolloutWriter fork = World::forkByCopy(w.byReference, when("18 08:30:00"), {7007}, 'g');
             r.write(codexSessionsPath(when("18 08:30:00"), zone, fork.threadId()), fork.bytes(), when("18 08:32:10"));
         }},
    });
}

std::vector<Change> parentRemovedAndBack()
{
    return withWorld({
        {"the parent removed", [](Rollouts& r) { r.remove(World().parentPath()); }},
        {"the forks answer without it",
         [](Rollouts& r) {
             const World w;
             r.write(w.byReferencePath(), withResponse(w.byReference, when("18 08:00:00"), 3003), when("18 08:00:10"));
             r.write(w.byCopyPath(), withResponse(w.byCopy, when("18 08:01:00"), 2002), when("18 08:01:10"));
         }},
        {"the parent back, with its old time",
         [](Rollouts& r) {
             const World w;
             r.write(w.parentPath(), w.parent.bytes(), when("18 05:02:10"));
         }},
    });
}

std::vector<Change> parentRewrittenLargerInTheWorld()
{
    return withWorld({
        {"the parent written anew, larger",
         [](Rollouts& r) {
             const World w;
             CodexRolloutWriter grown = session('p', when("18 05:00:00"), {5010, 10030}, false);
             grown.olderResponse(when("18 08:00:00"), tokens(4000));
             r.write(w.parentPath(), grown.bytes(), when("18 08:00:10"));
         }},
    });
}

// A parent begun in January, long before the listing's start, forked today by reference and,
// by an older release, by copy: it moves to the archive, is removed, and comes back with its
// old time. None of these changes touches a listed file. The fork by reference's readings carry
// no usage of their own response (as some releases write them): without its parent's file, what
// its totals went on from is not known, and its first reading counts nothing.
std::vector<Change> oldParentMovedAndBack()
{
    struct Old {
        QDateTime started = at("2026-01-20T10:00:00+08:00");
        CodexRolloutWriter parent = session('j', started, {5010, 10032}, false);
        CodexRolloutWriter byReference = readingsWithoutTheirUsage();
        CodexRolloutWriter readingsWithoutTheirUsage() const
        {
            CodexRolloutWriter fork(threadId('r'), when("18 06:00:00"), historyBase(parent), parent.totals(), "0.150.0");
            const CodexUsage totals = parent.totals();
            fork.append(codexTokenLine(when("18 06:01:00"), {totals.total() + 5018, totals.input + 4516,
                                                             totals.cached + 3010, totals.output + 502}));
            fork.append(codexTokenLine(when("18 06:02:00"), {totals.total() + 10026, totals.input + 9023,
                                                             totals.cached + 6014, totals.output + 1003}));
            return fork;
        }
        CodexRolloutWriter byCopy = World::forkByCopy(parent, when("18 07:00:00"), {4000});
        QString inSessions() const { return codexSessionsPath(started, zone, parent.threadId()); }
        QString inArchive() const { return codexArchivedPath(started, zone, parent.threadId()); }
    };
    return {
        {"written",
         [](Rollouts& r) {
             const Old o;
             r.write(o.inSessions(), o.parent.bytes(), o.started.addSecs(130));
             r.write(codexSessionsPath(when("18 06:00:00"), zone, o.byReference.threadId()), o.byReference.bytes(),
                     when("18 06:02:10"));
             r.write(codexSessionsPath(when("18 07:00:00"), zone, o.byCopy.threadId()), o.byCopy.bytes(),
                     when("18 07:02:10"));
         }},
        {"the parent archived", [](Rollouts& r) { r.move(Old().inSessions(), Old().inArchive()); }},
        {"the parent removed", [](Rollouts& r) { r.remove(Old().inArchive()); }},
        {"the parent back with its old time",
         [](Rollouts& r) {
             const Old o;
             r.write(o.inSessions(), o.parent.bytes(), o.started.addSecs(130));
         }},
    };
}

INSTANTIATE_TEST_SUITE_P(
    KindsOfChange, CodexKeptReadsTest,
    ::testing::Values(KeptCase{"Appended", appended()}, KeptCase{"LineCutInHalf", lineCutInHalf()},
                      KeptCase{"Truncated", truncated()}, KeptCase{"RewrittenAtTheirSize", rewrittenAtTheirSize()},
                      KeptCase{"ReplacedAtTheirSize", replacedAtTheirSize()},
                      KeptCase{"Deleted", deleted()}, KeptCase{"Renamed", renamed()},
                      KeptCase{"ArchivedAndBack", archivedAndBack()}, KeptCase{"ForksAdded", forksAdded()},
                      KeptCase{"ParentRemovedAndBack", parentRemovedAndBack()},
                      KeptCase{"OldParentMovedAndBack", oldParentMovedAndBack()},
                      KeptCase{"ParentRewrittenLarger", parentRewrittenLargerInTheWorld()}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Changes, CodexKeptReadsTest,
    ::testing::Values(KeptCase{"TodaysSessionRewrittenAtItsSize", appendThenSameSizeRewrite(18, true)},
                      KeptCase{"OlderSessionRewrittenAtItsSize", appendThenSameSizeRewrite(10, false)},
                      KeptCase{"ForkByReferenceRewrittenAtItsSizeToday", forkByReferenceRewrittenAtItsSize(18)},
                      KeptCase{"ForkByReferenceRewrittenAtItsSizeEarlier", forkByReferenceRewrittenAtItsSize(10)},
                      KeptCase{"ForkByCopyFirstCopiedReadingRewritten", forkByCopyRewritten("1000")},
                      KeptCase{"ForkByCopyLastCopiedReadingRewritten", forkByCopyRewritten("6000")},
                      KeptCase{"ParentRewrittenLarger", parentRewrittenLarger(false)},
                      KeptCase{"ParentWithRecordsRewrittenLarger", parentRewrittenLarger(true)},
                      KeptCase{"ParentRewrittenLargerFarBeforeItsEnd", parentRewrittenLarger(false, 5000)},
                      KeptCase{"ParentOfACopyRewrittenLargerFarBeforeItsEnd", parentOfACopyRewrittenLarger()},
                      KeptCase{"BranchCaughtInTheMiddleOfItsCopy", branchCaughtInTheMiddleOfItsCopy()},
                      KeptCase{"EarlierSessionWrittenBackInPlaceUnderABranch",
                               earlierSessionWrittenBackUnderABranch(
                                   [](Rollouts& r, const CodexRolloutWriter& original, const QString& path) {
                                       r.write(path, original.bytes(), when("18 08:50:00"));
                                   })},
                      KeptCase{"EarlierSessionRenamedBackAtTheSameTimeUnderABranch",
                               earlierSessionWrittenBackUnderABranch(
                                   [](Rollouts& r, const CodexRolloutWriter& original, const QString& path) {
                                       r.replace(path, original.bytes(), r.modified(path));
                                   })},
                      KeptCase{"EarlierSessionWrittenBackLargerUnderABranch",
                               earlierSessionWrittenBackUnderABranch(
                                   [](Rollouts& r, const CodexRolloutWriter& original, const QString& path) {
                                       r.write(path, withResponse(original, when("18 08:50:00"), 700),
                                               when("18 08:50:10"));
                                   })},
                      KeptCase{"EarlierSessionRenamedBackLargerUnderABranch",
                               earlierSessionWrittenBackUnderABranch(
                                   [](Rollouts& r, const CodexRolloutWriter& original, const QString& path) {
                                       r.replace(path, withResponse(original, when("18 08:50:00"), 700),
                                                 when("18 08:50:10"));
                                   })},
                      KeptCase{"LeftOutSessionReplacedUnderABranch", leftOutSessionReplacedUnderABranch()}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    ModificationTimePutBack, CodexKeptReadsTest,
    ::testing::Values(KeptCase{"TodaysSessionInPlace", appendThenSameSizeRewriteTimePutBack(TimePutBack::inPlace)},
                      KeptCase{"TodaysSessionAsANewFile", appendThenSameSizeRewriteTimePutBack(TimePutBack::asNewFile)},
                      KeptCase{"EarlierSessionWrittenBackInPlaceUnderABranch",
                               earlierSessionWrittenBackUnderABranch(
                                   [](Rollouts& r, const CodexRolloutWriter& original, const QString& path) {
                                       r.writeTimePutBack(path, original.bytes(), TimePutBack::inPlace);
                                   })},
                      KeptCase{"LeftOutSessionWrittenOverInPlaceUnderABranch",
                               leftOutSessionWrittenOverWithTimePutBack(TimePutBack::inPlace)},
                      KeptCase{"LeftOutSessionWrittenOverAsANewFileUnderABranch",
                               leftOutSessionWrittenOverWithTimePutBack(TimePutBack::asNewFile)}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

// Today's session by a current release (records) or an older one (readings only), long enough
// that what changes in it lies far from its ends: `responses` responses in two turns, each after
// a tool call's output of about 3 KB. `last` tells how it ends.
enum class Ending { reading, readingAgain };
CodexRolloutWriter longSession(char tag, int responses, bool records, Ending last = Ending::reading)
{
    CodexRolloutWriter writer(threadId(tag), when("18 07:00:00"), {}, {}, records ? "0.169.0" : "0.46.0");
    for (int k = 0; k < responses; ++k) {
        const QDateTime at = when("18 07:00:00").addSecs(60 * (k + 1));
        if (k == 0 || k == responses / 2) {
            writer.taskStarted(at);
            writer.turnContext(at);
        }
        writer.chatter(at, 3000);
        const CodexUsage usage{4000 + 37 * k, 2500 + 11 * k, 300 + 7 * k};
        if (records)
            writer.response(at, usage);
        else
            writer.olderResponse(at, usage);
    }
    if (last == Ending::readingAgain)
        writer.readingAgain(when("18 07:00:00").addSecs(60 * responses + 30));
    // What follows the last token line: a tool call's output, more than the page before the end.
    writer.chatter(when("18 07:00:00").addSecs(60 * responses + 40), 6000);
    return writer;
}

// Rewritten in place at its size, a usage about 130 KB before its end changed, its modification
// time put back to the second, as a tool that keeps whole seconds puts it back: a file of its size
// whose modification time moved is read again.
std::vector<Change> rewrittenAtItsSizeTimePutBackToTheSecond()
{
    const CodexRolloutWriter writer = longSession('s', 60, true);
    const QString path = codexSessionsPath(when("18 07:00:00"), zone, writer.threadId());
    const QDateTime written = when("18 08:10:00").addMSecs(437);
    return {
        {"written", [=](Rollouts& r) { r.write(path, writer.bytes(), written); }},
        {"a usage 130 KB before its end written anew, its time put back to the second",
         [=](Rollouts& r) {
             const auto [from, to]
                 = cachedMoved(writer.bytes(), writer.bytes().size() - 130 * 1024, 80, "\"token_usage_record\"");
             r.rewrite(path, from, to, when("18 08:10:00"));
         }},
    };
}

// Cut and written again longer by an older release's session: its first page, the page before
// its old end and its last token line (the last reading, written again) as they were, but the
// reading before that, which a read that goes on still counts from, changed; then a response
// appended.
std::vector<Change> writtenAgainLongerTheLineReadOnFromChanged()
{
    const CodexRolloutWriter before = longSession('t', 12, false, Ending::readingAgain);
    CodexRolloutWriter after = before;
    after.turn(when("18 08:30:00"));
    after.olderResponse(when("18 08:31:00"), {5100, 3100, 410});
    const QString path = codexSessionsPath(when("18 07:00:00"), zone, before.threadId());
    const QByteArray& bytes = before.bytes();
    const qsizetype lastLine = bytes.lastIndexOf('\n', bytes.lastIndexOf("\"token_count\""));
    const qsizetype lineBefore = bytes.lastIndexOf('\n', bytes.lastIndexOf("\"token_count\"", lastLine)) + 1;
    const auto rewritten = [=](const CodexRolloutWriter& writer) {
        const auto [was, is] = cachedMoved(writer.bytes(), lineBefore, 80);
        QByteArray changed = writer.bytes();
        changed.replace(changed.indexOf(was, lineBefore), was.size(), is);
        return changed;
    };
    return {
        {"written", [=](Rollouts& r) { r.write(path, bytes, when("18 08:10:00")); }},
        {"written again longer, the reading before its last changed",
         [=](Rollouts& r) {
             const QByteArray changed = rewritten(after);
             ASSERT_EQ(changed.left(4096), bytes.left(4096));
             ASSERT_EQ(changed.mid(bytes.size() - 4096, 4096), bytes.right(4096));
             ASSERT_EQ(changed.mid(lastLine, bytes.size() - lastLine), bytes.mid(lastLine));
             r.write(path, changed, when("18 08:32:00"));
         }},
        {"a response appended",
         [=](Rollouts& r) {
             CodexRolloutWriter more = after;
             more.olderResponse(when("18 08:33:00"), {5200, 3000, 420});
             r.write(path, rewritten(more), when("18 08:33:10"));
         }},
    };
}

// A usage rewritten in place at the same length 258 KiB before the end, its modification time
// moving, then a turn appended.
std::vector<Change> rewrittenInPlaceThenATurnAppended()
{
    const CodexRolloutWriter before = longSession('u', 110, true);
    CodexRolloutWriter after = before;
    after.taskStarted(when("18 09:00:00"));
    after.turnContext(when("18 09:00:00"));
    after.response(when("18 09:01:00"), {6100, 3300, 510});
    const QString path = codexSessionsPath(when("18 07:00:00"), zone, before.threadId());
    const auto [from, to]
        = cachedMoved(before.bytes(), before.bytes().size() - 258 * 1024, 80, "\"token_usage_record\"");
    QByteArray rewritten = before.bytes();
    rewritten.replace(rewritten.indexOf(from, before.bytes().size() - 258 * 1024), from.size(), to);
    return {
        {"written", [=](Rollouts& r) { r.write(path, before.bytes(), when("18 08:50:00")); }},
        {"a usage 258 KiB before its end written anew in place",
         [=](Rollouts& r) { r.write(path, rewritten, when("18 08:55:00")); }},
        {"a turn appended",
         [=](Rollouts& r) { r.write(path, rewritten + after.bytes().mid(before.bytes().size()), when("18 09:01:10")); }},
    };
}

// One long turn that began with a compaction by the default provider: its record alone in the
// thread's totals, the reading after it reporting the compacted context without input or output,
// then many responses, each after a tool call.
CodexRolloutWriter longTurnAfterARemoteCompaction(int responses)
{
    CodexRolloutWriter writer(threadId('v'), when("18 06:00:00"));
    writer.taskStarted(when("18 06:00:00"));
    writer.turnContext(when("18 06:00:00"));
    writer.response(when("18 06:01:00"), {9000, 4000, 700});
    writer.taskStarted(when("18 07:00:00"));
    writer.compaction(when("18 07:00:01"), {20000, 0, 900}, 5566);
    writer.turnContext(when("18 07:00:02"));
    for (int k = 0; k < responses; ++k) {
        const QDateTime at = when("18 07:01:00").addSecs(60 * k);
        writer.chatter(at, 1500);
        writer.response(at, {5000 + 41 * k, 2000 + 13 * k, 400 + 9 * k});
    }
    return writer;
}

std::vector<Change> longTurnAfterARemoteCompactionGoesOn()
{
    const CodexRolloutWriter before = longTurnAfterARemoteCompaction(6);
    const CodexRolloutWriter after = longTurnAfterARemoteCompaction(14);
    const QString path = codexSessionsPath(when("18 06:00:00"), zone, before.threadId());
    return {
        {"written", [=](Rollouts& r) { r.write(path, before.bytes(), when("18 07:06:10")); }},
        {"the turn goes on", [=](Rollouts& r) { r.write(path, after.bytes(), when("18 07:14:10")); }},
    };
}

INSTANTIATE_TEST_SUITE_P(
    KeptWhereNothingTellsAChange, CodexKeptReadsTest,
    ::testing::Values(KeptCase{"RewrittenAtItsSizeTimePutBackToTheSecond", rewrittenAtItsSizeTimePutBackToTheSecond()},
                      KeptCase{"WrittenAgainLongerTheLineReadOnFromChanged", writtenAgainLongerTheLineReadOnFromChanged()},
                      KeptCase{"RewrittenInPlaceThenATurnAppended", rewrittenInPlaceThenATurnAppended()},
                      KeptCase{"LongTurnAfterARemoteCompaction", longTurnAfterARemoteCompactionGoesOn()}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

// The reader alone, over one test's Codex folders, as the collector scans them at `scanTime`.
struct ReaderOf {
    explicit ReaderOf(const FixtureTree& tree)
        : folders{tree.path(".codex/sessions"), tree.path(".codex/archived_sessions")}
    {
    }
    CodexRolloutReader::KeptReads scan()
    {
        reader.read(folders, AgentUsageCollector(shanghai(), {}).rangeStarts(scanTime));
        return reader.keptReads();
    }
    JsonLineStreamer streamer;
    CodexRolloutReader reader{shanghai(), streamer};
    CodexRolloutReader::Folders folders;
};

// A long turn that began with a compaction by the default provider, read on a line at a time: the
// records' thread totals hold the compaction and the readings' leave it out, so no reading carries
// them; once the turn has shown that, each record settles when its reading by usage is written,
// and at every cut every record but the last is settled.
TEST(CodexLongTurnAfterARemoteCompaction, EveryRecordButTheLastSettles)
{
    FixtureTree tree;
    ReaderOf reader(tree);
    const CodexRolloutWriter writer = longTurnAfterARemoteCompaction(12);
    const QString path = codexSessionsPath(when("18 06:00:00"), zone, writer.threadId());
    const QList<QByteArray> lines = writer.bytes().split('\n');
    for (qsizetype n = 0; n + 1 < lines.size(); ++n) {
        SCOPED_TRACE("after line " + std::to_string(n + 1));
        tree.append(path, lines[n] + '\n');
        ASSERT_TRUE(tree.touch(path, when("18 07:30:00").addSecs(n)));
        const CodexRolloutReader::KeptReads kept = reader.scan();
        EXPECT_GE(kept.settledRecords + 1, kept.recordLines);
    }
    EXPECT_EQ(reader.scan().recordLines, 14u);
}

// A rollout long enough that a read counts what stands as it goes, several times over: turns of
// fifty responses by a current release, each after a tool call, every fifth opened by a remote
// compaction, some readings written again; then an older release resuming it. A fresh read, and
// one that went on from cuts before, inside a line too, count every response once.
TEST(CodexLongRead, CountsAsItGoesWhatEveryCutCounts)
{
    CodexRolloutWriter writer(threadId('w'), when("18 01:00:00"));
    std::int64_t expected = 0;
    QDateTime at = when("18 01:00:00");
    for (int turn = 0; turn < 28; ++turn) {
        writer.taskStarted(at);
        if (turn % 5 == 4) {
            writer.compaction(at, {7000 + turn, 0, 300}, 4000);
            expected += 7300 + turn;
        }
        writer.turnContext(at);
        for (int k = 0; k < 50; ++k) {
            at = at.addSecs(1);
            const CodexUsage usage{3000 + 17 * k + turn, 1000 + 7 * k, 200 + k};
            writer.chatter(at, 100);
            writer.response(at, usage);
            expected += usage.total();
            if (k % 7 == 3)
                writer.readingAgain(at);
        }
    }
    writer.turn(at.addSecs(60));
    for (int k = 0; k < 300; ++k) {
        at = at.addSecs(1);
        const CodexUsage usage{2000 + k, 500, 100};
        writer.olderResponse(at, usage);
        expected += usage.total();
    }
    const QByteArray& bytes = writer.bytes();
    ASSERT_GT(bytes.count("\"token_"), 3000);

    Rollouts rollouts;
    const QString path = codexSessionsPath(when("18 01:00:00"), zone, writer.threadId());
    AgentUsageCollector kept(shanghai(), {});
    for (const double share : {0.3, 0.55, 0.8}) {
        const qsizetype cut = bytes.lastIndexOf('\n', qsizetype(double(bytes.size()) * share)) + 1;
        rollouts.write(path, bytes.left(cut), when("18 02:00:00"));
        kept.collect(rollouts.sources(), scanTime);
        rollouts.write(path, bytes.left(cut + 40), when("18 02:00:01"));
        kept.collect(rollouts.sources(), scanTime);
    }
    rollouts.write(path, bytes, when("18 02:00:02"));
    const Shown read = shown(kept.collect(rollouts.sources(), scanTime), kept);
    AgentUsageCollector fresh(shanghai(), {});
    const Shown freshRead = shown(fresh.collect(rollouts.sources(), scanTime), fresh);
    expectSame(read, freshRead);
    EXPECT_EQ(freshRead.usage.todayMetrics.totalTokens, expected);
}

// A kept reader over a few hundred rollouts with records, each read on as it grows to eleven times
// its history: what it keeps to read them on is their unsettled tails, a line or two each, and
// their records' identities, 8 bytes each; not their history.
TEST(CodexKeptReads, WhatIsKeptToReadOnDoesNotGrowWithTheHistory)
{
    FixtureTree tree;
    ReaderOf reader(tree);
    constexpr int files = 240;
    std::vector<CodexRolloutWriter> writers;
    std::vector<QString> paths;
    const auto respond = [&](int from, int to) {
        for (int f = 0; f < files; ++f) {
            for (int k = from; k < to; ++k) {
                const QDateTime at = when("18 07:00:00").addSecs(10 * k);
                writers[std::size_t(f)].chatter(at, 200);
                writers[std::size_t(f)].response(at, {3000 + 7 * k + f, 1000 + 3 * k, 200 + k});
            }
            tree.write(paths[std::size_t(f)], writers[std::size_t(f)].bytes());
            ASSERT_TRUE(tree.touch(paths[std::size_t(f)], when("18 07:00:00").addSecs(10 * to + f)));
        }
    };
    for (int f = 0; f < files; ++f) {
        const QByteArray id = "019b2d00-0000-7000-8000-" + QByteArray::number(100000000000 + f);
        writers.emplace_back(id, when("18 07:00:00"));
        writers.back().taskStarted(when("18 07:00:00"));
        writers.back().turnContext(when("18 07:00:00"));
        paths.push_back(codexSessionsPath(when("18 07:00:00"), zone, id));
    }
    respond(0, 6);
    const CodexRolloutReader::KeptReads early = reader.scan();
    respond(6, 66);
    const CodexRolloutReader::KeptReads late = reader.scan();
    EXPECT_EQ(late.recordLines, std::size_t(files) * 66);
    EXPECT_EQ(late.settledRecords, late.recordLines);
    EXPECT_LE(late.lineBytes, early.lineBytes * 3 / 2) << early.lineBytes;
    EXPECT_LE(late.lineBytes, std::size_t(files) * 2048);
    EXPECT_LE(late.identityBytes, late.recordLines * 2 * sizeof(std::uint64_t));
}

} // namespace

namespace {

// A fork by reference whose parent's file is gone, scanned while it is written: the folders are
// searched for the parent once, and again only once what the listing leaves out has changed. An
// older day's folder is opened by the listing once per scan, and by a search once more.
TEST(CodexMissingParent, IsLookedForOncePerChangeOfTheFolders)
{
    FixtureTree tree;
    const QList<AgentLogSource> sources{
        AgentLogSource{AgentLogProvider::codex, AgentLogLocation{tree.path(".codex"), tree.path(".codex/sessions")}}};
    const auto write = [&](const QString& path, const QByteArray& bytes, const QDateTime& modified) {
        tree.write(path, bytes);
        ASSERT_TRUE(tree.touch(path, modified));
    };
    // A session of January, long before the listing's start.
    const QDateTime januaryStart = at("2026-01-20T10:00:00+08:00");
    const CodexRolloutWriter january = session('j', januaryStart, {3000});
    const QString januaryPath = codexSessionsPath(januaryStart, zone, january.threadId());
    write(januaryPath, january.bytes(), januaryStart.addSecs(70));
    Openings openings(QFileInfo(tree.path(januaryPath)).path());

    // The parent, never written; the fork by an older release goes on from its totals.
    const CodexRolloutWriter parent = session('p', when("18 05:00:00"), {5010, 10032}, false);
    CodexRolloutWriter fork(threadId('q'), when("18 06:00:00"), historyBase(parent), parent.totals(), "0.150.0");
    fork.turn(when("18 06:00:05"));
    const QString forkPath = codexSessionsPath(when("18 06:00:00"), zone, fork.threadId());

    AgentUsageCollector collector(shanghai(), {});
    const struct {
        const char* name;
        std::int64_t response; // 0: a session of January added instead
        QDateTime at;
        int folderOpenings;
    } steps[] = {
        {"its first response", 5018, when("18 06:01:00"), 2},
        {"its second response", 5008, when("18 06:02:00"), 1},
        {"its third response", 5012, when("18 06:03:00"), 1},
        {"another session of January", 0, {}, 2},
        {"its fourth response", 5014, when("18 06:04:00"), 1},
    };
    std::int64_t today = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.response > 0) {
            fork.olderResponse(step.at, tokens(step.response));
            write(forkPath, fork.bytes(), step.at);
            today += step.response;
        } else {
            const CodexRolloutWriter other = session('k', januaryStart.addSecs(600), {1000});
            write(codexSessionsPath(januaryStart.addSecs(600), zone, other.threadId()), other.bytes(),
                  januaryStart.addSecs(700));
        }
        openings.take();
        EXPECT_EQ(collector.collect(sources, scanTime).todayMetrics.totalTokens, today);
        const Openings::Counts counts = openings.take();
        ASSERT_FALSE(counts.overflowed);
        EXPECT_EQ(counts.folder, step.folderOpenings);
    }
}

} // namespace

namespace {

// The bytes this process has read so far, by its own accounting (/proc/self/io, "rchar"): every
// read and pread, from the page cache too.
std::int64_t bytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    EXPECT_TRUE(io.open(QIODevice::ReadOnly));
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// A session begun on Monday with a long first turn (megabytes of tool output), resumed on Tuesday
// and today, and written on while it is scanned: a rescan reads the bytes added, and of the rest only the pages
// that tell they are as they were; a change of its mode reads no more than those. On its own day
// and on the next, the collector that kept its reads shows what a fresh one shows.
struct LiveCase {
    const char* name;
    bool records; // a current release, else an older one (readings only)
    friend void PrintTo(const LiveCase& c, std::ostream* os) { *os << c.name; }
};

class CodexLiveRolloutTest : public ::testing::TestWithParam<LiveCase> {};

TEST_P(CodexLiveRolloutTest, ARescanReadsWhatWasAdded)
{
    const bool records = GetParam().records;
    FixtureTree tree;
    const QList<AgentLogSource> sources{
        AgentLogSource{AgentLogProvider::codex, AgentLogLocation{tree.path(".codex"), tree.path(".codex/sessions")}}};
    const QDateTime started = when("16 10:00:00");
    CodexRolloutWriter writer(threadId('l'), started, {}, {}, records ? "0.169.0" : "0.46.0");
    writer.turn(started.addSecs(5));
    for (int k = 0; k < 4; ++k) {
        writer.chatter(started.addSecs(10 + k), 1 << 20);
        const CodexUsage usage = {5000 + 17 * k, 3000 + 13 * k, 400 + 7 * k};
        if (records)
            writer.response(started.addSecs(20 + k), usage);
        else
            writer.olderResponse(started.addSecs(20 + k), usage);
    }
    // Resumed on Tuesday: a session that ran over days is read whole from the first scan on.
    writer.turn(when("17 15:00:00"));
    if (records)
        writer.response(when("17 15:00:30"), {6007, 2011, 503});
    else
        writer.olderResponse(when("17 15:00:30"), {6007, 2011, 503});
    const QString path = codexSessionsPath(started, zone, writer.threadId());
    tree.write(path, writer.bytes());
    ASSERT_TRUE(tree.touch(path, when("17 15:00:30")));

    // Today's responses, cut where a scan may meet them: inside a line, before its line feed, after it.
    QByteArray today;
    const qsizetype history = writer.bytes().size();
    {
        const qsizetype from = history;
        writer.turn(when("18 09:00:00"));
        for (int k = 0; k < 3; ++k) {
            const CodexUsage usage = {7001 + 29 * k, 4003 + 11 * k, 611 + 5 * k};
            if (records)
                writer.response(when("18 09:01:00").addSecs(k), usage);
            else
                writer.olderResponse(when("18 09:01:00").addSecs(k), usage);
        }
        today = writer.bytes().mid(from);
        // Its first record names no response, as some releases wrote them: it counts on its own,
        // and a line read twice would count twice.
        const qsizetype id = today.indexOf("\"response_id\":\"");
        if (records) {
            ASSERT_GE(id, 0);
            today.remove(id, today.indexOf(',', id) + 1 - id);
        }
    }
    std::vector<qsizetype> cuts;
    for (qsizetype at = today.indexOf('\n'); at >= 0; at = today.indexOf('\n', at + 1)) {
        if (at - 40 > (cuts.empty() ? 0 : cuts.back()))
            cuts.push_back(at - 40); // inside the line
        cuts.push_back(at);          // the line whole, its line feed not yet written
        cuts.push_back(at + 1);
    }

    const QDateTime dayAfter = when("19 09:00:00");
    AgentUsageCollector kept(shanghai(), {});
    AgentUsageCollector keptNextDay(shanghai(), {});
    const auto compare = [&](const char* step) {
        SCOPED_TRACE(step);
        AgentUsageCollector fresh(shanghai(), {});
        expectSame(shown(kept.collect(sources, scanTime), kept), shown(fresh.collect(sources, scanTime), fresh));
        AgentUsageCollector freshNextDay(shanghai(), {});
        expectSame(shown(keptNextDay.collect(sources, dayAfter), keptNextDay),
                   shown(freshNextDay.collect(sources, dayAfter), freshNextDay));
    };
    compare("written");
    constexpr std::int64_t page = 4096;
    // Less what the accounting's own reads take.
    const auto readBy = [&](AgentUsageCollector& collector, const QDateTime& now) {
        const std::int64_t first = bytesReadSoFar();
        const std::int64_t before = bytesReadSoFar();
        collector.collect(sources, now);
        return bytesReadSoFar() - before - (before - first);
    };
    // What a read goes on from: the end of the last whole line.
    qsizetype linesEnd = history;
    qsizetype written = 0;
    for (const qsizetype cut : cuts) {
        SCOPED_TRACE("today's bytes up to " + std::to_string(cut));
        tree.append(path, today.mid(written, cut - written));
        written = cut;
        ASSERT_TRUE(tree.touch(path, when("18 09:05:00")));
        const qsizetype size = history + cut;
        // The bytes from the last whole line on, the pages before the old and the new end, the
        // last token line read before twice (under 1 KiB here), and on the next day, for a file
        // without records, the last piece its end search reads.
        const std::int64_t checks = 2 * page + 2 * 1024;
        EXPECT_LE(readBy(kept, scanTime), size - linesEnd + checks);
        EXPECT_LE(readBy(keptNextDay, dayAfter), size - linesEnd + checks + (records ? 0 : (1 << 20)));
        compare("grown");
        linesEnd = history + today.lastIndexOf('\n', cut - 1) + 1;

        // Its mode changed: the page before its end tells it is as it was.
        ASSERT_TRUE(tree.chmod(path, 0600));
        EXPECT_LE(readBy(kept, scanTime), page);
        EXPECT_LE(readBy(keptNextDay, dayAfter), page);
        compare("its mode changed");
        ASSERT_TRUE(tree.chmod(path, 0644));
    }
}

INSTANTIATE_TEST_SUITE_P(CodexLiveRollouts, CodexLiveRolloutTest,
                         ::testing::Values(LiveCase{"CurrentRelease", true}, LiveCase{"OlderRelease", false}),
                         [](const ::testing::TestParamInfo<LiveCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Many sessions that begin with copies of one conversation's readings, and one change of every
// file's mode (a backup or sync tool touching permissions): each kept decision on a session's
// copies rests on several of the files, a branch's on every file holding the readings its head
// copied. The next scan tells each file is as it was from its end page, read once, however many
// decisions rest on it.
struct CopiesCase {
    const char* name;
    bool records;     // a current release's rollouts (records too), else an older one's
    bool namesParent; // forks that name the conversation and copy its history, else branches that copy it verbatim
    QDateTime originalStarted; // before the month: the listing leaves the conversation out
    friend void PrintTo(const CopiesCase& c, std::ostream* os) { *os << c.name; }
};

class CodexCopiesUnderANewStampTest : public ::testing::TestWithParam<CopiesCase> {};

TEST_P(CodexCopiesUnderANewStampTest, EachFileIsReadOnce)
{
    const CopiesCase& c = GetParam();
    constexpr int copies = 60;
    FixtureTree tree;
    const QList<AgentLogSource> sources{
        AgentLogSource{AgentLogProvider::codex, AgentLogLocation{tree.path(".codex"), tree.path(".codex/sessions")}}};
    std::vector<QString> paths;
    const auto write = [&](const CodexRolloutWriter& writer, const QDateTime& started, const QDateTime& modified) {
        paths.push_back(codexSessionsPath(started, zone, writer.threadId()));
        tree.write(paths.back(), writer.bytes());
        ASSERT_TRUE(tree.touch(paths.back(), modified));
    };
    const CodexRolloutWriter original = session('a', c.originalStarted, {1000, 2000}, c.records);
    write(original, c.originalStarted, c.originalStarted.addSecs(130));
    for (int k = 0; k < copies; ++k) {
        const QDateTime started = when("18 08:30:00").addSecs(60 * k);
        CodexRolloutWriter copy("019b2d00-0000-7000-8000-" + QByteArray::number(100'000'000'000LL + k), started,
                                c.namesParent ? forkedFrom(original) : QByteArray(), original.totals(),
                                c.records ? "0.169.0" : "0.46.0");
        copy.append(original.bytes().mid(original.bytes().indexOf('\n') + 1));
        copy.turn(started.addSecs(20));
        if (c.records)
            copy.response(started.addSecs(40), tokens(100 + k));
        else
            copy.olderResponse(started.addSecs(40), tokens(100 + k));
        write(copy, started, started.addSecs(41));
    }

    AgentUsageCollector kept(shanghai(), {});
    kept.collect(sources, scanTime);
    kept.collect(sources, scanTime);
    Openings originalOpenings(QFileInfo(tree.path(paths.front())).path());
    Openings copyOpenings(QFileInfo(tree.path(paths.back())).path());
    for (const QString& path : paths)
        ASSERT_TRUE(tree.chmod(path, 0600));
    originalOpenings.take();
    copyOpenings.take();
    const std::int64_t first = bytesReadSoFar();
    const std::int64_t before = bytesReadSoFar();
    const Shown rescan = shown(kept.collect(sources, scanTime), kept);
    const std::int64_t read = bytesReadSoFar() - before - (before - first);
    const Openings::Counts ofOriginal = originalOpenings.take();
    const Openings::Counts ofCopies = copyOpenings.take();
    ASSERT_FALSE(ofOriginal.overflowed || ofCopies.overflowed);
    const bool oneFolder = QFileInfo(tree.path(paths.front())).path() == QFileInfo(tree.path(paths.back())).path();
    const std::int64_t files = std::int64_t(paths.size());
    EXPECT_LE(oneFolder ? ofCopies.files : ofOriginal.files + ofCopies.files, files);
    EXPECT_LE(read, files * 4096);
    AgentUsageCollector fresh(shanghai(), {});
    expectSame(rescan, shown(fresh.collect(sources, scanTime), fresh));
}

INSTANTIATE_TEST_SUITE_P(
    CodexCopies, CodexCopiesUnderANewStampTest,
    ::testing::Values(CopiesCase{"BranchesOfAnOlderRelease", false, false, when("18 08:00:00")},
                      CopiesCase{"BranchesOfACurrentRelease", true, false, when("18 08:00:00")},
                      CopiesCase{"ForksThatCopyTheirParentsHistory", false, true, when("18 08:00:00")},
                      // Each fork rests on the parent's file, which no scan reads of itself.
                      CopiesCase{"ForksOfAParentTheListingLeavesOut", false, true, at("2026-02-10T08:00:00+08:00")}),
    [](const ::testing::TestParamInfo<CopiesCase>& info) { return std::string(info.param.name); });

} // namespace
