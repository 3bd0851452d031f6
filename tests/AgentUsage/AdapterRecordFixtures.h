#pragma once

// What the tests of the readers of line-per-record session files share: a table row that is
// written as the one file of one session and read back, token totals of a scan, and the retry of
// a file that could not be read.

#include "AgentUsage/AgentUsageAdapter.h"
#include "Core/AgentTokenMetrics.h"
#include "support/FixtureTree.h"
#include "support/Unprivileged.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace AdapterRecordFixtures {

inline QDateTime at(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()); }

inline QByteArray line(const char* json) { return QByteArray(json) + "\n"; }

inline std::int64_t totalOf(const QList<AdapterUsageSession>& sessions)
{
    std::int64_t total = 0;
    for (const AdapterUsageSession& session : sessions)
        total += session.metrics().totalTokens;
    return total;
}

struct RecordCase {
    const char* name;
    QByteArray lines;
    // Of the one session; no events expects no session at all.
    qsizetype events;
    AgentTokenMetrics metrics;
    // Checked when given.
    const char* lastId = "";
    QDateTime lastDate = {};

    friend void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }
};

inline std::string recordCaseName(const ::testing::TestParamInfo<RecordCase>& info) { return info.param.name; }

// Where a reader expects a session file, and the session it makes of it.
struct RecordLayout {
    QString file;      // relative to the tree
    QString scanRoot;  // the folder handed to sessions()
    QString sessionId;
};

// Writes the case's lines as the layout's file in a fresh tree and reads them from the epoch on,
// then once more with nothing changed: what the reader kept of the file must give the same.
inline void expectRecord(AgentUsageAdapter& adapter, const RecordCase& c, const RecordLayout& layout)
{
    FixtureTree tree;
    tree.write(layout.file, c.lines);
    for (const char* scan : {"first scan", "unchanged rescan"}) {
        SCOPED_TRACE(scan);
        const auto sessions = adapter.sessions(tree.path(layout.scanRoot), at(0));
        if (c.events == 0) {
            EXPECT_TRUE(sessions.isEmpty());
            continue;
        }
        ASSERT_EQ(sessions.size(), 1);
        EXPECT_EQ(sessions[0].id, layout.sessionId);
        EXPECT_EQ(sessions[0].events.size(), c.events);
        const AgentTokenMetrics got = sessions[0].metrics();
        EXPECT_EQ(got.totalTokens, c.metrics.totalTokens);
        EXPECT_EQ(got.inputTokens, c.metrics.inputTokens);
        EXPECT_EQ(got.outputTokens, c.metrics.outputTokens);
        EXPECT_EQ(got.cachedTokens, c.metrics.cachedTokens);
        EXPECT_EQ(got.sessionCount, 0);
        if (*c.lastId) {
            EXPECT_EQ(sessions[0].events.last().id, QString::fromLatin1(c.lastId));
        }
        if (c.lastDate.isValid()) {
            EXPECT_EQ(sessions[0].events.last().date, c.lastDate);
        }
    }
}

// Scans `scanRoot` of the tree with `file` unreadable, then again once it can be read. A fixed
// permission changes neither the file's time nor its size, so a reader that remembered the
// failed read as an empty file would keep the first total.
inline void expectUnreadableFileReadOnTheNextScan(AgentUsageAdapter& adapter, FixtureTree& tree,
    const QString& scanRoot, const QString& file, std::int64_t totalWhileUnreadable, std::int64_t totalOnceReadable)
{
    handOver(tree.root());
    runUnprivileged([&] {
        tree.chmod(file, 0);
        const std::int64_t whileUnreadable = totalOf(adapter.sessions(tree.path(scanRoot), at(0)));
        tree.chmod(file, 0644);
        const std::int64_t onceReadable = totalOf(adapter.sessions(tree.path(scanRoot), at(0)));
        EXPECT_EQ(whileUnreadable, totalWhileUnreadable);
        EXPECT_EQ(onceReadable, totalOnceReadable);
        return whileUnreadable == totalWhileUnreadable && onceReadable == totalOnceReadable;
    });
}

} // namespace AdapterRecordFixtures
