#include "ScreenTimeMonitor/ArchiveTail.h"

#include "ScreenTimeMonitor/JsonCursor.h"

#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <unistd.h>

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

// A tail is read in blocks of this size.
constexpr qsizetype blockSize = 256 << 10;
// The most that one step of the document may take (a span, a member of the header): this program
// writes none larger than a few hundred bytes.
constexpr qsizetype largestStep = 1 << 20;
// How many texts a read keeps for the spans that repeat them: a month of spans names a few dozen
// applications, and each span then shares their names instead of holding copies.
constexpr qsizetype sharedTexts = 4096;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Decodes a tail a block at a time: the bytes at hand are those of the step being read and the
// block it came in, never the file.
class TailDecoder {
public:
    TailDecoder(const ArchiveTail::Source& source, const std::function<bool()>& abandoned)
        : m_source(source)
        , m_abandoned(abandoned)
    {
    }

    std::optional<ArchiveTail> decode(bool headerOnly)
    {
        ArchiveTail tail;
        if (!step([](JsonCursor& c) { return c.take('{'); }))
            return std::nullopt;
        // The members before the spans: the header, as this program writes it.
        std::optional<double> version;
        std::optional<bool> enabled;
        for (bool spans = false; !spans;) {
            if (!step([&](JsonCursor& c) { return headerMember(c, tail, version, enabled, spans); }))
                return std::nullopt;
        }
        if (!version || std::trunc(*version) != *version || std::fabs(*version) > 9.2e18 || !enabled
            || (tail.appends && tail.from))
            return wrong();
        tail.record.version = static_cast<std::int64_t>(*version);
        tail.record.enabled = *enabled;
        if (headerOnly)
            return tail;

        QList<ActivitySpan>& spans = tail.record.spans;
        for (bool closed = false; !closed;) {
            if (!step([&](JsonCursor& c) {
                    closed = c.take(']');
                    return closed || ((spans.isEmpty() || c.take(',')) && span(c, spans));
                }))
                return std::nullopt;
        }
        if (!step([](JsonCursor& c) { return c.take('}'); }) || !skipSpace())
            return std::nullopt;
        if (m_at < m_buffer.size() || !m_end)
            return wrong();
        return tail;
    }

    ArchiveTail::Failure failure() const { return m_failure.value_or(ArchiveTail::Failure::notATail); }

private:
    std::nullopt_t wrong()
    {
        if (!m_failure)
            m_failure = ArchiveTail::Failure::notATail;
        return std::nullopt;
    }

    // Runs `parse` over the bytes at hand from the present place; it takes what it reads. Where it
    // fails short of a whole step, a block more is read and it runs again from the same place;
    // `m_wrong` says it read a whole step that is not one of a tail.
    template <typename Parse>
    bool step(Parse parse)
    {
        for (;;) {
            if (!skipSpace())
                return false;
            JsonCursor cursor(m_buffer.constData() + m_at, m_buffer.constData() + m_buffer.size());
            if (parse(cursor)) {
                m_at = cursor.position() - m_buffer.constData();
                return true;
            }
            if (m_wrong || m_end || m_buffer.size() - m_at >= largestStep || !more()) {
                wrong();
                return false;
            }
        }
    }

    // White space taken, across blocks; false when a block could not be read.
    bool skipSpace()
    {
        for (;;) {
            while (m_at < m_buffer.size() && isSpace(m_buffer.at(m_at)))
                ++m_at;
            if (m_at < m_buffer.size() || m_end)
                return true;
            if (!more() && !m_end)
                return false;
        }
    }

    // Reads a block more after what is at hand, dropping what was taken; false at the end of the
    // bytes or when the read failed or was abandoned.
    bool more()
    {
        if (m_end)
            return false;
        if (m_blocks > 0 && m_abandoned && m_abandoned()) {
            m_failure = ArchiveTail::Failure::abandoned;
            return false;
        }
        const qsizetype kept = m_buffer.size() - m_at;
        if (m_at > 0) {
            std::memmove(m_buffer.data(), m_buffer.constData() + m_at, size_t(kept));
            m_at = 0;
        }
        m_buffer.resize(kept + blockSize);
        const qsizetype got = m_source(m_buffer.data() + kept, blockSize);
        m_buffer.resize(kept + std::max<qsizetype>(got, 0));
        ++m_blocks;
        if (got < 0) {
            m_failure = ArchiveTail::Failure::readError;
            return false;
        }
        if (got == 0) {
            m_end = true;
            return false;
        }
        return true;
    }

