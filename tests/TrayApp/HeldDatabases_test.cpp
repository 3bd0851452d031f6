// OpenCode at work in more channel databases than the program may have files open: every database
// changes between two scans. The program keeps running, counts every database, goes on writing its
// settings and its screen-time record, and keeps no more descriptors open than a fixed number,
// however many databases change.
#include "ProgramRun.h"

#include "AgentUsage/AgentLogProvider.h"
#include "AgentUsage/FolderBookmark.h"
#include "Core/SettingsKeys.h"
#include "Core/WidgetSharedSnapshot.h"
#include "support/Eventually.h"
#include "support/TempHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

// The descriptors the program may have open at any time, whatever number of databases change.
constexpr int descriptorBound = 128;

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The widget record in the group suite, as the widgets read it.
std::optional<WidgetSharedSnapshot> widgetRecord(const QString& suite)
{
    const QJsonObject object = QJsonDocument::fromJson(contents(suite)).object();
    return WidgetSharedSnapshot::decode(QByteArray::fromBase64(
        object.value(QStringLiteral("monitor.snapshot.v1")).toObject().value(QStringLiteral("$data")).toString().toLatin1()));
}

int openDescriptors(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

// This process's soft limit on open files raised to `needed` (the agent's connections) for the
// life of the object.
class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t needed)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit raised = m_saved;
        raised.rlim_cur = std::max(m_saved.rlim_cur, std::min(needed, m_saved.rlim_max));
        m_raised = ::setrlimit(RLIMIT_NOFILE, &raised) == 0 && raised.rlim_cur >= needed;
    }
    ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;

    bool raised() const { return m_raised; }

private:
    rlimit m_saved{};
    bool m_raised = false;
};

// OpenCode (1.19.5) with one channel database per channel, "opencode-c<n>.db", in write-ahead-log
// mode, each holding one finished reply of a session of its own: its message and its parts, the
// step's tokens in the "step-finish" part. While it runs, it keeps a connection to each database
// (so the log and its index stay beside it) and rewrites each reply's text part every second, as
// it does while it streams a reply: every database changes, and the tokens stay as they were.
class RunningAgent {
public:
    RunningAgent(const QString& folder, int databases)
    {
        QDir().mkpath(folder);
        const qint64 created = QDateTime::currentMSecsSinceEpoch() - 10'000;
        for (int n = 0; n < databases; ++n) {
            sqlite3* db = nullptr;
            const QByteArray path = QFile::encodeName(folder + QStringLiteral("/opencode-c%1.db").arg(n));
            if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
                sqlite3_close(db);
                ++m_failures;
                continue;
            }
            m_databases.push_back(db);
            const std::int64_t input = 1000 + n;
            const std::int64_t output = 10;
            m_tokens += input + output;
            const QByteArray id = QByteArray::number(n);
            const QByteArray tokens = "{\"input\":" + QByteArray::number(input) + ",\"output\":" + QByteArray::number(output)
                + ",\"reasoning\":0,\"cache\":{\"read\":0,\"write\":0}}";
            const QByteArray start = QByteArray::number(created);
            const QByteArray end = QByteArray::number(created + 2000);
            const auto part = [&](const char* name, const QByteArray& data) {
                return "INSERT INTO part VALUES ('prt_" + id + "_" + name + "', 'msg_" + id + "', 'ses_" + id + "', " + start
                    + ", " + end + ", '" + data + "');";
            };
            run(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;"
                    "CREATE TABLE session (id TEXT PRIMARY KEY, title TEXT NOT NULL, time_created INTEGER NOT NULL, "
                    "time_updated INTEGER NOT NULL);"
                    "CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, time_created INTEGER NOT NULL, "
                    "time_updated INTEGER NOT NULL, data TEXT NOT NULL);"
                    "CREATE INDEX message_session_idx ON message (session_id);"
                    "CREATE TABLE part (id TEXT PRIMARY KEY, message_id TEXT NOT NULL, session_id TEXT NOT NULL, "
                    "time_created INTEGER NOT NULL, time_updated INTEGER NOT NULL, data TEXT NOT NULL);"
                    "CREATE INDEX part_message_id_id_idx ON part (message_id, id);"
                    "CREATE INDEX part_session_idx ON part (session_id);"
                    "INSERT INTO session VALUES ('ses_" + id + "', 'A session', " + start + ", " + end + ");"
                    "INSERT INTO message VALUES ('msg_" + id + "', 'ses_" + id + "', " + start + ", " + end
                    + ", '{\"id\":\"msg_" + id + "\",\"sessionID\":\"ses_" + id
                    + "\",\"role\":\"assistant\",\"modelID\":\"model-large\",\"providerID\":\"provider-one\","
                      "\"time\":{\"created\":" + start + ",\"completed\":" + end + "},\"cost\":0.002,\"tokens\":" + tokens
                    + "}');"
                    + part("start", "{\"type\":\"step-start\",\"snapshot\":\"4b825dc6\"}")
                    + part("text", "{\"type\":\"text\",\"text\":\"Looking at the reader first.\"}")
                    + part("finish", "{\"type\":\"step-finish\",\"reason\":\"stop\",\"snapshot\":\"4b825dc6\",\"cost\":0.002,"
                                     "\"tokens\":" + tokens + "}"));
        }
    }
    ~RunningAgent()
    {
        stop();
        for (sqlite3* db : m_databases)
            sqlite3_close(db);
    }
    RunningAgent(const RunningAgent&) = delete;
    RunningAgent& operator=(const RunningAgent&) = delete;

    // The tokens of every reply: what the program must count.
    std::int64_t tokens() const { return m_tokens; }
    int failures() const { return m_failures.load(); }
    // Rounds of writes to every database so far.
    int rounds() const { return m_rounds.load(); }

    void start()
    {
        m_writer = std::thread([this] {
            std::unique_lock lock(m_mutex);
            for (int round = 1; !m_stopping; ++round) {
                lock.unlock();
                const QByteArray now = QByteArray::number(QDateTime::currentMSecsSinceEpoch());
                for (std::size_t n = 0; n < m_databases.size(); ++n) {
                    run(m_databases[n], "UPDATE part SET data = '{\"type\":\"text\",\"text\":\"Streaming, round "
                                            + QByteArray::number(round) + "\"}', time_updated = " + now
                                            + " WHERE id = 'prt_" + QByteArray::number(qulonglong(n)) + "_text';");
                }
                m_rounds.fetch_add(1);
                lock.lock();
                // The agent's own pace: a write to each database every second.
                m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopping; });
            }
        });
    }
    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_writer.joinable())
            m_writer.join();
    }

