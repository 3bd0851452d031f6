#pragma once

#include "ScreenTimeMonitor/ActivityRecorder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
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

    // Compact UTF-8 JSON. `extraMembers` (encoded members, comma-separated, without braces) go
    // into the object after "version", for a document that extends this one.
    QByteArray encode(QByteArrayView extraMembers = {}) const;

    // Nothing when the bytes are not such a document (malformed JSON, a missing required key, a
    // value of the wrong type); `error` then says why. A decodable document can still be
    // inconsistent: see validate(). `root` receives the decoded object, for the members of a
    // document that extends this one.
    static std::optional<ActivityArchive> decode(const QByteArray& bytes, QString* error = nullptr,
                                                 QJsonObject* root = nullptr);

    std::optional<ActivityStorageError> validate() const;

    // The members of the document besides its spans.
    struct Header {
        std::int64_t version = 1;
        std::optional<ActivityInstant> startedAt;
        bool enabled = false;

        friend bool operator==(const Header&, const Header&) = default;
    };
    // The header of a document, read without decoding its spans: a month of them takes seconds to
    // decode on a slow machine, and a quit that comes meanwhile needs only the record's start and
    // switch. Nothing when the bytes are not a JSON object whose "version", "startedAt" and
    // "enabled" have their types and whose "spans" is an array. What lies inside the spans is
    // only stepped over, not checked: a document that decode() refuses may still give a header.
    static std::optional<Header> decodeHeader(QByteArrayView bytes);
    // The header of a recording record from the start of its document alone, where its members
    // come before "spans", as this program writes them: a few bytes instead of the month. Nothing
    // unless "version", a "startedAt" and "enabled" true are all met before "spans". A member after
    // the spans that would change them is not seen: whoever relies on the header checks it again
    // against the whole document. `pausedToo`: "enabled" false before "spans" gives the header
    // too, for whoever takes a paused record at its word (this program writes no member after
    // the spans).
    static std::optional<Header> decodeLeadingHeader(QByteArrayView start, bool pausedToo = false);

    // An instant as the document writes it: the shortest number that reads back to the same double.
    static QByteArray encodeInstant(ActivityInstant instant);
};
