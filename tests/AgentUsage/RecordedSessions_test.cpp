// Sessions recorded from the agents' own releases, driven against a model server that answered
// every request with a known usage (tests/fixtures/recorded/<agent>-<release>/<scenario>/). Each
// recording holds the agent's files as it wrote them below home/, and served.json: what the
// server served, how many of those tokens the files must count ("tokens"), the day it was
// recorded on, and the order in which the agent first wrote its files. A collector that starts
// fresh on the whole home, one that kept what it read while the files were written, and one that
// starts fresh on the next day must all count exactly that, input, cached input, output and total
// apart (the output counters hold the reasoning, as the server's output did).
//
// served.json also says, for every request, where the kept bytes hold its usage ("places") and
// whether a reader counts it ("counted", "why" when not). Those places are searched for here
// again in every kept byte, database values and compressed payloads decoded, so that a request
// said to be missing, or counted where no reader looks, is caught.

#include "AgentUsage/AgentUsageCollector.h"
#include "support/FixtureTree.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <zstd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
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

// The counters a reader fills, with the input not served from the cache apart from the cached.
struct Tokens {
    std::int64_t total = 0;
    std::int64_t input = 0;
    std::int64_t cached = 0;
    std::int64_t output = 0;

    friend bool operator==(const Tokens&, const Tokens&) = default;
    friend void PrintTo(const Tokens& t, std::ostream* os)
    {
        *os << "total " << t.total << ", input " << t.input << ", cached " << t.cached << ", output " << t.output;
    }
};

Tokens tokensOf(const AgentTokenMetrics& metrics)
{
    return {metrics.totalTokens, metrics.inputTokens, metrics.cachedTokens, metrics.outputTokens};
}