    // One member before the spans and the comma after it, or the spans' name and their opening
    // bracket (`spans` then).
    bool headerMember(JsonCursor& c, ArchiveTail& tail, std::optional<double>& version, std::optional<bool>& enabled, bool& spans)
    {
        if (!c.string(&key()) || !c.take(':'))
            return false;
        c.skipSpace();
        if (m_key == "spans") {
            spans = c.take('[');
            return spans;
        }
        double number = 0;
        if (m_key == "version") {
            if (!c.number(&number))
                return false;
            version = number;
        } else if (m_key == "startedAt" || m_key == "from") {
            std::optional<ActivityInstant>& instant = m_key == "from" ? tail.from : tail.record.startedAt;
            if (c.literal("null"))
                instant.reset();
            else if (c.number(&number))
                instant = number;
            else
                return false;
        } else if (m_key == "enabled" || m_key == "appends") {
            bool value = false;
            if (c.literal("true"))
                value = true;
            else if (c.literal("false") || (m_key == "appends" && c.literal("null")))
                value = false;
            else
                return false;
            if (m_key == "enabled")
                enabled = value;
            else
                tail.appends = value;
        } else if (!c.skipValue()) {
            return false;
        }
        return c.take(',');
    }

    // An object's members, each given to `member` with its name in m_key and the cursor at its
    // value; false when one of them or the object's form is not whole.
    template <typename Member>
    bool object(JsonCursor& c, Member member)
    {
        if (!c.take('{'))
            return false;
        if (!c.next('}')) {
            do {
                c.skipSpace();
                if (!c.string(&key()) || !c.take(':'))
                    return false;
                c.skipSpace();
                if (!member())
                    return false;
            } while (c.take(','));
        }
        return c.take('}');
    }

    // One span object, appended to `spans` once whole.
    bool span(JsonCursor& c, QList<ActivitySpan>& spans)
    {
        std::optional<double> start;
        std::optional<double> end;
        std::optional<QString> id;
        std::optional<QString> name;
        const bool whole = object(c, [&] {
            double number = 0;
            if (m_key == "start" || m_key == "end") {
                if (!c.number(&number))
                    return false;
                (m_key == "start" ? start : end) = number;
                return true;
            }
            if (m_key == "app") {
                id.reset();
                name.reset();
                return object(c, [&] {
                    if (m_key != "id" && m_key != "name")
                        return c.skipValue();
                    QByteArrayView raw;
                    if (!c.rawString(&raw))
                        return false;
                    (m_key == "id" ? id : name) = shared(raw);
                    m_wrong = m_wrong || !(m_key == "id" ? id : name);
                    return !m_wrong;
                });
            }
            return c.skipValue();
        });
        if (!whole)
            return false;
        if (!start || !end || !id || !name) {
            m_wrong = true;
            return false;
        }
        spans.append(ActivitySpan{*start, *end, ActivityApp{*id, *name}});
        return true;
    }

    // The text of a raw JSON string, shared with the spans before that held the same.
    std::optional<QString> shared(QByteArrayView raw)
    {
        m_lookup.resize(raw.size());
        std::memcpy(m_lookup.data(), raw.data(), size_t(raw.size()));
        if (const auto it = m_texts.constFind(m_lookup); it != m_texts.constEnd())
            return *it;
        std::optional<QString> text = JsonCursor::text(raw);
        if (text && m_texts.size() < sharedTexts)
            m_texts.insert(m_lookup, *text);
        return text;
    }

    QByteArray& key()
    {
        m_key.clear();
        return m_key;
    }

    const ArchiveTail::Source& m_source;
    const std::function<bool()>& m_abandoned;
    QByteArray m_buffer;
    qsizetype m_at = 0;
    bool m_end = false;
    int m_blocks = 0;
    bool m_wrong = false;
    std::optional<ArchiveTail::Failure> m_failure;
    QByteArray m_key;
    QByteArray m_lookup;
    QHash<QByteArray, QString> m_texts;
};

