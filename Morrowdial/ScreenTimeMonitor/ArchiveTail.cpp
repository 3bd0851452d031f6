#include "ScreenTimeMonitor/ArchiveTail.h"

#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <limits>

ArchiveTail ArchiveTail::after(std::optional<ActivityInstant> from, const ActivityArchive& current)
{
    ArchiveTail tail{from, ActivityArchive{current.version, current.startedAt, current.enabled, {}}};
    const QList<ActivitySpan>& spans = current.spans;
    // Spans follow each other, so their ends rise: the ones after `from` are the last few.
    auto first = spans.cbegin();
    if (from)
        first = std::partition_point(spans.cbegin(), spans.cend(), [&](const ActivitySpan& span) { return span.end <= *from; });
    tail.record.spans = QList<ActivitySpan>(first, spans.cend());
    return tail;
}

QByteArray ArchiveTail::encode() const
{
    if (appends)
        return record.encode("\"appends\":true");
    if (!from)
        return record.encode();
    return record.encode(QByteArray("\"from\":") + ActivityArchive::encodeInstant(*from));
}

std::optional<ArchiveTail> ArchiveTail::decode(const QByteArray& bytes)
{
    QJsonObject root;
    std::optional<ActivityArchive> record = ActivityArchive::decode(bytes, nullptr, &root);
    if (!record)
        return std::nullopt;
    ArchiveTail tail{std::nullopt, std::move(*record)};
    const auto from = root.constFind(QLatin1String("from"));
    if (from != root.constEnd() && !from->isNull()) {
        if (!from->isDouble() || !std::isfinite(from->toDouble()))
            return std::nullopt;
        tail.from = from->toDouble();
    }
    const auto appends = root.constFind(QLatin1String("appends"));
    if (appends != root.constEnd() && !appends->isNull()) {
        if (!appends->isBool())
            return std::nullopt;
        tail.appends = appends->toBool();
    }
    // A tail either continues a save or comes after the whole record: one with both marks was not
    // written by this program.
    if (tail.appends && tail.from)
        return std::nullopt;
    return tail;
}

std::optional<ActivityArchive> ArchiveTail::mergeInto(const std::optional<ActivityArchive>& stored) const
{
    if (appends) {
        // Recorded in a run that quit before it had read the archive: it goes after the record it was
        // recorded for, and only where nothing stored came after it began (a tail copied back
        // later, or one that was merged and saved already); nothing stored is ever cut for it.
        if (!stored || !stored->enabled || !stored->startedAt || stored->startedAt != record.startedAt
            || record.spans.isEmpty())
            return std::nullopt;
        const ActivityInstant first = record.spans.constFirst().start;
        if (!std::all_of(stored->spans.cbegin(), stored->spans.cend(), [first](const ActivitySpan& span) { return span.end <= first; }))
            return std::nullopt;
        QList<ActivitySpan> spans;
        spans.reserve(stored->spans.size() + record.spans.size());
        spans.append(stored->spans);
        spans.append(record.spans);
        ActivityArchive merged{stored->version, stored->startedAt, stored->enabled, std::move(spans)};
        if (merged.validate())
            return std::nullopt;
        return merged;
    }
    QList<ActivitySpan> spans;
    if (!stored) {
        // The save it continues is gone (cleared, or moved away by the user).
        if (from)
            return std::nullopt;
    } else {
        if (stored->startedAt && stored->startedAt != record.startedAt)
            return std::nullopt;
        const QList<ActivitySpan>& kept = stored->spans;
        if (!from) {
            // Written when there was no save to continue: whatever was saved since is newer.
            if (!kept.isEmpty())
                return std::nullopt;
        } else {
            const auto named = std::partition_point(kept.cbegin(), kept.cend(),
                                                    [&](const ActivitySpan& span) { return span.start < *from; });
            if (named == kept.cend() || named->start != *from || record.spans.isEmpty())
                return std::nullopt;
            const QList<ActivitySpan>& own = record.spans;
            const ActivityInstant ownEnd = own.constLast().end;
            const bool rewritten = own.constFirst().start < *from;
            const bool covered = std::all_of(named, kept.cend(), [&](const ActivitySpan& span) {
                if (span.end > ownEnd)
                    return false;
                if (rewritten)
                    return true;
                const auto same = std::partition_point(own.cbegin(), own.cend(),
                                                       [&](const ActivitySpan& mine) { return mine.start < span.start; });
                return same != own.cend() && same->start == span.start;
            });
            if (!covered)
                return std::nullopt;
        }
        ActivityInstant cut = from.value_or(-std::numeric_limits<double>::infinity());
        if (!record.spans.isEmpty())
            cut = std::min(cut, record.spans.constFirst().start);
        const auto end = std::partition_point(kept.cbegin(), kept.cend(), [&](const ActivitySpan& span) { return span.start < cut; });
        spans.reserve((end - kept.cbegin()) + record.spans.size());
        spans.append(QList<ActivitySpan>(kept.cbegin(), end));
        if (!spans.isEmpty())
            spans.last().end = std::min(spans.last().end, cut);
    }
    spans.append(record.spans);
    ActivityArchive merged{record.version, record.startedAt, record.enabled, std::move(spans)};
    if (merged.validate())
        return std::nullopt;
    return merged;
}