struct Served {
    QJsonArray requests;
    QString agent;
    QDate day;
    std::int64_t tokens = 0;
    Tokens counted; // what the files must count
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
    s.requests = object.value(QStringLiteral("requests")).toArray();
    for (const QJsonValue value : object.value(QStringLiteral("requests")).toArray()) {
        const QJsonObject request = value.toObject();
        if (!request.value(QStringLiteral("counted")).toBool())
            continue;
        const auto field = [&](const char* name) { return request.value(QLatin1String(name)).toInteger(); };
        s.counted.total += field("total");
        s.counted.input += field("input") - field("cached");
        s.counted.cached += field("cached");
        s.counted.output += field("output");
    }
    EXPECT_EQ(s.counted.total, s.tokens) << "served.json's tokens are not its counted requests' total";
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

struct ServedUsage {
    std::int64_t input = 0; // cached part included
    std::int64_t cached = 0;
    std::int64_t output = 0; // reasoning included
    std::int64_t reasoning = 0;
};

QByteArray number(std::int64_t n)
{
    return QByteArray::number(static_cast<qlonglong>(n));
}

// How each agent writes down a served usage.
QByteArray codexUsage(const ServedUsage& u)
{
    return "\"input_tokens\":" + number(u.input) + ",\"cached_input_tokens\":" + number(u.cached);
}
QByteArray claudeUsage(const ServedUsage& u)
{
    return "{\"input_tokens\":" + number(u.input - u.cached)
        + ",\"cache_creation_input_tokens\":0,\"cache_read_input_tokens\":" + number(u.cached);
}
QByteArray openCodeUsage(const ServedUsage& u)
{
    return "\"input\":" + number(u.input - u.cached) + ",\"output\":" + number(u.output - u.reasoning)
        + ",\"reasoning\":" + number(u.reasoning);
}
QByteArray uncachedInput(const ServedUsage& u)
{
    return "\"input\":" + number(u.input - u.cached) + ',';
}

// Where each agent keeps what the recordings hold, below the home: the folder a user connects
// and the part of it that is read.
struct AgentHome {
    const char* agent;
    AgentLogProvider provider;
    const char* selected;
    const char* scanRoot;
    QByteArray (*usage)(const ServedUsage&);
};

constexpr AgentHome agentHomes[] = {
    {"codex", AgentLogProvider::codex, ".codex", ".codex/sessions", codexUsage},
    {"claude", AgentLogProvider::claude, ".claude", ".claude/projects", claudeUsage},
    {"opencode", AgentLogProvider::opencode, ".local/share/opencode", ".local/share/opencode", openCodeUsage},
    {"pi", AgentLogProvider::pi, ".pi/agent", ".pi/agent/sessions", uncachedInput},
    {"openclaw", AgentLogProvider::openclaw, ".openclaw", ".openclaw/agents", uncachedInput},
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

// Every kept byte of a recording, decoded: the lines of each file (a zstd file decompressed),
// and each text or blob value of each database table (its write-ahead log read with it, a zstd
// value decompressed). A place names the file, and the table and column for a value, and lists
// the lines or rowids (rows counted from 1 in key order in a table without rowids).
class KeptBytes {
public:
    explicit KeptBytes(const QString& folder)
    {
        QStringList files;
        QDirIterator it(folder + QStringLiteral("/home"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // A database's log and shared memory are read with the database.
            if ((path.endsWith(QLatin1String("-wal")) || path.endsWith(QLatin1String("-shm")))
                && QFileInfo::exists(path.chopped(4)))
                continue;
            files.append(QDir(folder).relativeFilePath(path));
        }
        for (const QString& relative : files) {
            const QString path = folder + QLatin1Char('/') + relative;
            const QByteArray data = contents(path);
            if (data.startsWith(QByteArrayLiteral("SQLite format 3\0")))
                readDatabase(relative, path);
            else if (isZstd(data))
                readLines({{QStringLiteral("file"), relative}, {QStringLiteral("decoded"), QStringLiteral("zstd")}},
                          unzstd(data));
            else
                readLines({{QStringLiteral("file"), relative}}, data);
        }
    }

    // The places that hold the needle, written as it is or inside a JSON string (once or
    // twice), in the order of served.json: by file, table and column.
    QJsonArray find(const QByteArray& needle) const
    {
        const QByteArray once = escaped(needle);
        const QByteArray needles[] = {needle, once, escaped(once)};
        std::map<std::tuple<QString, QString, QString, bool>, std::pair<QJsonObject, std::vector<qint64>>> found;
        for (const Piece& piece : pieces) {
            if (std::none_of(std::begin(needles), std::end(needles),
                             [&](const QByteArray& n) { return piece.data.contains(n); }))
                continue;
            const auto key = std::make_tuple(piece.place.value(QStringLiteral("file")).toString(),
                                             piece.place.value(QStringLiteral("table")).toString(),
                                             piece.place.value(QStringLiteral("column")).toString(),
                                             piece.place.contains(QStringLiteral("decoded")));
            auto& [place, positions] = found[key];
            place = piece.place;
            positions.push_back(piece.position);
        }
        QJsonArray places;
        for (auto& [key, entry] : found) {
            auto& [place, positions] = entry;
            std::sort(positions.begin(), positions.end());
            positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
            QJsonArray list;
            for (const qint64 position : positions)
                list.append(position);
            place.insert(place.contains(QStringLiteral("table")) ? QStringLiteral("rows") : QStringLiteral("lines"), list);
            places.append(place);
        }
        return places;
    }

private:
    struct Piece {
        QJsonObject place;
        qint64 position;
        QByteArray data;
    };
    std::vector<Piece> pieces;

    static QByteArray escaped(QByteArray bytes)
    {
        return bytes.replace("\\", "\\\\").replace("\"", "\\\"");
    }

    static bool isZstd(const QByteArray& data) { return data.startsWith(QByteArrayLiteral("\x28\xb5\x2f\xfd")); }

    static QByteArray unzstd(const QByteArray& data)
    {
        const std::unique_ptr<ZSTD_DStream, decltype(&ZSTD_freeDStream)> stream(ZSTD_createDStream(), ZSTD_freeDStream);
        ZSTD_inBuffer in{data.constData(), static_cast<std::size_t>(data.size()), 0};
        QByteArray out;
        QByteArray chunk(static_cast<qsizetype>(ZSTD_DStreamOutSize()), Qt::Uninitialized);
        while (in.pos < in.size) {
            ZSTD_outBuffer buffer{chunk.data(), static_cast<std::size_t>(chunk.size()), 0};
            const std::size_t result = ZSTD_decompressStream(stream.get(), &buffer, &in);
            if (ZSTD_isError(result)) {
                ADD_FAILURE() << "a zstd payload that does not decode: " << ZSTD_getErrorName(result);
                return out;
            }
            out.append(chunk.constData(), static_cast<qsizetype>(buffer.pos));
        }
        return out;
    }

    void readLines(const QJsonObject& place, const QByteArray& data)
    {
        qint64 number = 0;
        for (qsizetype from = 0; from <= data.size();) {
            const qsizetype feed = data.indexOf('\n', from);
            const qsizetype end = feed < 0 ? data.size() : feed;
            pieces.push_back({place, ++number, data.mid(from, end - from)});
            from = end + 1;
        }
    }

    // Read-only, on a copy, so that nothing of the recording is touched.
    void readDatabase(const QString& relative, const QString& path)
    {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString copy = dir.filePath(QStringLiteral("copy.sqlite"));
        for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
            if (QFileInfo::exists(path + suffix)) {
                ASSERT_TRUE(QFile::copy(path + suffix, copy + suffix)) << (path + suffix).toStdString();
            }
        }
        sqlite3* raw = nullptr;
        const int opened = sqlite3_open_v2(copy.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
        const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, sqlite3_close);
        ASSERT_EQ(opened, SQLITE_OK) << relative.toStdString();
        const auto prepare = [&](const QString& sql) {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(db.get(), sql.toUtf8().constData(), -1, &statement, nullptr);
            return std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>(statement, sqlite3_finalize);
        };
        QStringList tables;
        {
            const auto list = prepare(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name"));
            ASSERT_TRUE(list) << sqlite3_errmsg(db.get());
            while (sqlite3_step(list.get()) == SQLITE_ROW) {
                const QString sql = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 1)));
                if (!sql.startsWith(QLatin1String("CREATE VIRTUAL TABLE"), Qt::CaseInsensitive))
                    tables.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 0))));
            }
        }
        for (const QString& table : tables) {
            const QString quoted = QLatin1Char('"') + QString(table).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
            auto rows = prepare(QStringLiteral("SELECT rowid, * FROM ") + quoted);
            const bool hasRowid = rows != nullptr;
            if (!hasRowid)
                rows = prepare(QStringLiteral("SELECT * FROM ") + quoted);
            ASSERT_TRUE(rows) << table.toStdString() << ": " << sqlite3_errmsg(db.get());
            const int first = hasRowid ? 1 : 0;
            for (qint64 ordinal = 1; sqlite3_step(rows.get()) == SQLITE_ROW; ++ordinal) {
                const qint64 row = hasRowid ? sqlite3_column_int64(rows.get(), 0) : ordinal;
                for (int column = first; column < sqlite3_column_count(rows.get()); ++column) {
                    const int type = sqlite3_column_type(rows.get(), column);
                    if (type != SQLITE_TEXT && type != SQLITE_BLOB)
                        continue;
                    const void* bytes = sqlite3_column_blob(rows.get(), column);
                    QByteArray value(static_cast<const char*>(bytes), sqlite3_column_bytes(rows.get(), column));
                    QJsonObject place{{QStringLiteral("file"), relative},
                                      {QStringLiteral("table"), table},
                                      {QStringLiteral("column"), QString::fromUtf8(sqlite3_column_name(rows.get(), column))}};
                    if (isZstd(value)) {
                        place.insert(QStringLiteral("decoded"), QStringLiteral("zstd"));
                        value = unzstd(value);
                    }
                    pieces.push_back({place, row, value});
                }
            }
        }
    }
};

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
    const auto usageAt = [&](AgentUsageCollector& collector, const QDateTime& at) {
        for (const AgentProviderUsage& usage : collector.collect(sources, at).providers) {
            if (usage.id == s.agent)
                return usage;
        }
        ADD_FAILURE() << "no usage of " << s.agent.toStdString();
        return AgentProviderUsage{};
    };
    const auto today = [&](AgentUsageCollector& collector) { return tokensOf(usageAt(collector, now).todayMetrics); };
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
        EXPECT_EQ(today(kept), s.counted);
        EXPECT_EQ(freshToday(), s.counted);
    }
    {
        SCOPED_TRACE("a fresh start on the next day");
        // Nothing of it is today's any more; the range that holds both days holds all of it.
        const QDateTime nextDay = now.addDays(1);
        AgentUsageCollector fresh(calendar);
        const AgentProviderUsage usage = usageAt(fresh, nextDay);
        EXPECT_EQ(tokensOf(usage.todayMetrics), Tokens{});
        const QDate day = nextDay.toUTC().date();
        int nextWeekYear = 0;
        int weekYear = 0;
        const bool sameWeek = day.weekNumber(&nextWeekYear) == s.day.weekNumber(&weekYear) && nextWeekYear == weekYear;
        const bool sameMonth = day.month() == s.day.month();
        ASSERT_TRUE(sameWeek || sameMonth) << "no range holds both days";
        if (sameWeek) {
            EXPECT_EQ(tokensOf(usage.weekMetrics), s.counted) << "week";
        }
        if (sameMonth) {
            EXPECT_EQ(tokensOf(usage.monthMetrics), s.counted) << "month";
        }
    }
    if (lineFiles.size() == s.order.size()) {
        SCOPED_TRACE("line by line, as the agent wrote them");
        FixtureTree grown;
        const QList<AgentLogSource> grownSources = sourcesIn(grown);
        AgentUsageCollector kept(calendar);
        const auto count = [&](AgentUsageCollector& collector) {
            return tokensOf(collector.collect(grownSources, now).todayMetrics);
        };
        // And a collector that scans on the next day as the lines come, reading on from where it
        // ended: its week and month, each against a fresh one's.
        AgentUsageCollector keptNextDay(calendar);
        const QDateTime nextDay = now.addDays(1);
        const auto ranges = [&](AgentUsageCollector& collector) {
            const AgentUsageSnapshot snapshot = collector.collect(grownSources, nextDay);
            return std::pair(tokensOf(snapshot.weekMetrics), tokensOf(snapshot.monthMetrics));
        };
        for (std::size_t n = 0; n < lines.size(); ++n) {
            grown.append(lines[n].file, lines[n].bytes);
            ASSERT_TRUE(grown.touch(lines[n].file, lines[n].at));
            AgentUsageCollector fresh(calendar);
            ASSERT_EQ(count(kept), count(fresh)) << "after line " << n + 1 << " of " << lines.size() << ", of "
                                                 << lines[n].file.toStdString();
            AgentUsageCollector freshNextDay(calendar);
            ASSERT_EQ(ranges(keptNextDay), ranges(freshNextDay))
                << "on the next day, after line " << n + 1 << " of " << lines.size() << ", of "
                << lines[n].file.toStdString();
        }
        EXPECT_EQ(count(kept), s.counted);
        const auto [week, month] = ranges(keptNextDay);
        EXPECT_TRUE(week == s.counted || month == s.counted) << "no range of the next day holds it all";
    }
}