private:
    void run(sqlite3* db, const QByteArray& sql)
    {
        if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            m_failures.fetch_add(1);
    }

    std::vector<sqlite3*> m_databases;
    std::int64_t m_tokens = 0;
    std::atomic<int> m_failures{0};
    std::atomic<int> m_rounds{0};
    std::thread m_writer;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
};

} // namespace

TEST(HeldDatabases, ManyChangingDatabasesUnderTheOpenFileLimit)
{
    const struct {
        int databases;
        rlim_t softLimit;
    } cases[] = {
        {300, 256},
        {1100, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.databases) + " changing databases, at most " + std::to_string(c.softLimit)
                     + " open files");
        // The agent's connections: each database, its log and its index.
        const OpenFileLimit agentFiles(rlim_t(3 * c.databases + 256));
        ASSERT_TRUE(agentFiles.raised()) << "the agent's own connections need more open files than this machine allows";
        TempHome home;
        const QString folder = home.home() + QStringLiteral("/.local/share/opencode");
        RunningAgent agent(folder, c.databases);
        ASSERT_EQ(agent.failures(), 0);

        const std::optional<FolderBookmark> grant = FolderBookmark::create(folder);
        ASSERT_TRUE(grant.has_value());
        const QJsonObject stored{
            {QStringLiteral("settings.appLanguage"), QStringLiteral("en")},
            {QStringLiteral("onboarding.completedVersion"), 1},
            {SettingsKeys::opencodeMonitoringEnabled, true},
            {AgentLogProvider(AgentLogProvider::opencode).bookmarkKey(),
             QJsonObject{{QStringLiteral("$data"), QString::fromLatin1(grant->encode().toBase64())}}},
        };
        const QString settings = home.configHome() + QStringLiteral("/com.qvr.Morrowdial/settings.json");
        const QString suite = home.configHome() + QStringLiteral("/group.com.qvr.Morrowdial/settings.json");
        ASSERT_TRUE(write(settings, QJsonDocument(stored).toJson()));
        // Recording on: the record is saved every 30 s, and at the quit.
        const QString archive = home.dataHome() + QStringLiteral("/Morrowdial/ScreenTime/activity.json");
        ASSERT_TRUE(write(archive, R"({"version":1,"startedAt":700000000,"enabled":true,"spans":[]})"));

        agent.start();
        ProgramRun run;
        const rlim_t softLimit = c.softLimit;
        run.process().setChildProcessModifier([softLimit] {
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = softLimit;
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
        ASSERT_TRUE(run.start());
        const qint64 pid = run.process().processId();

        int mostOpen = 0;
        std::optional<WidgetSharedSnapshot> record;
        const auto look = [&] {
            mostOpen = std::max(mostOpen, openDescriptors(pid));
            record = widgetRecord(suite);
            return run.process().state() == QProcess::Running;
        };
        // Every database counted, once the first scan has read them all.
        EXPECT_TRUE(eventually([&] { return !look() || (record && record->todayTokens == agent.tokens()); }, 300000, 100))
            << "today's tokens " << (record ? std::to_string(record->todayTokens) : std::string("none")) << " of "
            << agent.tokens() << "\n"
            << run.said().constData();
        ASSERT_EQ(run.process().state(), QProcess::Running) << run.said().constData();
        const QDateTime counted = record->updatedAt;
        const QDateTime archiveBefore = QFileInfo(archive).lastModified();
        // Then the agent writes every database again, twice, while the program goes on: the record
        // is still written, with every database counted.
        const int roundsAtCount = agent.rounds();
        EXPECT_TRUE(eventually(
            [&] {
                return !look()
                    || (agent.rounds() >= roundsAtCount + 2 && record && record->updatedAt > counted
                        && record->todayTokens == agent.tokens());
            },
            120000, 100))
            << "today's tokens " << (record ? std::to_string(record->todayTokens) : std::string("none")) << "\n"
            << run.said().constData();
        ASSERT_EQ(run.process().state(), QProcess::Running) << run.said().constData();

        ASSERT_TRUE(run.terminate());
        agent.stop();
        EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.process().exitCode(), 0) << run.said().constData();
        EXPECT_FALSE(run.said().contains("could not be saved")) << run.said().constData();
        EXPECT_FALSE(run.said().contains("Too many open files")) << run.said().constData();
        EXPECT_GT(QFileInfo(archive).lastModified(), archiveBefore) << "the screen-time record is still saved";
        const QString grantKey = AgentLogProvider(AgentLogProvider::opencode).bookmarkKey();
        EXPECT_EQ(QJsonDocument::fromJson(contents(settings)).object().value(grantKey), stored.value(grantKey))
            << "the grant stays stored";
        EXPECT_EQ(agent.failures(), 0);
        EXPECT_LT(mostOpen, descriptorBound);
        EXPECT_LT(mostOpen, int(c.softLimit));
    }
}
