// What a kept collector shows after a change to Claude Code's files must be what a collector
// made afresh shows of the same files: by agent, by hour and day, and by session. Each row is a
// kind of change that Claude Code, the user or a tool makes to a transcript or a record file.

#include "AgentLogFixtures.h"
#include "TimePutBack.h"

#include "AgentUsage/AgentUsageCollector.h"
#include "support/FixtureTree.h"

#include <gtest/gtest.h>

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace AgentLogFixtures;

namespace {

const QString transcript = QStringLiteral(".claude/projects/-home-u-proj/a1.jsonl");
const QString record = QStringLiteral(".claude/projects/-home-u-proj/a1/subagents/model-calls/calls.jsonl.record");
const QString other = QStringLiteral(".claude/projects/-home-u-proj/b2.jsonl");
const QString sidechainTranscript = QStringLiteral(".claude/projects/-home-u-proj/a1/subagents/agent-s1.jsonl");

// Tuesday 100 tokens, Wednesday 10 (the scan is on Wednesday 2026-03-18, 09:32 in Shanghai).
const QByteArray yesterdayReply
    = claudeLine("2026-03-17T03:00:00Z", {"10", "0", "80", "10"}, "\"req_1\"", "\"u-1\"", "\"msg_1\"");
const QByteArray todayReply = claudeLine("2026-03-18T01:00:00Z", {"3", "0", "0", "7"}, "\"req_2\"", "\"u-2\"", "\"msg_2\"");
// 20 tokens, written later.
const QByteArray laterReply = claudeLine("2026-03-18T01:30:00Z", {"5", "0", "0", "15"}, "\"req_4\"", "\"u-4\"", "\"msg_4\"");
// 1,619 and 2,540 tokens.
const QByteArray firstCall = claudeModelCall("a1", "2026-03-18T01:10:00Z", "2026-03-18T01:10:05Z", "\"req_K1\"",
                                             ClaudeUsage{"1003", "303", "300", "13"});
const QByteArray secondCall = claudeModelCall("a1", "2026-03-18T01:40:00Z", "2026-03-18T01:40:05Z", "\"req_K2\"",
                                              ClaudeUsage{"2000", "0", "500", "40"});
// Another session's 40 tokens.
const QByteArray otherReply = claudeLine("2026-03-18T00:30:00Z", {"30", "0", "0", "10"}, "\"req_3\"", "\"u-3\"", "\"msg_3\"");
// A subagent replays the conversation's Wednesday reply and answers with 100 tokens of its own.
const QByteArray sidechainLines
    = "{\"isSidechain\":true,"
      + claudeLine("2026-03-18T01:50:00Z", {"3", "0", "9000", "7"}, "\"req_S\"", "\"u-s\"", "\"msg_2\"").mid(1)
      + "{\"isSidechain\":true,"
      + claudeLine("2026-03-18T01:51:00Z", {"5", "0", "80", "15"}, "\"req_N\"", "\"u-n\"", "\"msg_N\"").mid(1);

const QDateTime now = at("2026-03-18T09:32:00+08:00");

// Every file change below is stamped a minute after the one before, as a writer's clock would.
class Writes {
public:
    explicit Writes(FixtureTree& tree) : m_tree(tree) {}
    void write(const QString& path, const QByteArray& contents)
    {
        m_tree.write(path, contents);
        stamp(path);
    }
    void append(const QString& path, const QByteArray& contents)
    {
        m_tree.append(path, contents);
        stamp(path);
    }
    // Cut in place to its first `bytes`.
    void truncate(const QString& path, qint64 bytes)
    {
        QFile file(m_tree.path(path));
        ASSERT_TRUE(file.resize(bytes));
        stamp(path);
    }
    // The same bytes but for `from` replaced by `to` of the same length, written in place.
    void rewrite(const QString& path, const QByteArray& from, const QByteArray& to)
    {
        ASSERT_EQ(from.size(), to.size());
        QFile file(m_tree.path(path));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        ASSERT_TRUE(bytes.contains(from));
        bytes.replace(from, to);
        ASSERT_TRUE(file.seek(0));
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        stamp(path);
    }
    // A rename keeps the file's time and size.
    void rename(const QString& from, const QString& to)
    {
        m_tree.mkdir(to.section(QLatin1Char('/'), 0, -2));
        ASSERT_TRUE(QFile::rename(m_tree.path(from), m_tree.path(to)));
    }
    void remove(const QString& path) { ASSERT_TRUE(m_tree.remove(path)); }
    // `from` replaced by `to` of the same length, the file's modification time put back.
    void rewriteTimePutBack(const QString& path, const QByteArray& from, const QByteArray& to, TimePutBack how)
    {
        rewriteWithTimePutBack(m_tree.path(path), from, to, how);
    }
    // A file of the same size and time, `from` replaced by `to`, renamed over the file: as a tool
    // that saves by writing a copy and renaming it leaves a file when its clock or the file
    // system's stamps are coarse.
    void replaceByRename(const QString& path, const QByteArray& from, const QByteArray& to)
    {
        ASSERT_EQ(from.size(), to.size());
        QFile file(m_tree.path(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        ASSERT_TRUE(bytes.contains(from));
        bytes.replace(from, to);
        const QString copy = path + QStringLiteral(".saving");
        m_tree.write(copy, bytes);
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(m_tree.path(path)).constData(), &status), 0);
        const timespec times[2] = {status.st_atim, status.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(m_tree.path(copy)).constData(), times, 0), 0);
        ASSERT_TRUE(::rename(QFile::encodeName(m_tree.path(copy)).constData(),
                             QFile::encodeName(m_tree.path(path)).constData())
                    == 0);
    }

private:
    void stamp(const QString& path)
    {
        m_written = m_written.addSecs(60);
        ASSERT_TRUE(m_tree.touch(path, m_written));
    }

