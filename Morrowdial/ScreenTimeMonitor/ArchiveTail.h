#pragma once

#include "ScreenTimeMonitor/ActivityArchive.h"
#include "ScreenTimeMonitor/ArchiveFile.h"

#include <QByteArray>

#include <optional>

// What was recorded after the archive's last complete save, kept in a small file beside it
// ("activity.json.tail") when quitting cannot wait for the final save of a large archive. The
// archive stays the one stored document: the tail only continues it until a save covers it.
//
// The tail names the save it continues by that save's last span start (`from`; absent when that
// save held no span, or when there was no archive), and holds the record at quit: its first
// switch-on, its switch and every span that ends after `from`. Merging replaces everything from
// that point with the tail's spans, so merging twice changes nothing.
//
// A tail may also lie there that the program did not just write: its removal after the covering
// save failed or was cut short, or the folder was restored from a copy, or a release without
// tails recorded on after it. Merging such a tail would cut whatever was recorded after it, so a
// tail is merged only into an archive that it plainly continues; any other is moved aside.
//
// A quit that comes before the archive has even been read (a month of spans takes seconds to decode
// on a slow machine) cannot name a save: what it recorded is kept in a tail that `appends`. It holds
// the record's first switch-on, as the archive had it, and the spans of that run only; the next
// start puts them after the stored spans when the archive is still that record, recording on, and
// no stored span ends after the tail's first span began. Any other such tail is moved aside too.
//
// The document is the archive's ("version", "startedAt", "enabled", "spans")
// with one more member: "from", a number, absent when `from` is; or "appends": true.
struct ArchiveTail {
    std::optional<ActivityInstant> from;
    ActivityArchive record;
    // Never together with `from`.
    bool appends = false;

    friend bool operator==(const ArchiveTail&, const ArchiveTail&) = default;

    // The tail of `current` after a save whose last span started at `from`.
    static ArchiveTail after(std::optional<ActivityInstant> from, const ActivityArchive& current);

    QByteArray encode() const;
    static std::optional<ArchiveTail> decode(const QByteArray& bytes);

    // The stored archive (none: there is no file) with this tail merged in, or nothing when the
    // tail does not continue it or the result would not be a valid archive. It continues:
    // - no archive, or one without spans, when the tail names no save;
    // - an archive of the same record that holds a span starting at `from`, and whose spans from
    //   there on are all the tail's: each starts where one of the tail's spans starts (spans only
    //   ever grow at their end), unless the tail begins before `from` (a clock set back before
    //   quitting replaced them), and none ends after the tail's last span. That is the save it
    //   names, or a save handed in before quitting that ended after the tail was made.
    // A tail that appends continues an archive of the same first switch-on, recording on, whose
    // spans all end at or before the tail's first span starts.
    std::optional<ActivityArchive> mergeInto(const std::optional<ActivityArchive>& stored) const;

    // At start: reads the tail beside `file`'s archive and merges it into `stored` when it
    // continues it; true then (the first save that covers it removes it). Any other tail is moved
    // aside when `mayMove` (this instance owns the folder), and standard error says where;
    // `stored` stays as it is.
    static bool mergeBeside(ArchiveFile& file, std::optional<ActivityArchive>& stored, bool mayMove);

    // At a quit before the archive was read, by the instance that holds its folder: keeps
    // `recorded`, the spans of this run, beside the archive where the read would have kept them,
    // that is where the archive (or the tail already beside it) says recording is on. They go into
    // the tail already there (an earlier quit's, not merged yet) when it is of the same record and
    // ends before them; any other tail is moved aside first, as the next start would move it, and
    // they go into a tail that appends. Reads the whole archive for its header: for a thread of
    // its own. Ok when there was nothing to keep.
    static ArchiveFile::Status keepBeside(const ArchiveFile& file, const QList<ActivitySpan>& recorded);
};
