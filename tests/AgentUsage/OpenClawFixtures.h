#pragma once

// OpenClaw transcript records, stores and cold archives made at run time.

#include "AgentUsage/Sha256.h"
#include "ArchiveFixtures.h"
#include "SqliteFixture.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <utility>

namespace OpenClawFixtures {

constexpr qint64 base = 1'700'000'000; // 2023-11-14 22:13:20 UTC

// An assistant message with token usage. An empty id leaves the "id" key out.
inline QByteArray record(const QByteArray& id, qint64 seconds, int input, int output = 0)
{
    QByteArray text = "{\"type\":\"message\",";
    if (!id.isEmpty())
        text += "\"id\":\"" + id + "\",";
    return text + "\"timestamp\":" + QByteArray::number(seconds) + ",\"message\":{\"role\":\"assistant\",\"usage\":{\"input\":"
        + QByteArray::number(input) + ",\"output\":" + QByteArray::number(output) + "}}}";
}

inline QByteArray lines(const QList<QByteArray>& records)
{
    QByteArray text;
    for (const QByteArray& r : records)
        text += r + '\n';
    return text;
}

// The contents of a cold archive: a header, then one event line per (seq, record).
inline QByteArray coldContent(const QList<std::pair<qint64, QByteArray>>& events, const QString& session = "s1",
                              const QString& generation = "g1")
{
    QByteArray text = QJsonDocument(QJsonObject{{"kind", "header"}, {"sessionId", session},
                                                {"generation", generation}, {"version", 1}})
                          .toJson(QJsonDocument::Compact)
        + '\n';
    for (const auto& [seq, event] : events) {
        text += QJsonDocument(QJsonObject{{"kind", "event"},
                                          {"row", QJsonObject{{"seq", seq}, {"event_json", QString::fromUtf8(event)}}}})
                    .toJson(QJsonDocument::Compact)
            + '\n';
    }
    return text;
}

// The sum of the records' lengths joined by one newline each, as the stores record it.
inline qint64 rawBytes(const QList<std::pair<qint64, QByteArray>>& events)
{
    qint64 total = events.isEmpty() ? 0 : events.size() - 1;
    for (const auto& event : events)
        total += event.second.size();
    return total;
}

inline const QByteArray eventsTable =
    "CREATE TABLE transcript_events (session_id TEXT, seq INTEGER, created_at, event_json TEXT,"
    " event_zstd BLOB, event_utf8_bytes INTEGER);";
inline const QByteArray archivesTable =
    "CREATE TABLE session_transcript_archives (session_id TEXT, encoding TEXT, archive_blob BLOB,"
    " archive_sha256 TEXT, created_at INTEGER);";
inline const QByteArray coldTable =
    "CREATE TABLE session_transcript_cold_archives (session_id TEXT, generation TEXT, archive_name TEXT,"
    " archive_sha256 TEXT, archive_bytes INTEGER, event_count INTEGER, raw_bytes INTEGER, last_seq,"
    " storage TEXT, archive_blob BLOB);";

inline QByteArray quoted(const QByteArray& text) { return "'" + text + "'"; }

// One row of the cold-archive table; the stored bytes go in `blob` (NULL when empty and
// `storage` is "file").
struct ColdRow {
    QByteArray session = "s1";
    QByteArray generation = "g1";
    QByteArray name = "none";
    QByteArray sha256;
    qint64 archiveBytes = 0;
    qint64 eventCount = 0;
    qint64 rawBytes = 0;
    QByteArray lastSeq = "0";
    QByteArray storage = "sqlite";
    QByteArray blob;

    // A row that verifies: stored bytes `stored`, holding `events`.
    static ColdRow valid(const QByteArray& stored, const QList<std::pair<qint64, QByteArray>>& events)
    {
        ColdRow row;
        row.sha256 = Sha256::hexDigest(stored).toUtf8();
        row.archiveBytes = stored.size();
        row.eventCount = events.size();
        row.rawBytes = OpenClawFixtures::rawBytes(events);
        row.lastSeq = events.isEmpty() ? "NULL" : QByteArray::number(events.last().first);
        row.blob = stored;
        return row;
    }

    void insert(SqliteWriter& writer) const
    {
        writer.insertBlob("INSERT INTO session_transcript_cold_archives VALUES (" + quoted(session) + ", "
                              + quoted(generation) + ", " + quoted(name) + ", " + quoted(sha256) + ", "
                              + QByteArray::number(archiveBytes) + ", " + QByteArray::number(eventCount) + ", "
                              + QByteArray::number(rawBytes) + ", " + lastSeq + ", " + quoted(storage) + ", ?)",
                          blob);
    }
};

} // namespace OpenClawFixtures