// The bytes of `file`, at most `limit` of them.
ArchiveTail::Source fileSource(const RegularFile& file, qint64 limit)
{
    return [fd = file.descriptor(), limit, offset = qint64(0)](char* buffer, qsizetype size) mutable -> qsizetype {
        const qint64 wanted = std::min<qint64>(size, limit - offset);
        if (wanted <= 0)
            return 0;
        for (;;) {
            const ssize_t n = ::pread(fd, buffer, size_t(wanted), off_t(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n > 0)
                offset += n;
            return n;
        }
    };
}

// Moves the tail `which` beside `file`'s archive out of the way, and says so on standard error.
ArchiveFile::Status setAside(const ArchiveFile& file, ArchiveFile::Tail which, const char* why)
{
    QString aside;
    const ArchiveFile::Status moved = file.setTailAside(which, &aside);
    if (moved == ArchiveFile::Status::Ok) {
        std::fprintf(stderr, "Morrowdial: the screen-time file %s %s in %s; the record is kept as it is, and the file was moved to %s.\n",
                     qUtf8Printable(file.tailPath(which)), why, qUtf8Printable(file.path()), qUtf8Printable(aside));
    } else if (moved == ArchiveFile::Status::Failed) {
        std::fprintf(stderr, "Morrowdial: the screen-time file %s %s in %s; the record is kept as it is, and the file could not be moved aside.\n",
                     qUtf8Printable(file.tailPath(which)), why, qUtf8Printable(file.path()));
    }
    return moved;
}

} // namespace

std::optional<ArchiveTail> ArchiveTail::read(const Source& source, Failure* failure, const std::function<bool()>& abandoned,
                                             bool headerOnly)
{
    TailDecoder decoder(source, abandoned);
    std::optional<ArchiveTail> tail = decoder.decode(headerOnly);
    if (!tail && failure)
        *failure = decoder.failure();
    return tail;
}

std::optional<ArchiveTail> ArchiveTail::decode(const QByteArray& bytes)
{
    qsizetype at = 0;
    return read([&](char* buffer, qsizetype size) {
        const qsizetype n = std::min(size, bytes.size() - at);
        std::memcpy(buffer, bytes.constData() + at, size_t(n));
        at += n;
        return n;
    });
}

qint64 ArchiveTail::largestBeside(qint64 archiveSize)
{
    return std::min(2 * std::max<qint64>(archiveSize, 0) + tailAllowance, ArchiveFile::maximumSize);
}

ArchiveTail::Merged ArchiveTail::mergeBeside(const ArchiveFile& file, ArchiveFile::Tail which, std::optional<ActivityArchive>& stored,
                                             qint64 archiveSize, ActivityInstant now, bool mayMove,
                                             const std::function<bool()>& abandoned)
{
    const ArchiveFile::OpenedTail opened = file.openTail(which);
    if (opened.status == ArchiveFile::Status::Missing)
        return Merged::nothing;
    const qint64 largest = largestBeside(archiveSize);
    const char* why = "does not continue the record";
    if (opened.status != ArchiveFile::Status::Ok) {
        why = "cannot be read";
    } else if (qint64(opened.file.status().st_size) > largest) {
        why = "is far larger than the record it would continue";
    } else {
        Failure failure = Failure::notATail;
        const std::optional<ArchiveTail> tail = read(fileSource(opened.file, largest), &failure, abandoned);
        if (!tail) {
            if (failure == Failure::abandoned)
                return Merged::abandoned;
            why = failure == Failure::readError ? "cannot be read" : "is not a tail of the record";
        } else if (which == ArchiveFile::Tail::appends && !tail->appends) {
            why = "is not a tail of the record";
        } else if (!tail->record.spans.isEmpty() && tail->record.spans.constLast().end > now) {
            why = "holds spans that end after the present time";
        } else if (std::optional<ActivityArchive> merged = tail->mergeInto(stored)) {
            stored = std::move(merged);
            return Merged::merged;
        }
    }
    if (abandoned && abandoned())
        return Merged::abandoned;
    if (mayMove)
        setAside(file, which, why);
    return Merged::nothing;
}

