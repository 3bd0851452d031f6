// A conversation forked at its start, the fork forked at its start in turn, and so on: a chain of
// forks by reference, each made before its parent's first reading, so that each one's totals go
// on from the same base as its parent's, and that base is known only at the chain's head.

#include "AgentLogFixtures.h"
#include "Openings.h"

#include "AgentUsage/AgentUsageCollector.h"
#include "support/FixtureTree.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <algorithm>
#include <numeric>
#include <vector>

using namespace AgentLogFixtures;

namespace {

const QTimeZone zone = shanghai().timeZone;

// Wednesday 2026-03-18, 09:32 in Shanghai.
const QDateTime scanTime = at("2026-03-18T09:32:00+08:00");

QByteArray threadId(int n) { return "019b0000-0000-7000-8000-" + QByteArray::number(n).rightJustified(12, '0'); }

QByteArray historyBase(const CodexRolloutWriter& parent)
{
    return "\"forked_from_id\":\"" + parent.threadId() + "\",\"history_base\":{\"thread_id\":\"" + parent.threadId()
           + "\",\"end_ordinal_exclusive\":" + QByteArray::number(parent.ordinals())
           + ",\"end_byte_offset\":" + QByteArray::number(parent.bytes().size()) + "}";
}

struct ChainFile {
    QString path;
    QByteArray bytes;
    QDateTime modified;
};

struct Chain {
    std::vector<ChainFile> files; // the origin first, then the chain in order
    std::vector<std::int64_t> own; // each fork's own tokens, in chain order
};

// The origin, a session of 1,000 tokens in two readings of an older release, on March `day`; the
// first fork made after its readings, so its totals go on from 1,000; then `forks` − 1 forks each
// made at its parent's start, before the parent's first reading. Every fork later answers once,
// 10 to 16 tokens. Its reading's last_token_usage tells nothing of that answer (as in releases
// that wrote only its total there): only the chain tells what its totals went on from.
Chain forkChain(int forks, int day)
{
    const auto on = [day](const char* time) {
        return QDateTime(QDate(2026, 3, day), QTime::fromString(QString::fromLatin1(time), QStringLiteral("hh:mm:ss")), zone);
    };
    Chain chain;
    CodexRolloutWriter origin(threadId(999'999), on("05:00:00"), {}, {}, "0.46.0");
    origin.turn(on("05:00:05"));
    origin.olderResponse(on("05:01:00"), {360, 240, 40});
    origin.olderResponse(on("05:02:00"), {540, 360, 60});
    chain.files.push_back({codexSessionsPath(on("05:00:00"), zone, origin.threadId()), origin.bytes(), on("05:02:10")});

    std::optional<CodexRolloutWriter> parent;
    for (int k = 0; k < forks; ++k) {
        const QDateTime started = on("05:10:00").addMSecs(qint64(k) * 100);
        CodexRolloutWriter fork(threadId(k), started, historyBase(parent ? *parent : origin), origin.totals(), "0.46.0");
        parent = fork;
        const std::int64_t own = 10 + k % 7;
        const QDateTime answered = on("06:00:00").addMSecs(qint64(k) * 100);
        fork.turn(answered.addMSecs(-50));
        fork.append(codexTokenLine(answered, {1000 + own, 900 + own, 600, 100}));
        chain.files.push_back({codexSessionsPath(started, zone, fork.threadId()), fork.bytes(), answered.addMSecs(50)});
        chain.own.push_back(own);
    }
    return chain;
}

void write(FixtureTree& tree, const std::vector<ChainFile>& files)
{
    for (const ChainFile& file : files) {
        tree.write(file.path, file.bytes);
        tree.touch(file.path, file.modified);
    }
}

QList<AgentLogSource> codexSources(const FixtureTree& tree)
{
    return {AgentLogSource{AgentLogProvider::codex, AgentLogLocation{tree.path(".codex"), tree.path(".codex/sessions")}}};
}

// Twenty thousand forks: the newest 5,000 are listed (the listing's cap), and each one's base
// lies at the chain's head, 15,000 unlisted files up. The scan ends, and each listed fork counts
// its own answer.
TEST(CodexForkChain, TwentyThousandForksCountWhatEachAdds)
{
    constexpr int forks = 20'000;
    const Chain chain = forkChain(forks, 18);
    FixtureTree tree;
    write(tree, chain.files);

    std::vector<std::int64_t> listed(chain.own.end() - AgentUsageCollector::fileCap, chain.own.end());
    std::sort(listed.begin(), listed.end());
    const std::int64_t total = std::accumulate(listed.begin(), listed.end(), std::int64_t(0));

    AgentUsageCollector collector(shanghai(), {});
    const QList<AgentLogSource> sources = codexSources(tree);
    {
        SCOPED_TRACE("first scan");
        expectCodexShown(collector.collect(sources, scanTime), collector, {total, total, total, listed});
    }
    {
        SCOPED_TRACE("unchanged rescan");
        expectCodexShown(collector.collect(sources, scanTime), collector, {total, total, total, listed});
    }
}

// What a scan reads grows with the chain, not with its square: each file is opened at most three
// times in a cold scan (its head, its readings, and the history a fork continues in it), none in
// an unchanged rescan, and only the changed file, at most twice, when the newest fork answers
// again.
// Forks of today are read whole; forks of the 5th, written that day only, from their end.
TEST(CodexForkChain, ReadsGrowWithTheChain)
{
    for (const int day : {18, 5}) {
        for (const int forks : {100, 400}) {
            SCOPED_TRACE(testing::Message() << forks << " forks on March " << day);
            const Chain chain = forkChain(forks, day);
            FixtureTree tree;
            write(tree, chain.files);
            const int files = int(chain.files.size());
            const std::int64_t month = 1000 + std::accumulate(chain.own.begin(), chain.own.end(), std::int64_t(0));
            const std::int64_t today = day == 18 ? month : 0;

            Openings openings(QFileInfo(tree.path(chain.files.front().path)).path());
            AgentUsageCollector collector(shanghai(), {});
            const QList<AgentLogSource> sources = codexSources(tree);
            const AgentUsageSnapshot cold = collector.collect(sources, scanTime);
            EXPECT_EQ(cold.todayMetrics.totalTokens, today);
            EXPECT_EQ(cold.monthMetrics.totalTokens, month);
            Openings::Counts counts = openings.take();
            EXPECT_FALSE(counts.overflowed);
            EXPECT_LE(counts.files, 3 * files);

            EXPECT_EQ(collector.collect(sources, scanTime).monthMetrics.totalTokens, month);
            counts = openings.take();
            EXPECT_FALSE(counts.overflowed);
            EXPECT_EQ(counts.files, 0);

            // The newest fork answers again, 30 tokens, and is written again the same day.
            const ChainFile& newest = chain.files.back();
            const QDateTime answered = newest.modified.addSecs(60);
            tree.append(newest.path, codexTokenLine(answered, {1000 + chain.own.back() + 30, 930 + chain.own.back(), 600, 100}));
            tree.touch(newest.path, answered.addMSecs(50));
            openings.take();
            const AgentUsageSnapshot grown = collector.collect(sources, scanTime);
            EXPECT_EQ(grown.monthMetrics.totalTokens, month + 30);
            EXPECT_EQ(grown.todayMetrics.totalTokens, today == 0 ? 0 : today + 30);
            counts = openings.take();
            EXPECT_FALSE(counts.overflowed);
            EXPECT_LE(counts.files, 2);
        }
    }
}

} // namespace
