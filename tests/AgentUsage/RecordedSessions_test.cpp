// Sessions recorded from the agents' own releases, driven against a model server that answered
// every request with a known usage (tests/fixtures/recorded/<agent>-<release>/<scenario>/). Each
// recording holds the agent's files as it wrote them below home/, and served.json: what the
// server served, how many of those tokens the files must count ("tokens"), the day it was
// recorded on, and the order in which the agent first wrote its files. A collector that starts
// fresh on the whole home, and one that kept what it read while the files were written, must
// both count exactly that for the day.

#include "AgentUsage/AgentUsageCollector.h"
#include "support/FixtureTree.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

const QString recordedFolder = QStringLiteral(MORROWDIAL_SOURCE_DIR "/tests/fixtures/recorded");

struct Recording {
    QString folder; // <agent>-<release>/<scenario>, below recordedFolder
    std::string name;

    friend void PrintTo(const Recording& r, std::ostream* os) { *os << r.folder.toStdString(); }
};

std::vector<Recording> recordings()
{
    std::vector<Recording> found;
    QDirIterator it(recordedFolder, {QStringLiteral("served.json")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString folder = QDir(recordedFolder).relativeFilePath(QFileInfo(it.next()).path());
        std::string name = folder.toStdString();
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                        '_');
        found.push_back({folder, name});
    }
    std::sort(found.begin(), found.end(), [](const Recording& a, const Recording& b) { return a.folder < b.folder; });
    return found;
}

// One line of an agent's file, and when the agent wrote it: its own "timestamp", else that of
// the line before it in the same file.
struct WrittenLine {
    QString file; // relative to the home
    QByteArray bytes; // with its line feed
    QDateTime at;
};

struct Served {
    QString agent;
    QDate day;
    std::int64_t tokens = 0;
    QStringList order; // relative to the home
};