    FixtureTree& m_tree;
    QDateTime m_written = at("2026-03-18T09:00:00+08:00");
};

// All a scan shows of Claude Code, as text, so that a difference reads at a glance.
std::string shown(const AgentUsageSnapshot& snapshot, const AgentUsageCollector& collector)
{
    std::ostringstream out;
    const auto metrics = [&](const char* name, const AgentTokenMetrics& m) {
        out << name << ' ' << m.totalTokens << '/' << m.inputTokens << '/' << m.outputTokens << '/' << m.cachedTokens
            << '/' << m.sessionCount << '\n';
    };
    for (const AgentProviderUsage& provider : snapshot.providers) {
        out << provider.id.toStdString() << (provider.isDetected ? " detected " : " not detected ")
            << provider.lastActivity.toString(Qt::ISODateWithMs).toStdString() << '\n';
        metrics("today", provider.todayMetrics);
        metrics("week", provider.weekMetrics);
        metrics("month", provider.monthMetrics);
        metrics("current", provider.currentSessionMetrics);
    }
    const auto buckets = [&](const char* name, const QList<AgentUsageBucket>& series) {
        out << name;
        for (const AgentUsageBucket& bucket : series)
            out << ' ' << bucket.metrics.totalTokens << '/' << bucket.metrics.inputTokens << '/'
                << bucket.metrics.outputTokens << '/' << bucket.metrics.cachedTokens;
        out << '\n';
    };
    buckets("hours", snapshot.hourlyUsage);
    buckets("days of the week", snapshot.weeklyUsage);
    buckets("days of the month", snapshot.monthlyUsage);
    std::vector<std::string> sessions;
    for (const AgentActivitySession& session : collector.activitySessions())
        sessions.push_back(session.id.toStdString() + " " + session.sessionID.toStdString() + " "
                           + std::to_string(session.totalTokens) + " "
                           + session.lastActivity.toString(Qt::ISODateWithMs).toStdString());
    std::sort(sessions.begin(), sessions.end());
    for (const std::string& session : sessions)
        out << "session " << session << '\n';
    out << "status " << (snapshot.scanStatus ? int(snapshot.scanStatus->kind()) : -1) << '\n';
    return out.str();
}

QList<AgentLogSource> sources(const FixtureTree& tree)
{
    return {AgentLogSource{AgentLogProvider::claude,
                           AgentLogLocation{tree.path(".claude"), tree.path(".claude/projects")}}};
}

struct Step {
    const char* change;
    std::function<void(Writes&)> make;
    // What the month holds afterwards, so that a row cannot pass by showing nothing.
    std::int64_t month;
};

struct Row {
    const char* kind;
    std::vector<Step> steps;
};

} // namespace

