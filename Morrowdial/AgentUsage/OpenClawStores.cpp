// The SQLite stores of an OpenClaw agent folder: single events as rows, archived transcripts as
// blobs, and cold archives in the database or in files beside it. Every record is verified before
// it counts; a store is read inside one transaction so its three tables agree.

#include "AgentUsage/OpenClawUsageAdapter.h"

#include "AgentUsage/DatabaseRowValue.h"
#include "AgentUsage/LocalUsageReader.h"
#include "AgentUsage/Sha256.h"
#include "AgentUsage/UsageDatabase.h"
#include "Platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

// Tried in this order; a later store's copy of an event wins.
constexpr QLatin1StringView storePaths[] = {
    QLatin1StringView("agent/openclaw-agent.sqlite"),
    QLatin1StringView("sessions/openclaw-agent.sqlite"),
    QLatin1StringView("sessions/sessions.sqlite"),
    QLatin1StringView("sessions/sessions.db"),
};

constexpr QLatin1StringView eventsTable("transcript_events");
constexpr QLatin1StringView archivesTable("session_transcript_archives");
constexpr QLatin1StringView coldTable("session_transcript_cold_archives");

constexpr QLatin1StringView coldColumns[] = {
    QLatin1StringView("session_id"),    QLatin1StringView("generation"),  QLatin1StringView("archive_name"),
    QLatin1StringView("archive_sha256"), QLatin1StringView("archive_bytes"), QLatin1StringView("event_count"),
    QLatin1StringView("raw_bytes"),     QLatin1StringView("last_seq"),    QLatin1StringView("storage"),
    QLatin1StringView("archive_blob"),
};

// The real path, or the cleaned absolute path of something that does not exist.
QString resolved(const QString& path)
{
    char buffer[PATH_MAX];
    if (::realpath(QFile::encodeName(path).constData(), buffer) != nullptr)
        return QFile::decodeName(buffer);
    return QDir::cleanPath(QDir(path).absolutePath());
}

bool containsAll(const QSet<QString>& columns, std::initializer_list<QLatin1StringView> needed)
{
    for (const QLatin1StringView column : needed) {
        if (!columns.contains(column))
            return false;
    }
    return true;
}

QString textOf(const QVariant& value) { return value.toString(); }

using Row = UsageDatabase::Row;

const auto ignoreRows = [](const Row&) {};

// Whether every cold file a store's read looked at is still as it was then (or still missing).
bool coldFilesUnchanged(const QList<std::pair<QString, std::optional<FileStamp>>>& files)
{
    return std::all_of(files.cbegin(), files.cend(),
                       [](const auto& file) { return FileStamp::at(file.first) == file.second; });
}

} // namespace

bool OpenClawUsageAdapter::safelyContained(const QString& file, const QString& folder)
{
    return resolved(file).startsWith(resolved(folder) + QLatin1Char('/'));
}

void OpenClawUsageAdapter::readStores(const QString& agentFolder, const QString& prefix, Segments& segments,
                                      QSet<QString>& listed)
{
    for (const QLatin1StringView relative : storePaths) {
        const QString store = agentFolder + QLatin1Char('/') + relative;
        struct stat info;
        if (::stat(QFile::encodeName(store).constData(), &info) != 0)
            continue;
        if (!safelyContained(store, agentFolder))
            continue;
        listed.insert(store);
        const StoreRead storeRead = m_keptStores.read(
            store, RegularFile::Links::follow, [](const StoreRead& kept) { return coldFilesUnchanged(kept.coldFiles); },
            [&](const StoreRead*) { return readStore(store, agentFolder); });
        m_unreadableSourceCount += storeRead.unreadableSourceCount;
        for (const Segment& segment : storeRead.segments)
            segments.append({prefix + segment.session, segment.events});
    }
}

KeptDatabaseReads<OpenClawUsageAdapter::StoreRead>::Fresh OpenClawUsageAdapter::readStore(const QString& store,
                                                                                          const QString& agentFolder)
{
    // The table readers count into m_unreadableSourceCount; what they add is this store's count.
    const std::int64_t countBefore = m_unreadableSourceCount;
    StoreRead result;
    const std::unique_ptr<UsageDatabase> database = UsageDatabase::open(store, RegularFile::Links::follow);
    const auto finish = [&](Segments segments) {
        result.segments = std::move(segments);
        result.unreadableSourceCount = m_unreadableSourceCount - countBefore;
        m_unreadableSourceCount = countBefore;
        return KeptDatabaseReads<StoreRead>::Fresh{std::move(result), database && !database->hasFailed()};
    };
    if (!database) {
        ++m_unreadableSourceCount;
        return finish({});
    }
    if (database->isIncomplete())
        ++m_unreadableSourceCount;
    if (!database->rows(QStringLiteral("BEGIN"), ignoreRows)) {
        ++m_unreadableSourceCount;
        return finish({});
    }
    const QString parent = QFileInfo(store).dir().dirName();
    const QString coldDirectory = parent == QLatin1String("agent")
        ? agentFolder + QStringLiteral("/sessions")
        : QFileInfo(store).absolutePath();
    if (database->columns(archivesTable).isEmpty() && database->columns(coldTable).isEmpty()
        && database->columns(eventsTable).isEmpty())
        ++m_unreadableSourceCount;

    Segments storeSegments;
    readArchives(*database, storeSegments);
    readColdArchives(*database, coldDirectory, storeSegments, result.coldFiles);
    readEvents(*database, storeSegments);
    if (!database->rows(QStringLiteral("COMMIT"), ignoreRows)) {
        ++m_unreadableSourceCount;
        return finish({});
    }
    return finish(std::move(storeSegments));
}

