#pragma once

#include "ScreenTimeMonitor/ActivityRecorder.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// The stored screen-time document: one JSON object with "version", "startedAt" (optional),
// "enabled" and "spans". Instants are numbers of seconds since 2001-01-01 UTC.
struct ActivityArchive {
    std::int64_t version = 1;
    std::optional<ActivityInstant> startedAt;
    bool enabled = false;
    QList<ActivitySpan> spans;

    friend bool operator==(const ActivityArchive&, const ActivityArchive&) = default;

    // Compact UTF-8 JSON.
    QByteArray encode() const;

    // Nothing when the bytes are not such a document (malformed JSON, a missing required key, a
    // value of the wrong type); `error` then says why. A decodable document can still be
    // inconsistent: see validate().
    static std::optional<ActivityArchive> decode(const QByteArray& bytes, QString* error = nullptr);

    std::optional<ActivityStorageError> validate() const;
};
