#pragma once

#include "ScreenTimeMonitor/ActivityArchive.h"
#include "ScreenTimeMonitor/ArchiveFile.h"

#include <QByteArray>

#include <functional>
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
// on a slow machine) cannot name a save: what it recorded is kept in a tail that `appends`, in a
// file of its own ("activity.json.appends", read after the other tail), so that it is written at
// once whatever the read is doing. It holds the record's first switch-on, as the archive (or the
// tail beside it) has it, and the spans of such runs only; the next start puts them after the
// stored spans when the record is still that one, recording on, and no stored span ends after the
// tail's first span began. Any other such tail is moved aside too. (Earlier releases wrote a tail
// that appends in place of the other tail; it is read there the same way.)
//
// The document is the archive's ("version", "startedAt", "enabled", "spans") with one more member:
// "from", a number, absent when `from` is; or "appends": true. This program writes the members in
// that order, "from" or "appends" after "version", the spans last: a file whose members before
// the spans are not its header is not one of its tails, and is told from its first bytes.
struct ArchiveTail {
    std::optional<ActivityInstant> from;
    ActivityArchive record;
    // Never together with `from`.
    bool appends = false;

    friend bool operator==(const ArchiveTail&, const ArchiveTail&) = default;

    // The tail of `current` after a save whose last span started at `from`.
    static ArchiveTail after(std::optional<ActivityInstant> from, const ActivityArchive& current);

    QByteArray encode() const;
    // Gives the next bytes of a tail into `buffer`, at most `size`: how many, 0 at its end, -1
    // when the read failed.
    using Source = std::function<qsizetype(char* buffer, qsizetype size)>;
    // What a read ran into when it gives no tail.
    enum class Failure {
        // Not a tail of this program's: told from the first bytes that are not, so that a file of
        // anything else (a gigabyte of zeros) is not read on.
        notATail,
        readError,
        // `abandoned` said so.
        abandoned,
    };
    // Decodes a tail from `source` a block at a time: what it holds costs its spans, never a copy
    // of its bytes. `abandoned` (when given) is asked before each block after the first.
    // `headerOnly`: stops where the spans begin, and gives the tail without them.
    static std::optional<ArchiveTail> read(const Source& source, Failure* failure = nullptr,
                                           const std::function<bool()>& abandoned = {}, bool headerOnly = false);
    static std::optional<ArchiveTail> decode(const QByteArray& bytes);

    // The largest tail read beside an archive of `archiveSize` bytes: what was recorded since its
    // last complete save, so twice the archive's size and what a month of heavy use adds to it
    // (tailAllowance), and never more than the archive's own bound. A larger file is not one this
    // program wrote; it is moved aside unread.
    static qint64 largestBeside(qint64 archiveSize);
    static constexpr qint64 tailAllowance = 64LL << 20;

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

    // What mergeBeside() did.
    enum class Merged { nothing, merged, abandoned };
    // At start: reads the tail `which` beside `file`'s archive (of `archiveSize` bytes, which
    // bounds the tail's: largestBeside()) and merges it into `stored` when it continues it (the
    // first save that covers it removes it). Any other tail is moved aside when `mayMove` (this
    // instance owns the folder), and standard error says where and why; `stored` stays as it is.
    // Refused so: a tail larger than the bound or not this program's (both unread), one that does
    // not continue the record, and one whose spans end after `now` (the clock when the read was
    // asked), which the first tick would otherwise cut without a word. A read that `abandoned`
    // stops neither merges nor moves anything.
    static Merged mergeBeside(const ArchiveFile& file, ArchiveFile::Tail which, std::optional<ActivityArchive>& stored,
                              qint64 archiveSize, ActivityInstant now, bool mayMove,
                              const std::function<bool()>& abandoned = {});

    // At a quit before the archive was read, by the instance that holds its folder: keeps
    // `recorded`, the spans of this run, beside the archive where the read would have kept them,
    // that is where the record the next start holds (the archive's, or the tail's beside it when
    // that tail is of the same record, as their first bytes tell) says recording is on. They go
    // into the tail that appends already there (an earlier quit's, not merged yet) when it is of
    // the same record and ends before them; any other there is moved aside first, as the next start
    // would move it. The tail after the last save is never read whole nor written here: it may
    // hold part of a month, and the quit has a fraction of a second. Beside an archive that exists
    // but cannot be read at all (no permission, a folder in its place), the tail that appends is
    // the record's only account: the spans join it where it is one of a recording record, and are
    // not kept (Failed) where there is none; the next start judges it against the archive once
    // that can be read again. Ok when there was nothing to keep; `wrote` says whether the spans
    // were written; `placed` is called once they are in place, before they are flushed.
    static ArchiveFile::Status keepBeside(const ArchiveFile& file, const QList<ActivitySpan>& recorded, bool* wrote = nullptr,
                                          const std::function<void()>& placed = {});
};