void OpenClawUsageAdapter::readArchives(UsageDatabase& database, Segments& into)
{
    const QSet<QString> columns = database.columns(archivesTable);
    if (columns.isEmpty())
        return;
    if (!containsAll(columns, {QLatin1StringView("session_id"), QLatin1StringView("encoding"),
                               QLatin1StringView("archive_blob")})) {
        ++m_unreadableSourceCount;
        return;
    }
    const bool verified = columns.contains(QStringLiteral("archive_sha256"));
    const QString sql = QStringLiteral("SELECT session_id, encoding, ")
        + (verified ? QStringLiteral("archive_sha256") : QStringLiteral("NULL AS archive_sha256"))
        + QStringLiteral(",\n    CASE WHEN length(archive_blob) <= 67108864 THEN archive_blob END AS archive_blob\n"
                         "FROM session_transcript_archives ORDER BY ")
        + (columns.contains(QStringLiteral("created_at")) ? QStringLiteral("session_id, created_at")
                                                          : QStringLiteral("session_id"));
    Segments local;
    const bool ran = database.rows(sql, [&](const Row& row) {
        const QVariant session = row.value(QStringLiteral("session_id"));
        const QVariant encoding = row.value(QStringLiteral("encoding"));
        const QVariant blob = row.value(QStringLiteral("archive_blob"));
        const bool readable = DatabaseRowValue::isText(session) && DatabaseRowValue::isBytes(blob)
            && DatabaseRowValue::isText(encoding)
            && (encoding.toString() == QLatin1String("identity") || encoding.toString() == QLatin1String("zstd"));
        if (!readable) {
            ++m_unreadableSourceCount;
            return;
        }
        const QByteArray bytes = blob.toByteArray();
        if (verified) {
            const QVariant digest = row.value(QStringLiteral("archive_sha256"));
            if (!DatabaseRowValue::isText(digest) || digest.toString() != Sha256::hexDigest(bytes)) {
                ++m_unreadableSourceCount;
                return;
            }
        }
        TranscriptUsage usage(m_json);
        ArchiveLines lines([&usage](const QByteArray& line) { return usage.appendLine(line, {}); });
        ArchiveResult failure = AgentArchiveReader::readData(
            bytes, encoding.toString() == QLatin1String("zstd"), archiveLimit,
            [&lines](const QByteArray& piece) { return lines.append(piece); });
        if (!failure)
            failure = lines.finish();
        if (failure) {
            ++m_unreadableSourceCount;
            return;
        }
        local.append({textOf(session), usage.events});
    });
    if (!ran) {
        ++m_unreadableSourceCount;
        return;
    }
    into += local;
}

void OpenClawUsageAdapter::readColdArchives(UsageDatabase& database, const QString& directory, Segments& into,
                                            ColdFiles& files)
{
    const QSet<QString> columns = database.columns(coldTable);
    if (columns.isEmpty())
        return;
    for (const QLatin1StringView column : coldColumns) {
        if (!columns.contains(column)) {
            ++m_unreadableSourceCount;
            return;
        }
    }
    QStringList selected;
    for (const QLatin1StringView column : coldColumns) {
        if (column != QLatin1String("archive_blob"))
            selected.append(column);
    }
    const QString sql = QStringLiteral("SELECT ") + selected.join(QStringLiteral(", "))
        + QStringLiteral(",\n    CASE WHEN length(archive_blob) <= 67108864 THEN archive_blob END AS archive_blob\n"
                         "FROM session_transcript_cold_archives ORDER BY session_id");
    Segments local;
    const bool ran = database.rows(sql, [&](const Row& row) {
        const auto events = coldArchiveEvents(row, directory, files);
        if (!events) {
            ++m_unreadableSourceCount;
            return;
        }
        local.append({textOf(row.value(QStringLiteral("session_id"))), *events});
    });
    if (!ran) {
        ++m_unreadableSourceCount;
        return;
    }
    into += local;
}