Served served(const QString& folder)
{
    QFile file(recordedFolder + QLatin1Char('/') + folder + QStringLiteral("/served.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    Served s;
    s.agent = object.value(QStringLiteral("agent")).toString();
    s.day = QDateTime::fromString(object.value(QStringLiteral("recordedAt")).toString(), Qt::ISODate).toUTC().date();
    s.tokens = object.value(QStringLiteral("tokens")).toInteger();
    std::int64_t counted = 0;
    for (const QJsonValue request : object.value(QStringLiteral("requests")).toArray()) {
        if (request.toObject().value(QStringLiteral("inFiles")).toBool())
            counted += request.toObject().value(QStringLiteral("total")).toInteger();
    }
    EXPECT_EQ(counted, s.tokens) << "served.json's tokens are not its requests' total";
    for (const QJsonValue path : object.value(QStringLiteral("order")).toArray()) {
        QString relative = path.toString();
        EXPECT_TRUE(relative.startsWith(QStringLiteral("home/")));
        s.order.append(relative.mid(5));
    }
    return s;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// The lines of the JSON-lines files in the order the agent wrote them: by their times, each
// file's in its own order.
std::vector<WrittenLine> linesAsWritten(const QString& home, const QStringList& order)
{
    std::vector<std::vector<WrittenLine>> perFile;
    for (const QString& relative : order) {
        std::vector<WrittenLine>& lines = perFile.emplace_back();
        QDateTime last;
        const QByteArray bytes = contents(home + QLatin1Char('/') + relative);
        for (qsizetype from = 0; from < bytes.size();) {
            const qsizetype feed = bytes.indexOf('\n', from);
            const qsizetype end = feed < 0 ? bytes.size() : feed + 1;
            const QByteArray line = bytes.mid(from, end - from);
            const QDateTime at = QDateTime::fromString(
                QJsonDocument::fromJson(line).object().value(QStringLiteral("timestamp")).toString(), Qt::ISODateWithMs);
            if (at.isValid())
                last = at;
            lines.push_back({relative, line, last});
            from = end;
        }
    }
    std::vector<WrittenLine> merged;
    std::vector<std::size_t> next(perFile.size(), 0);
    for (;;) {
        std::size_t pick = perFile.size();
        for (std::size_t f = 0; f < perFile.size(); ++f) {
            if (next[f] < perFile[f].size()
                && (pick == perFile.size() || perFile[f][next[f]].at < perFile[pick][next[pick]].at))
                pick = f;
        }
        if (pick == perFile.size())
            return merged;
        merged.push_back(perFile[pick][next[pick]++]);
    }
}

// Where each agent keeps what the recordings hold, below the home: the folder a user connects
// and the part of it that is read.
struct AgentHome {
    const char* agent;
    AgentLogProvider provider;
    const char* selected;
    const char* scanRoot;
};

constexpr AgentHome agentHomes[] = {
    {"codex", AgentLogProvider::codex, ".codex", ".codex/sessions"},
    {"claude", AgentLogProvider::claude, ".claude", ".claude/projects"},
    {"opencode", AgentLogProvider::opencode, ".local/share/opencode", ".local/share/opencode"},
    {"pi", AgentLogProvider::pi, ".pi/agent", ".pi/agent/sessions"},
    {"openclaw", AgentLogProvider::openclaw, ".openclaw", ".openclaw/agents"},
};

const AgentHome* agentHome(const QString& agent)
{
    for (const AgentHome& home : agentHomes) {
        if (agent == QLatin1String(home.agent))
            return &home;
    }
    return nullptr;
}

// JSON lines can be replayed line by line; a database, and JSON lines compressed into an
// archive, are written whole.
bool jsonLines(const QString& relative)
{
    const QString name = QFileInfo(relative).fileName();
    return name.contains(QStringLiteral(".jsonl")) && !name.endsWith(QStringLiteral(".zst"));
}

class RecordedSessionsTest : public ::testing::TestWithParam<Recording> {};

TEST_P(RecordedSessionsTest, CountWhatTheServerServed)
{
    const Recording& recording = GetParam();
    const Served s = served(recording.folder);
    const AgentHome* place = agentHome(s.agent);
    ASSERT_NE(place, nullptr) << "a recording of an agent this test does not place yet";
    const QString home = recordedFolder + QLatin1Char('/') + recording.folder + QStringLiteral("/home");
    QStringList lineFiles;
    std::copy_if(s.order.begin(), s.order.end(), std::back_inserter(lineFiles), jsonLines);
    const std::vector<WrittenLine> lines = linesAsWritten(home, lineFiles);
    // The day the agents wrote the files, in the zone their folders were named in; a database
    // carries no line times, so its recording's day is taken whole.
    const UserCalendar calendar{QTimeZone::utc(), Qt::Monday};
    const QDateTime lastWritten = lines.empty()
        ? QDateTime(s.day, QTime(23, 58), QTimeZone::utc())
        : std::max_element(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.at < b.at; })->at;
    const QDateTime now = lastWritten.addSecs(60);
    ASSERT_EQ(now.toUTC().date(), s.day);

    FixtureTree tree;
    const auto sourcesIn = [&](const FixtureTree& at) {
        return QList<AgentLogSource>{AgentLogSource{
            place->provider, AgentLogLocation{at.path(QLatin1String(place->selected)), at.path(QLatin1String(place->scanRoot))}}};
    };
    const QList<AgentLogSource> sources = sourcesIn(tree);
    const auto today = [&](AgentUsageCollector& collector) {
        for (const AgentProviderUsage& usage : collector.collect(sources, now).providers) {
            if (usage.id == s.agent)
                return usage.todayMetrics.totalTokens;
        }
        ADD_FAILURE() << "no usage of " << s.agent.toStdString();
        return std::int64_t(-1);
    };
    const auto freshToday = [&] {
        AgentUsageCollector fresh(calendar);
        return today(fresh);
    };
    const auto lastLineAt = [&](const QString& file) {
        QDateTime at;
        for (const WrittenLine& line : lines) {
            if (line.file == file)
                at = line.at;
        }
        return at;
    };

    {
        SCOPED_TRACE("each file written whole, in order");
        AgentUsageCollector kept(calendar);
        for (const QString& file : s.order) {
            tree.write(file, contents(home + QLatin1Char('/') + file));
            ASSERT_TRUE(tree.touch(file, jsonLines(file) ? lastLineAt(file) : lastWritten));
            today(kept);
        }
        EXPECT_EQ(today(kept), s.tokens);
        EXPECT_EQ(freshToday(), s.tokens);
    }
    if (lineFiles.size() == s.order.size()) {
        SCOPED_TRACE("line by line, as the agent wrote them");
        FixtureTree grown;
        const QList<AgentLogSource> grownSources = sourcesIn(grown);
        AgentUsageCollector kept(calendar);
        const auto count = [&](AgentUsageCollector& collector) {
            return collector.collect(grownSources, now).todayMetrics.totalTokens;
        };
        for (std::size_t n = 0; n < lines.size(); ++n) {
            grown.append(lines[n].file, lines[n].bytes);
            ASSERT_TRUE(grown.touch(lines[n].file, lines[n].at));
            AgentUsageCollector fresh(calendar);
            ASSERT_EQ(count(kept), count(fresh)) << "after line " << n + 1 << " of " << lines.size() << ", of "
                                                 << lines[n].file.toStdString();
        }
        EXPECT_EQ(count(kept), s.tokens);
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, RecordedSessionsTest, ::testing::ValuesIn(recordings()),
                         [](const ::testing::TestParamInfo<Recording>& info) { return info.param.name; });

} // namespace
