// Writes the starting corpus of every fuzz target: fuzz_seeds <folder> makes
// <folder>/<target>/<seed>. The seeds are small, valid inputs made by the tests' own fixture
// builders, so that the fuzzer starts from the paths real data takes.
#include "AgentUsage/AgentLogFixtures.h"
#include "AgentUsage/ArchiveFixtures.h"
#include "AgentUsage/OpenClawFixtures.h"
#include "Core/DashboardLayoutStorage.h"
#include "ScreenTimeMonitor/ActivityArchive.h"
#include "ScreenTimeMonitor/ArchiveTail.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

class Corpus {
public:
    explicit Corpus(QString root) : m_root(std::move(root)) {}
    void add(const char* target, const char* name, const QByteArray& bytes)
    {
        const QString folder = m_root + QLatin1Char('/') + QLatin1String(target);
        QDir().mkpath(folder);
        if (!writeFile(folder + QLatin1Char('/') + QLatin1String(name), bytes)) {
            std::fprintf(stderr, "cannot write seed %s/%s\n", target, name);
            m_ok = false;
        }
    }
    bool ok() const { return m_ok; }

private:
    QString m_root;
    bool m_ok = true;
};

QByteArray transcriptLines()
{
    return "{\"type\":\"session\",\"id\":\"s1\",\"timestamp\":\"2026-01-02T03:04:05.000Z\"}\n"
           "{\"type\":\"message\",\"id\":\"m1\",\"timestamp\":\"2026-01-02T03:04:06.000Z\",\"message\":"
           "{\"role\":\"assistant\",\"usage\":{\"input\":10,\"output\":5,\"cacheRead\":2,\"cacheWrite\":1,"
           "\"totalTokens\":18}}}\r\n\n"
           "{\"type\":\"message\",\"message\":{\"role\":\"user\"}}";
}