TEST(ClaudeKeptReads, AfterEveryChangeTheKeptScanShowsWhatAFreshOneShows)
{
    const QByteArray cut = laterReply.left(laterReply.size() / 2);
    const QByteArray callCut = secondCall.left(secondCall.size() - 40);
    const Row rows[] = {
        {"a transcript appended to", {{"append", [](Writes& w) { w.append(transcript, laterReply); }, 1789}}},
        {"a transcript line cut in half, then completed",
         {{"first half", [&](Writes& w) { w.append(transcript, cut); }, 1769},
          {"second half", [&](Writes& w) { w.append(transcript, laterReply.mid(cut.size())); }, 1789}}},
        {"a transcript truncated",
         {{"truncate", [](Writes& w) { w.truncate(transcript, yesterdayReply.size()); }, 1759}}},
        {"a transcript rewritten at its size",
         {{"rewrite",
           [](Writes& w) { w.rewrite(transcript, "\"output_tokens\":7}", "\"output_tokens\":8}"); }, 1770}}},
        {"a transcript replaced by a copy of its size and time with other tokens",
         {{"replace",
           [](Writes& w) { w.replaceByRename(transcript, "\"output_tokens\":7}", "\"output_tokens\":9}"); }, 1771}}},
        {"a transcript rewritten at its size, its modification time put back",
         {{"rewrite",
           [](Writes& w) {
               w.rewriteTimePutBack(transcript, "\"output_tokens\":7}", "\"output_tokens\":8}", TimePutBack::inPlace);
           },
           1770}}},
        {"a transcript deleted and written anew at its size and time, taking the freed inode",
         {{"write anew",
           [](Writes& w) {
               w.rewriteTimePutBack(transcript, "\"output_tokens\":7}", "\"output_tokens\":9}", TimePutBack::asNewFile);
           },
           1771}}},
        {"a transcript deleted", {{"delete", [](Writes& w) { w.remove(transcript); }, 1659}}},
        {"a transcript renamed",
         {{"rename", [](Writes& w) { w.rename(transcript, ".claude/projects/-home-u-proj/a1-renamed.jsonl"); }, 1769}}},
        {"a transcript added after its record file",
         {{"delete", [](Writes& w) { w.remove(transcript); }, 1659},
          {"add", [](Writes& w) { w.write(transcript, yesterdayReply + todayReply); }, 1769}}},
        {"a record file appended to", {{"append", [](Writes& w) { w.append(record, secondCall); }, 4309}}},
        {"a record file's line cut in half, then completed",
         {{"first part", [&](Writes& w) { w.append(record, callCut); }, 1769},
          {"the rest", [&](Writes& w) { w.append(record, secondCall.mid(callCut.size())); }, 4309}}},
        {"a record file truncated",
         {{"truncate", [](Writes& w) { w.truncate(record, firstCall.indexOf('\n') + 1); }, 150}}},
        {"a record file rewritten at its size",
         {{"rewrite", [](Writes& w) { w.rewrite(record, "\"input_tokens\":1003", "\"input_tokens\":1004"); }, 1770}}},
        {"a record file rewritten at its size, its modification time put back",
         {{"rewrite",
           [](Writes& w) {
               w.rewriteTimePutBack(record, "\"input_tokens\":1003", "\"input_tokens\":1004", TimePutBack::inPlace);
           },
           1770}}},
        {"a record file deleted", {{"delete", [](Writes& w) { w.remove(record); }, 150}}},
        {"a record file renamed",
         {{"rename",
           [](Writes& w) {
               w.rename(record, ".claude/projects/-home-u-proj/a1/subagents/model-calls/calls-2.jsonl.record");
           },
           1769}}},
        {"a record file added after its transcript",
         {{"delete", [](Writes& w) { w.remove(record); }, 150},
          {"add", [](Writes& w) { w.write(record, firstCall); }, 1769},
          {"append", [](Writes& w) { w.append(record, secondCall); }, 4309}}},
        {"a sidechain transcript added",
         {{"add", [](Writes& w) { w.write(sidechainTranscript, sidechainLines); }, 1869},
          {"delete", [](Writes& w) { w.remove(sidechainTranscript); }, 1769}}},
        {"another session's transcript deleted and written again",
         {{"delete", [](Writes& w) { w.remove(other); }, 1729},
          {"add", [](Writes& w) { w.write(other, otherReply); }, 1769}}},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        FixtureTree tree;
        Writes writes(tree);
        // Wednesday: the conversation a1 with a compaction's call, and the session b2 (1,769).
        writes.write(transcript, yesterdayReply + todayReply);
        writes.write(record, firstCall);
        writes.write(other, otherReply);
        AgentUsageCollector kept{shanghai(), {}};
        ASSERT_EQ(kept.collect(sources(tree), now).monthMetrics.totalTokens, 1769);

        for (const Step& step : row.steps) {
            SCOPED_TRACE(step.change);
            step.make(writes);
            AgentUsageCollector fresh{shanghai(), {}};
            const AgentUsageSnapshot freshSnapshot = fresh.collect(sources(tree), now);
            ASSERT_EQ(freshSnapshot.monthMetrics.totalTokens, step.month);
            const std::string expected = shown(freshSnapshot, fresh);
            EXPECT_EQ(shown(kept.collect(sources(tree), now), kept), expected) << "rescan after the change";
            EXPECT_EQ(shown(kept.collect(sources(tree), now), kept), expected) << "unchanged rescan";
        }
    }
}
