#pragma once

#include "ScreenTimeMonitor/ActivityArchive.h"

#include <QByteArray>

#include <optional>

// What was recorded after the archive's last complete save, kept in a small file beside it
// ("activity.json.tail") when quitting cannot wait for the final save of a large archive. The
// archive stays the one stored document: the tail only continues it until a save covers it.
//
// The tail names the save it continues by that save's last span start (`from`; absent when that
// save held no span, or when there was no archive), and holds the record at quit: its first
// switch-on, its switch and every span that ends after `from`. It continues an archive of the
// same record that still holds a span starting at `from`: the named save, or a later one (a save
// that was being written when the tail was made may have ended after it). Merging replaces
// everything from that point with the tail's spans, so merging twice changes nothing.
//
// The document is the archive's ("version", "startedAt", "enabled", "spans")
// with one more member, "from", a number, absent when `from` is.
struct ArchiveTail {
    std::optional<ActivityInstant> from;
    ActivityArchive record;

    friend bool operator==(const ArchiveTail&, const ArchiveTail&) = default;

    // The tail of `current` after a save whose last span started at `from`.
    static ArchiveTail after(std::optional<ActivityInstant> from, const ActivityArchive& current);

    QByteArray encode() const;
    static std::optional<ArchiveTail> decode(const QByteArray& bytes);

    // The stored archive (none: there is no file) with this tail merged in. Nothing when the tail
    // does not continue it (another record, or the named save's last span is not in it) or when
    // the result would not be a valid archive.
    std::optional<ActivityArchive> mergeInto(const std::optional<ActivityArchive>& stored) const;
};