// A small database built by SQL, returned as the bytes of its file.
QByteArray database(const char* sql, bool wal)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("seed.db")));
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        return {};
    // Small pages keep the seeds to a few kilobytes.
    sqlite3_exec(db, "PRAGMA page_size=512", nullptr, nullptr, nullptr);
    if (wal)
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        return {};
    QFile file(QString::fromLocal8Bit(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    using namespace ArchiveFixtures;
    Corpus corpus(QString::fromLocal8Bit(argv[1]));
    const QByteArray lines = transcriptLines();

    // Decoder: two header bytes (input slice, output capacity), then the stream.
    const QByteArray cuts("\x00\x04", 2);
    corpus.add("archive_decoder_fuzz", "frame", cuts + zstdFrame(lines));
    corpus.add("archive_decoder_fuzz", "two-frames", QByteArray("\x07\x01", 2) + zstdFrame(lines) + zstdFrame("x\n"));
    corpus.add("archive_decoder_fuzz", "truncated", cuts + zstdFrame(lines).chopped(3));
    corpus.add("archive_decoder_fuzz", "window-26", cuts + frameDeclaringWindow(26, "abc\n"));
    corpus.add("archive_decoder_fuzz", "window-27", cuts + frameDeclaringWindow(27, "abc\n"));
    corpus.add("archive_decoder_fuzz", "long", QByteArray("\x40\x03", 2) + zstdFrame(textLines(70000), 19));

    // Reader: a mode byte (bit 0 compressed, bit 1 from a buffer, bits 2-3 the limit), a slice
    // byte, then the input.
    corpus.add("archive_reader_fuzz", "plain", QByteArray("\x0E\x01", 2) + lines);
    corpus.add("archive_reader_fuzz", "compressed", QByteArray("\x0F\x00", 2) + zstdFrame(lines));
    corpus.add("archive_reader_fuzz", "compressed-sliced", QByteArray("\x0D\x00", 2) + zstdFrame(lines) + zstdFrame(lines));
    corpus.add("archive_reader_fuzz", "refused-line", QByteArray("\x0E\x05", 2) + "ok\n!bad\nlast");
    corpus.add("archive_reader_fuzz", "over-limit", QByteArray("\x05\x00", 2) + zstdFrame(textLines(1000)));

    // Databases shaped like the agents' stores.
    corpus.add("usage_database_fuzz", "messages",
               database("CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT, time_created INTEGER, data TEXT);"
                        "INSERT INTO message VALUES ('m1', 's1', 1767322800000,"
                        " '{\"role\":\"assistant\",\"tokens\":{\"input\":10,\"output\":3}}');", false));
    corpus.add("usage_database_fuzz", "sessions-wal",
               database("CREATE TABLE sessions (id TEXT, model TEXT, started_at REAL, ended_at REAL,"
                        " input_tokens INTEGER, output_tokens INTEGER);"
                        "INSERT INTO sessions VALUES ('s1', 'm', 1767322800.5, NULL, 100, 20);", true));
    const QByteArray blob = zstdFrame(lines);
    corpus.add("usage_database_fuzz", "archives",
               database(("CREATE TABLE session_transcript_archives (session_id TEXT, encoding TEXT,"
                         " archive_blob BLOB, created_at INTEGER);"
                         "INSERT INTO session_transcript_archives VALUES ('s1', 'zstd', X'"
                         + blob.toHex() + "', 1);"
                         "CREATE TABLE transcript_events (session_id TEXT, event_zstd BLOB, event_utf8_bytes INTEGER);"
                         "INSERT INTO transcript_events VALUES ('s1', X'" + blob.toHex() + "', 10);")
                            .constData(),
                        false));

    // Settings files.
    corpus.add("settings_file_fuzz", "typed",
               "{\"settings.refreshInterval\": 5, \"settings.showInDock\": true, \"settings.appLanguage\": \"en\","
               " \"monitor.snapshot.v1\": {\"$data\": \"eyJhIjoxfQ==\"}, \"big\": 1e300, \"neg\": -9223372036854775808}");
    corpus.add("settings_file_fuzz", "damaged", "{\"settings.refreshInterval\": ");
    corpus.add("settings_file_fuzz", "not-an-object", "[1, 2, 3]");
    // Codex logs: token records with and without rate limits, chatter between them, a record whose
    // "info" is null, and a last line cut off.
    {
        using namespace AgentLogFixtures;
        const QByteArray limits = "{" + codexWindow("primary", 12.5, 300, 1'773'800'000) + ","
                                  + codexWindow("secondary", 40, 10080, 1'774'000'000) + "}";
        const QByteArray log = codexTokenLine(at("2026-03-18T09:00:00+08:00"), {100, 80, 30, 20}) + codexChatter(200)
                               + codexTokenLine(at("2026-03-18T09:30:00+08:00"), {250, 200, 50, 50}, limits)
                               + "{\"timestamp\":\"2026-03-18T01:31:00Z\",\"payload\":{\"type\":\"token_count\","
                                 "\"info\":null}}\n";
        corpus.add("codex_log_fuzz", "day", log);
        corpus.add("codex_log_fuzz", "reset-and-cut",
                   codexTokenLine(at("2026-03-05T10:00:00+08:00"), {500, 500, 0, 0})
                       + codexTokenLine(at("2026-03-05T09:00:00+08:00"), {200, 200, 0, 0})
                       + codexTokenLine(at("2026-03-05T11:00:00+08:00"), {700, 600, 0, 100}).chopped(9));

        // One file per agent; the first byte picks the reader (see agent_lines_fuzz.cpp).
        corpus.add("agent_lines_fuzz", "claude",
                   "\x04" + claudeLine(iso(QDateTime::currentDateTimeUtc()), {"10", "5", "3", "7"}, "\"req_A\"")
                       + claudeLine(iso(QDateTime::currentDateTimeUtc()), {"10", "5", "3", "9"}, "\"req_A\"")
                       + claudeLine("2026-02-20T03:00:00Z", {"\"4\"", "0", "0", "11"}, {}, "\"u1\"", "\"msg_1\""));
    }
    corpus.add("agent_lines_fuzz", "qwen-office",
               QByteArray(1, '\0') + "{\"type\":\"model.response.completed\",\"turn_id\":\"t1\",\"ts\":1700000000,"
               "\"data\":{\"input_tokens\":12,\"output_tokens\":3}}\n"
               "{\"type\":\"model.response.completed\",\"turn_id\":\"t1\",\"ts\":1700000100,"
               "\"data\":{\"input_tokens\":1,\"output_tokens\":1}}\n");
    corpus.add("agent_lines_fuzz", "pi",
               "\x01{\"type\":\"session\",\"id\":\"s1\",\"timestamp\":\"2026-01-02T03:04:05.000Z\"}\n"
               "{\"type\":\"message\",\"id\":\"m1\",\"timestamp\":1700000000,"
               "\"message\":{\"role\":\"assistant\",\"usage\":{\"input\":10,\"output\":5}}}\n");
    corpus.add("agent_lines_fuzz", "workbuddy",
               "\x02{\"type\":\"message\",\"role\":\"assistant\",\"id\":\"m1\",\"timestamp\":1700000000,"
               "\"message\":{\"usage\":{\"input_tokens\":9,\"output_tokens\":2}}}\n");
    {
        using OpenClawFixtures::base;
        using OpenClawFixtures::record;
        corpus.add("agent_lines_fuzz", "openclaw",
                   "\x03" + OpenClawFixtures::lines({record("e1", base, 10), record("e2", base + 60, 5, 5), record("", base + 90, 1)})
                       + record("e3", base + 120, 7).chopped(4));
    }
    corpus.add("agent_lines_fuzz", "transcript", "\x03" + lines);

    // Update manifests: the one the feed serves, and one whose link leaves the download folder.
    const QByteArray manifest =
        "{\"schemaVersion\":1,\"version\":\"1.4.0\",\"build\":30,\"minimumSystemVersion\":\"14.0\","
        "\"downloadURL\":\"https://morrowdial.qvr.com/downloads/Morrowdial-1.4.0.deb\",\"releaseNotes\":\"Fixes.\"}";
    corpus.add("update_manifest_fuzz", "good", manifest);
    corpus.add("update_manifest_fuzz", "escaping",
               QByteArray(manifest).replace("/downloads/Morrowdial-1.4.0.deb", "/downloads/Morrowdial-%2e%2e/x.deb"));

    // Screen-time archives: recording with spans, switched off, and one that fails validation.
    {
        ActivityArchive archive;
        archive.enabled = true;
        archive.startedAt = 795'300'000.0;
        archive.spans = {ActivitySpan{795'308'500.0, 795'309'100.5, {QStringLiteral("org.example.Editor"), QStringLiteral("Editor")}},
                         ActivitySpan{795'309'100.5, 795'400'000.0, {QStringLiteral("firefox"), QStringLiteral("Firefox")}}};
        corpus.add("screen_time_archive_fuzz", "recording", archive.encode());
        archive.enabled = false;
        archive.spans.removeLast();
        corpus.add("screen_time_archive_fuzz", "off", archive.encode());
        archive.spans.append(ActivitySpan{795'000'000.0, 795'000'001.0, {QStringLiteral("a"), QStringLiteral("A")}});
        corpus.add("screen_time_archive_fuzz", "out-of-order", archive.encode());
    }

    // Tails beside the archive, the first byte the size of each piece read: one after a save whose
    // last span started at 50, and one that appends to the record.
    {
        const ActivityArchive atQuit{1, 0.0, true,
                                     {ActivitySpan{50, 75, {QStringLiteral("C"), QStringLiteral("C")}},
                                      ActivitySpan{80, 90, {QStringLiteral("org.example.Editor"), QString::fromUtf8("编辑器")}}}};
        corpus.add("screen_time_tail_fuzz", "after-a-save", QByteArray(1, '\x07') + ArchiveTail::after(50, atQuit).encode());
        const ActivityArchive run{1, 0.0, true, {ActivitySpan{100, 110, {QStringLiteral("E"), QStringLiteral("E")}}}};
        corpus.add("screen_time_tail_fuzz", "appends", QByteArray(1, '\x01') + ArchiveTail{std::nullopt, run, true}.encode());
    }

    // Card layouts: both defaults as stored, and an earlier version's layout with the combined card.
    corpus.add("card_layout_fuzz", "dashboard",
               DashboardLayoutStorage::encode(DashboardLayoutStorage::defaultLayout(ComponentPlacement::dashboard)));
    corpus.add("card_layout_fuzz", "menu-bar",
               DashboardLayoutStorage::encode(DashboardLayoutStorage::defaultLayout(ComponentPlacement::menuBar)));
    corpus.add("card_layout_fuzz", "legacy",
               "[{\"kind\":\"cpu\",\"size\":\"large\",\"isEnabled\":true},"
               "{\"kind\":\"quickStatus\",\"size\":\"small\",\"isEnabled\":false},"
               "{\"kind\":\"cpu\",\"size\":\"small\",\"isEnabled\":true}]");
    return corpus.ok() ? 0 : 1;
}