namespace {

// Moves the tail beside `file`'s archive out of the way, and says so on standard error.
ArchiveFile::Status setAside(const ArchiveFile& file, const char* why)
{
    QString aside;
    const ArchiveFile::Status moved = file.setTailAside(&aside);
    if (moved == ArchiveFile::Status::Ok) {
        std::fprintf(stderr, "Morrowdial: the screen-time file %s %s in %s; the record is kept as it is, and the file was moved to %s.\n",
                     qUtf8Printable(file.tailPath()), why, qUtf8Printable(file.path()), qUtf8Printable(aside));
    } else if (moved == ArchiveFile::Status::Failed) {
        std::fprintf(stderr, "Morrowdial: the screen-time file %s %s in %s; the record is kept as it is, and the file could not be moved aside.\n",
                     qUtf8Printable(file.tailPath()), why, qUtf8Printable(file.path()));
    }
    return moved;
}

} // namespace

bool ArchiveTail::mergeBeside(ArchiveFile& file, std::optional<ActivityArchive>& stored, bool mayMove)
{
    const ArchiveFile::ReadResult read = file.readTail();
    if (read.status == ArchiveFile::Status::Missing)
        return false;
    const char* why = "does not continue the record";
    if (read.status != ArchiveFile::Status::Ok) {
        why = "cannot be read or is larger than the record can be";
    } else if (const std::optional<ArchiveTail> tail = decode(read.bytes); !tail) {
        why = "is not a tail of the record";
    } else if (std::optional<ActivityArchive> merged = tail->mergeInto(stored)) {
        stored = std::move(merged);
        return true;
    }
    if (mayMove)
        setAside(file, why);
    return false;
}

ArchiveFile::Status ArchiveTail::keepBeside(const ArchiveFile& file, const QList<ActivitySpan>& recorded)
{
    if (recorded.isEmpty())
        return ArchiveFile::Status::Ok;
    // The archive's header: from its first bytes where it is written as this program writes it, so
    // that a month of spans need not be read again at a quit; from the whole of it otherwise.
    // Either way the next start checks the tail against the whole record.
    constexpr qint64 headerBytes = 64 << 10;
    std::optional<ActivityArchive::Header> header;
    const ArchiveFile::ReadResult start = file.readStart(headerBytes);
    if (start.status == ArchiveFile::Status::Ok) {
        header = ActivityArchive::decodeLeadingHeader(start.bytes);
        if (!header) {
            const ArchiveFile::ReadResult whole = start.bytes.size() < headerBytes ? start : file.read();
            if (whole.status != ArchiveFile::Status::Ok)
                return whole.status == ArchiveFile::Status::Missing ? ArchiveFile::Status::Failed : whole.status;
            header = ActivityArchive::decodeHeader(whole.bytes);
        }
        // The read would find the archive unreadable and keep nothing; nothing goes beside it.
        if (!header || header->version != 1)
            return ArchiveFile::Status::Failed;
    } else if (start.status != ArchiveFile::Status::Missing) {
        return start.status;
    }

    const ArchiveFile::ReadResult read = file.readTail();
    if (read.status == ArchiveFile::Status::Ok) {
        std::optional<ArchiveTail> earlier = decode(read.bytes);
        // The record the next start holds is the earlier tail's where that tail is of the stored
        // record (as far as its header tells: its spans decide at the next start, for these spans
        // too). Its switch then says whether these seconds count.
        const bool sameRecord = earlier
            && (earlier->appends ? header && header->enabled && header->startedAt && header->startedAt == earlier->record.startedAt
                                 : header ? !header->startedAt || header->startedAt == earlier->record.startedAt : !earlier->from);
        if (sameRecord) {
            if (!earlier->record.enabled)
                return ArchiveFile::Status::Ok;
            const QList<ActivitySpan>& before = earlier->record.spans;
            if (before.isEmpty() || before.constLast().end <= recorded.constFirst().start) {
                earlier->record.spans.append(recorded);
                return file.writeTail(earlier->encode());
            }
        }
        // One the next start would move aside (the clock set back behind it included): moved now,
        // so that these seconds need not go with it.
        const ArchiveFile::Status moved = setAside(file, earlier ? sameRecord ? "ends after what was recorded since" : "does not continue the record"
                                                                 : "is not a tail of the record");
        if (moved == ArchiveFile::Status::Failed)
            return moved;
    } else if (read.status != ArchiveFile::Status::Missing) {
        // Never written over: what cannot be moved aside stays.
        if (setAside(file, "cannot be read or is larger than the record can be") == ArchiveFile::Status::Failed)
            return ArchiveFile::Status::Failed;
    }
    if (!header || !header->enabled || !header->startedAt)
        return ArchiveFile::Status::Ok;
    return file.writeTail(ArchiveTail{std::nullopt, ActivityArchive{1, header->startedAt, true, recorded}, true}.encode());
}
