// Writes the starting corpus of every fuzz target: fuzz_seeds <folder> makes
// <folder>/<target>/<seed>. The seeds are small, valid inputs made by the tests' own fixture
// builders, so that the fuzzer starts from the paths real data takes.
#include "AgentUsage/ArchiveFixtures.h"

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
    return corpus.ok() ? 0 : 1;
}