std::optional<QList<TranscriptEvent>> OpenClawUsageAdapter::coldArchiveEvents(const QVariantHash& row,
                                                                              const QString& directory,
                                                                              ColdFiles& files)
{
    for (const char* column : {"session_id", "generation", "archive_sha256", "archive_name", "storage"}) {
        if (!DatabaseRowValue::isText(row.value(QLatin1StringView(column))))
            return std::nullopt;
    }
    const QString session = textOf(row.value(QStringLiteral("session_id")));
    const QString generation = textOf(row.value(QStringLiteral("generation")));
    const QString storage = textOf(row.value(QStringLiteral("storage")));

    QByteArray stored;
    if (storage == QLatin1String("sqlite")) {
        const QVariant blob = row.value(QStringLiteral("archive_blob"));
        if (!DatabaseRowValue::isBytes(blob))
            return std::nullopt;
        stored = blob.toByteArray();
    } else if (storage == QLatin1String("file")) {
        static const QRegularExpression coldName(QRegularExpression::anchoredPattern(QStringLiteral(R"([a-f0-9]{64}\.jsonl\.zst)")));
        const QString name = textOf(row.value(QStringLiteral("archive_name")));
        if (!coldName.match(name).hasMatch())
            return std::nullopt;
        const QString path = directory + QStringLiteral("/cold/") + name;
        const std::int64_t clock = FileStamp::clockNanoseconds();
        std::optional<FileStamp> stamp = FileStamp::at(path);
        // A stamp that has not settled may stay as it is through a write: kept as one no file
        // has, so that the next scan reads the store again.
        if (stamp && !stamp->settledAt(clock))
            stamp->size = -1;
        files.append({path, stamp});
        if (!safelyContained(path, directory))
            return std::nullopt;
        // Sized before it is read; a file that grew since cannot pass the limit either.
        const RegularFile file = RegularFile::open(path, RegularFile::Links::follow);
        if (!file.isOpen() || file.status().st_size > archiveLimit)
            return std::nullopt;
        auto bytes = file.readAll(archiveLimit);
        if (!bytes)
            return std::nullopt;
        stored = std::move(*bytes);
    } else {
        return std::nullopt;
    }
    if (stored.size() != LocalUsageReader::integer(DatabaseRowValue::column(row.value(QStringLiteral("archive_bytes")))))
        return std::nullopt;
    if (Sha256::hexDigest(stored) != textOf(row.value(QStringLiteral("archive_sha256"))))
        return std::nullopt;

    bool headerSeen = false;
    std::int64_t lastSeq = -1;
    std::int64_t eventCount = 0;
    std::int64_t rawBytes = 0;
    TranscriptUsage usage(m_json);
    const auto check = [&](const QByteArray& line) -> ArchiveResult {
        simdjson::dom::object object;
        if (!m_json.parseObject(std::string_view(line.constData(), size_t(line.size())), object))
            return ArchiveReadError::invalid;
        std::string_view kind;
        if (object["kind"].get(kind))
            return ArchiveReadError::invalid;
        const auto integerValue = [](simdjson::dom::element value, std::int64_t& out) {
            if (value.is_int64()) {
                out = std::int64_t(value.get_int64());
                return true;
            }
            if (value.is_uint64()) {
                out = std::numeric_limits<std::int64_t>::max();
                return true;
            }
            return value.is_double() && DatabaseRowValue::saturatedInteger(double(value.get_double()), out);
        };
        if (!headerSeen) {
            std::string_view headerSession;
            std::string_view headerGeneration;
            simdjson::dom::element version;
            std::int64_t versionNumber = 0;
            if (kind != "header" || object["sessionId"].get(headerSession) || object["generation"].get(headerGeneration)
                || object["version"].get(version) || !integerValue(version, versionNumber) || versionNumber != 1
                || QString::fromUtf8(headerSession.data(), qsizetype(headerSession.size())) != session
                || QString::fromUtf8(headerGeneration.data(), qsizetype(headerGeneration.size())) != generation)
                return ArchiveReadError::invalid;
            headerSeen = true;
            return std::nullopt;
        }
        if (kind == "identity" || kind == "active" || kind == "index" || kind == "fts")
            return std::nullopt;
        if (kind != "event")
            return ArchiveReadError::invalid;
        simdjson::dom::object eventRow;
        std::string_view eventJson;
        simdjson::dom::element seqValue;
        std::int64_t seq = 0;
        if (object["row"].get(eventRow) || eventRow["event_json"].get(eventJson) || eventRow["seq"].get(seqValue)
            || !integerValue(seqValue, seq) || seq <= lastSeq)
            return ArchiveReadError::invalid;
        ++eventCount;
        rawBytes = AgentTokenMetrics::saturatingAdd(rawBytes, std::int64_t(eventJson.size()));
        lastSeq = seq;
        // The event is parsed with the same parser: take what is needed of the line first.
        const QDateTime createdAt = LocalUsageReader::date(eventRow["created_at"]);
        const QByteArray record(eventJson.data(), qsizetype(eventJson.size()));
        return usage.appendLine(record, createdAt);
    };
    ArchiveLines lines(check);
    ArchiveResult failure = AgentArchiveReader::readData(stored, true, archiveLimit,
                                                         [&lines](const QByteArray& piece) { return lines.append(piece); });
    if (!failure)
        failure = lines.finish();
    if (failure || !headerSeen)
        return std::nullopt;
    if (eventCount != LocalUsageReader::integer(DatabaseRowValue::column(row.value(QStringLiteral("event_count")))))
        return std::nullopt;
    // The events' records joined by one newline each. An archive without events holds no bytes
    // and has no last sequence number to compare.
    const std::int64_t expectedRaw = eventCount == 0 ? 0 : AgentTokenMetrics::saturatingAdd(rawBytes, eventCount - 1);
    if (expectedRaw != LocalUsageReader::integer(DatabaseRowValue::column(row.value(QStringLiteral("raw_bytes")))))
        return std::nullopt;
    if (eventCount > 0) {
        std::int64_t recordedLastSeq = 0;
        if (!DatabaseRowValue::numberValue(row.value(QStringLiteral("last_seq")), recordedLastSeq)
            || recordedLastSeq != lastSeq)
            return std::nullopt;
    }
    return usage.events;
}