TEST_P(RecordedSessionsTest, EveryServedUsageStandsWhereServedSaysIt)
{
    const Recording& recording = GetParam();
    const Served s = served(recording.folder);
    const AgentHome* place = agentHome(s.agent);
    ASSERT_NE(place, nullptr) << "a recording of an agent this test does not place yet";
    const KeptBytes kept(recordedFolder + QLatin1Char('/') + recording.folder);
    int k = 0;
    for (const QJsonValue value : s.requests) {
        const QJsonObject request = value.toObject();
        SCOPED_TRACE("request " + std::to_string(++k));
        const auto field = [&](const char* name) { return request.value(QLatin1String(name)).toInteger(); };
        const QJsonArray found = kept.find(place->usage({field("input"), field("cached"), field("output"), field("reasoning")}));
        EXPECT_EQ(QJsonDocument(found).toJson(QJsonDocument::Compact).toStdString(),
                  QJsonDocument(request.value(QStringLiteral("places")).toArray()).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(request.value(QStringLiteral("inFiles")).toBool(), !found.isEmpty());
        if (request.value(QStringLiteral("counted")).toBool())
            EXPECT_FALSE(found.isEmpty()) << "counted, but written nowhere";
        else
            EXPECT_FALSE(request.value(QStringLiteral("why")).toString().isEmpty()) << "not counted, and not said why";
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, RecordedSessionsTest, ::testing::ValuesIn(recordings()),
                         [](const ::testing::TestParamInfo<Recording>& info) { return info.param.name; });

} // namespace