ArchiveFile::Status ArchiveTail::keepBeside(const ArchiveFile& file, const QList<ActivitySpan>& recorded, bool* wrote,
                                            const std::function<void()>& placed)
{
    using Tail = ArchiveFile::Tail;
    const auto written = [wrote](ArchiveFile::Status status) {
        if (wrote)
            *wrote = status == ArchiveFile::Status::Ok;
        return status;
    };
    if (wrote)
        *wrote = false;
    if (recorded.isEmpty())
        return ArchiveFile::Status::Ok;
    // The archive's header: from its first bytes where it is written as this program writes it, so
    // that a month of spans need not be read again at a quit, paused or not; from the whole of it
    // otherwise. Where it says recording is on, the next start checks the tail against the whole
    // record.
    constexpr qint64 headerBytes = 64 << 10;
    std::optional<ActivityArchive::Header> header;
    const ArchiveFile::ReadResult start = file.readStart(headerBytes);
    // The archive is there but cannot be read at all (no permission, a folder or a FIFO in its
    // place): it may be readable again at the next start. Only the tail that appends beside it
    // names its record then.
    const bool archiveUnreadable = start.status != ArchiveFile::Status::Ok && start.status != ArchiveFile::Status::Missing;
    if (start.status == ArchiveFile::Status::Ok) {
        header = ActivityArchive::decodeLeadingHeader(start.bytes, true);
        if (!header) {
            const ArchiveFile::ReadResult whole = start.bytes.size() < headerBytes ? start : file.read();
            if (whole.status != ArchiveFile::Status::Ok)
                return whole.status == ArchiveFile::Status::Missing ? ArchiveFile::Status::Failed : whole.status;
            header = ActivityArchive::decodeHeader(whole.bytes);
        }
        // The read would find the archive unreadable and keep nothing; nothing goes beside it.
        if (!header || header->version != 1)
            return ArchiveFile::Status::Failed;
    }
    const qint64 largest = largestBeside(start.fileSize);

    // The record the next start holds is the tail's beside the archive where that tail is of the
    // stored record (as far as their headers tell: the spans decide at the next start, for these
    // spans too). Its switch then says whether these seconds count.
    std::optional<ActivityInstant> startedAt = header ? header->startedAt : std::nullopt;
    bool enabled = header && header->enabled;
    if (const ArchiveFile::OpenedTail afterSave = archiveUnreadable ? ArchiveFile::OpenedTail{} : file.openTail(Tail::afterSave);
        afterSave.status == ArchiveFile::Status::Ok && qint64(afterSave.file.status().st_size) <= largest) {
        if (const std::optional<ArchiveTail> tail = read(fileSource(afterSave.file, largest), nullptr, {}, true)) {
            const bool sameRecord = tail->appends
                ? header && header->enabled && header->startedAt && header->startedAt == tail->record.startedAt
                : header ? !header->startedAt || header->startedAt == tail->record.startedAt : !tail->from;
            if (sameRecord) {
                startedAt = tail->record.startedAt;
                enabled = tail->record.enabled;
            }
        }
    }
    if (!archiveUnreadable && (!startedAt || !enabled))
        return ArchiveFile::Status::Ok;

    // Beside an archive that cannot be read, the tail that appends is the only account of its
    // record (a first switch-on, recording on): these seconds join it, or stay unkept. Where it
    // is not such a tail it is left as it is, for the next start to judge against the archive.
    const ArchiveFile::OpenedTail opened = file.openTail(Tail::appends);
    if (opened.status != ArchiveFile::Status::Missing) {
        const char* why = "cannot be read";
        if (opened.status == ArchiveFile::Status::Ok && qint64(opened.file.status().st_size) > largest) {
            why = "is far larger than the record it would continue";
        } else if (opened.status == ArchiveFile::Status::Ok) {
            Failure failure = Failure::notATail;
            std::optional<ArchiveTail> earlier = read(fileSource(opened.file, largest), &failure);
            if (earlier && archiveUnreadable && earlier->appends && earlier->record.enabled && earlier->record.startedAt) {
                startedAt = earlier->record.startedAt;
                enabled = true;
            }
            if (!earlier) {
                why = failure == Failure::readError ? "cannot be read" : "is not a tail of the record";
            } else if (!earlier->appends || earlier->record.startedAt != startedAt || !earlier->record.enabled) {
                why = "does not continue the record";
            } else if (earlier->record.spans.isEmpty() || earlier->record.spans.constLast().end <= recorded.constFirst().start) {
                earlier->record.spans.append(recorded);
                return written(file.writeTail(earlier->encode(), Tail::appends, nullptr, placed));
            } else {
                // The clock set back behind it: the next start would move it aside.
                why = "ends after what was recorded since";
            }
        }
        if (archiveUnreadable && !startedAt)
            return ArchiveFile::Status::Failed;
        // Moved aside now, so that these seconds need not go with it; never written over.
        if (setAside(file, Tail::appends, why) == ArchiveFile::Status::Failed)
            return ArchiveFile::Status::Failed;
    }
    if (!startedAt)
        return ArchiveFile::Status::Failed;
    return written(file.writeTail(ArchiveTail{std::nullopt, ActivityArchive{1, startedAt, true, recorded}, true}.encode(),
                                  Tail::appends, nullptr, placed));
}
