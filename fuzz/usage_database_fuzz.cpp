// A database file of arbitrary bytes in a folder of its own, opened read-only and queried the way
// the agent readers query theirs. Whatever the bytes, the folder must hold exactly the one file,
// unchanged, afterwards.
#include "AgentUsage/ArchiveReader.h"
#include "AgentUsage/UsageDatabase.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstring>

namespace {

const char* const kStatements[] = {
    "SELECT type, name, sql FROM sqlite_master",
    "BEGIN",
    "SELECT id, session_id, time_created, data FROM message ORDER BY time_created LIMIT 50",
    "SELECT * FROM sessions WHERE ended_at IS NULL OR ended_at >= 1700000000.0 LIMIT 50",
    "SELECT session_id, encoding, NULL AS archive_sha256,\n"
    "    CASE WHEN length(archive_blob) <= 67108864 THEN archive_blob END AS archive_blob\n"
    "FROM session_transcript_archives ORDER BY session_id LIMIT 20",
    "SELECT count(*) AS n, sum(length(event_zstd)) AS bytes FROM transcript_events",
    "COMMIT",
};

const char* const kTables[] = {"message", "session", "sessions", "session_transcript_archives",
                               "session_transcript_cold_archives", "transcript_events"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzFolder folder;
    folder.clear();
    folder.write(QStringLiteral("agent.db"), data, size);
    {
        auto db = UsageDatabase::open(folder.file(QStringLiteral("agent.db")));
        // The file exists and is readable: it always opens, and its statements may fail.
        FUZZ_REQUIRE(db != nullptr);
        for (const char* table : kTables)
            db->columns(QString::fromLatin1(table));
        for (const char* sql : kStatements) {
            db->rows(QString::fromLatin1(sql), [](const UsageDatabase::Row& row) {
                const QVariant blob = row.value(QStringLiteral("archive_blob"));
                if (blob.typeId() == QMetaType::QByteArray) {
                    ArchiveLines lines([](const QByteArray&) -> ArchiveResult { return std::nullopt; });
                    AgentArchiveReader::readData(blob.toByteArray(), true, 1 << 20,
                                                 [&lines](const QByteArray& bytes) { return lines.append(bytes); });
                }
            });
        }
    }
    FUZZ_REQUIRE(folder.entries() == QStringList{QStringLiteral("agent.db")});
    QFile file(folder.file(QStringLiteral("agent.db")));
    FUZZ_REQUIRE(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    FUZZ_REQUIRE(size_t(after.size()) == size && (size == 0 || std::memcmp(after.constData(), data, size) == 0));
    return 0;
}