void OpenClawUsageAdapter::readEvents(UsageDatabase& database, Segments& into)
{
    const QSet<QString> columns = database.columns(eventsTable);
    if (columns.isEmpty())
        return;
    if (!containsAll(columns, {QLatin1StringView("session_id"), QLatin1StringView("seq"),
                               QLatin1StringView("event_json"), QLatin1StringView("created_at")})) {
        ++m_unreadableSourceCount;
        return;
    }
    const bool compressedColumns = columns.contains(QStringLiteral("event_zstd"))
        && columns.contains(QStringLiteral("event_utf8_bytes"));
    const QString sql = QStringLiteral("SELECT session_id, seq, created_at,\n"
                                       "    CASE WHEN length(CAST(event_json AS BLOB)) <= 16777216 THEN event_json END"
                                       " AS event_json,\n    ")
        + (compressedColumns
               ? QStringLiteral("CASE WHEN length(event_zstd) <= 4194304 THEN event_zstd END AS event_zstd, event_utf8_bytes")
               : QStringLiteral("NULL AS event_zstd, NULL AS event_utf8_bytes"))
        + QStringLiteral(" FROM transcript_events ORDER BY session_id, seq");

    // One source per session, so anonymous records are numbered across the session's rows.
    std::vector<std::pair<QString, std::unique_ptr<TranscriptUsage>>> sessions;
    QHash<QString, TranscriptUsage*> bySession;
    bool failed = false;
    const bool ran = database.rows(sql, [&](const Row& row) {
        const QVariant session = row.value(QStringLiteral("session_id"));
        if (!DatabaseRowValue::isText(session)) {
            failed = true;
            return;
        }
        TranscriptUsage*& usage = bySession[session.toString()];
        if (usage == nullptr) {
            sessions.emplace_back(session.toString(), std::make_unique<TranscriptUsage>(m_json));
            usage = sessions.back().second.get();
        }
        const QDateTime createdAt = LocalUsageReader::date(DatabaseRowValue::column(row.value(QStringLiteral("created_at"))));
        const QVariant eventJson = row.value(QStringLiteral("event_json"));
        if (DatabaseRowValue::isText(eventJson)) {
            failed = usage->appendLine(eventJson.toString().toUtf8(), createdAt).has_value() || failed;
            return;
        }
        const QVariant compressed = row.value(QStringLiteral("event_zstd"));
        if (!DatabaseRowValue::isBytes(compressed)) {
            failed = true;
            return;
        }
        QByteArray decoded;
        const ArchiveResult failure = AgentArchiveReader::readData(
            compressed.toByteArray(), true, eventLimit, [&decoded](const QByteArray& piece) -> ArchiveResult {
                decoded += piece;
                return std::nullopt;
            });
        if (failure
            || decoded.size()
                != LocalUsageReader::integer(DatabaseRowValue::column(row.value(QStringLiteral("event_utf8_bytes"))))) {
            failed = true;
            return;
        }
        failed = usage->appendLine(decoded, createdAt).has_value() || failed;
    });
    if (!ran || failed)
        ++m_unreadableSourceCount;
    if (!ran)
        return;
    for (const auto& [session, usage] : sessions)
        into.append({session, usage->events});
}
