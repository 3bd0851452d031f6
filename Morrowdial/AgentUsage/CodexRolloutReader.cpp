// Listing, reading and caching Codex's rollouts, and turning each into its session's own
// increments.

#include "AgentUsage/CodexRolloutReader.h"

#include "AgentUsage/DirectoryWalker.h"
#include "AgentUsage/UsageRecordRules.h"
#include "Platform/RegularFile.h"

#include <QFile>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace {

bool readFully(int fd, char* into, std::size_t length, off_t offset)
{
    while (length > 0) {
        const ssize_t count = ::pread(fd, into, length, offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        into += count;
        length -= std::size_t(count);
        offset += count;
    }
    return true;
}

} // namespace

std::int64_t CodexRolloutReader::sessionDay(const LogFile& file) const
{
    // .../<year>/<month>/<day>/<file>
    std::string_view path = file.path;
    std::string_view parts[3];
    bool found = true;
    std::size_t end = path.rfind('/');
    for (int i = 2; i >= 0 && found; --i) {
        if (end == std::string_view::npos || end == 0) {
            found = false;
            break;
        }
        const std::size_t start = path.rfind('/', end - 1);
        parts[i] = path.substr(start == std::string_view::npos ? 0 : start + 1,
                               end - (start == std::string_view::npos ? 0 : start + 1));
        end = start;
    }
    if (found) {
        // Folder names are read as wholly decimal integers with an optional sign.
        const auto year = AgentUsageCollector::strictInteger(parts[0]);
        const auto month = AgentUsageCollector::strictInteger(parts[1]);
        const auto day = AgentUsageCollector::strictInteger(parts[2]);
        // Out-of-range months and days roll over into the next ones, as calendars do with
        // components; numbers beyond what a date holds fall back to the file's own time. No
        // negation: a folder may be named after the most negative 64-bit number.
        const auto within = [](std::optional<std::int64_t> n, std::int64_t bound) { return n && *n > -bound && *n < bound; };
        if (within(year, 100'000) && within(month, 1'000'000) && within(day, 100'000'000)) {
            const QDate date = QDate(int(*year), 1, 1).addMonths(int(*month - 1)).addDays(*day - 1);
            if (date.isValid())
                return date.startOfDay(m_calendar.timeZone).toMSecsSinceEpoch();
        }
    }
    const auto dayOf = [this](std::int64_t ms) {
        const QTimeZone& zone = m_calendar.timeZone;
        return QDateTime::fromMSecsSinceEpoch(ms, zone).date().startOfDay(zone).toMSecsSinceEpoch();
    };
    // An archived rollout lies in a flat folder: its name holds the time it began.
    if (const auto started = fileStartedAt(file.path))
        return dayOf(*started);
    return dayOf(file.modifiedAt / 1'000'000);
}

void CodexRolloutReader::walkFolders(const Folders& folders, const std::function<bool(std::string_view name)>& wants,
                                     const std::function<void(const WalkedFile&)>& found)
{
    DirectoryWalker::walk(folders.sessions, {.skipHidden = false}, wants, found);
    // The archive is flat: a folder or a link to a tree below it is not Codex's.
    if (!folders.archive.isEmpty())
        DirectoryWalker::walk(folders.archive, {.skipHidden = false, .recursive = false}, wants, found);
}

std::uint64_t CodexRolloutReader::mixed(std::uint64_t x)
{
    // splitmix64's finaliser.
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

std::uint64_t CodexRolloutReader::leftOutDigest(std::string_view path, std::int64_t modifiedAt, std::int64_t size,
                                                std::int64_t changedAt, FileIdentity identity)
{
    // The file's name, times, size and identity mixed; digests of several files are added up, so
    // that the sum does not depend on the order the walk met them.
    return mixed(std::hash<std::string_view>()(path) + std::uint64_t(modifiedAt) * 0x9e3779b97f4a7c15ULL
                 + std::uint64_t(size) * 0xc2b2ae3d27d4eb4fULL + identity.device * 0x165667b19e3779f9ULL
                 + identity.inode * 0x27d4eb2f165667c5ULL + std::uint64_t(changedAt) * 0xd6e8feb86659fd93ULL);
}

std::vector<CodexRolloutReader::LogFile> CodexRolloutReader::listRollouts(const Folders& folders, const QDateTime& since,
                                                                           bool& capped, std::uint64_t& leftOut,
                                                                           std::vector<FileIdentity>& identities) const
{
    leftOut = 0;
    identities.clear();
    // Each file's identity, beside it in order.
    std::vector<FileIdentity> sessionIds;
    std::vector<FileIdentity> archivedIds;
    const auto leaveOut = [&](const LogFile& file, FileIdentity identity) {
        leftOut += leftOutDigest(file.path, file.modifiedAt, file.size, file.changedAt, identity);
    };
    const std::int64_t sinceNs = since.toMSecsSinceEpoch() * 1'000'000;
    const auto jsonl = [](std::string_view name) { return UsageRecordRules::hasExtensionIgnoringCase(name, "jsonl"); };
    // The sessions folder's rollouts modified since `since`, newest first (stable on ties), at
    // most fileCap; the walk meets the older ones too, and they go into the digest.
    std::vector<LogFile> files;
    DirectoryWalker::walk(folders.sessions, {.skipHidden = false}, jsonl, [&](const WalkedFile& file) {
        if (file.modifiedNanoseconds >= sinceNs) {
            files.push_back(LogFile{file.path, file.modifiedNanoseconds, file.size, file.changedNanoseconds});
            sessionIds.push_back(FileIdentity{file.device, file.inode});
        } else
            leftOut += leftOutDigest(file.path, file.modifiedNanoseconds, file.size, file.changedNanoseconds,
                                     {file.device, file.inode});
    });
    {
        std::vector<std::size_t> order(files.size());
        for (std::size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return files[a].modifiedAt > files[b].modifiedAt; });
        std::vector<LogFile> sorted;
        std::vector<FileIdentity> sortedIds;
        sorted.reserve(files.size());
        sortedIds.reserve(files.size());
        for (const std::size_t k : order) {
            sorted.push_back(std::move(files[k]));
            sortedIds.push_back(sessionIds[k]);
        }
        files = std::move(sorted);
        sessionIds = std::move(sortedIds);
    }
    const bool sessionsCapped = files.size() > std::size_t(fileCap);
    if (sessionsCapped) {
        for (std::size_t k = std::size_t(fileCap); k < files.size(); ++k)
            leaveOut(files[k], sessionIds[k]);
        files.resize(std::size_t(fileCap));
        sessionIds.resize(std::size_t(fileCap));
    }
    capped = sessionsCapped;
    if (folders.archive.isEmpty()) {
        identities = std::move(sessionIds);
        return files;
    }
    std::vector<LogFile> archived;
    DirectoryWalker::walk(folders.archive, {.skipHidden = false, .recursive = false}, jsonl, [&](const WalkedFile& file) {
        if (file.modifiedNanoseconds >= sinceNs) {
            archived.push_back(LogFile{file.path, file.modifiedNanoseconds, file.size, file.changedNanoseconds});
            archivedIds.push_back(FileIdentity{file.device, file.inode});
        } else
            leftOut += leftOutDigest(file.path, file.modifiedNanoseconds, file.size, file.changedNanoseconds,
                                     {file.device, file.inode});
    });
    if (archived.empty()) {
        identities = std::move(sessionIds);
        return files;
    }
    const auto name = [](const LogFile& file) { return std::string_view(file.path).substr(file.path.rfind('/') + 1); };
    // Newest first; on equal times the one in sessions/ first.
    std::vector<std::pair<LogFile*, bool>> merged; // the file, whether it is archived
    merged.reserve(files.size() + archived.size());
    for (LogFile& file : files)
        merged.emplace_back(&file, false);
    for (LogFile& file : archived)
        merged.emplace_back(&file, true);
    std::stable_sort(merged.begin(), merged.end(),
                     [](const auto& a, const auto& b) { return a.first->modifiedAt > b.first->modifiedAt; });
    // A name met in the other folder already is the same session again.
    std::unordered_set<std::string_view> names[2];
    std::vector<LogFile> listed;
    listed.reserve(merged.size());
    for (const auto& [file, isArchived] : merged) {
        const std::string_view own = name(*file);
        const FileIdentity identity = isArchived ? archivedIds[std::size_t(file - archived.data())]
                                                 : sessionIds[std::size_t(file - files.data())];
        if (names[isArchived ? 0 : 1].contains(own)) {
            leaveOut(*file, identity);
            continue;
        }
        names[isArchived ? 1 : 0].insert(own);
        listed.push_back(*file);
        identities.push_back(identity);
    }
    capped = sessionsCapped || listed.size() > std::size_t(fileCap);
    if (listed.size() > std::size_t(fileCap)) {
        for (std::size_t k = std::size_t(fileCap); k < listed.size(); ++k)
            leaveOut(listed[k], identities[k]);
        listed.resize(std::size_t(fileCap));
        identities.resize(std::size_t(fileCap));
    }
    return listed;
}

void CodexRolloutReader::reserveTailBuffer(std::size_t bytes, std::size_t keep, Keep where)
{
    if (bytes <= m_tailCapacity)
        return;
    const std::size_t capacity = std::max(bytes, std::max(JsonLineStreamer::readSize, m_tailCapacity * 2));
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (keep > 0) {
        if (where == Keep::atStart)
            std::memcpy(grown.get(), m_tailBuffer.get(), keep);
        else
            std::memcpy(grown.get() + capacity - keep, m_tailBuffer.get() + m_tailCapacity - keep, keep);
    }
    m_tailBuffer = std::move(grown);
    m_tailCapacity = capacity;
}

CodexRolloutReader::CodexHead CodexRolloutReader::readHead(const std::string& path, bool findFirstReading,
                                                              std::int64_t digestEnd, std::optional<std::uint64_t>* digest)
{
    CodexHead head;
    const RegularFile file = RegularFile::openNative(path.c_str(), RegularFile::Links::refuse);
    if (!file.isOpen())
        return head;
    if (digest)
        *digest = endDigest(file.descriptor(), digestEnd);
    // The head is read in growing pieces into the end search's buffer, rather than whole read
    // pieces: the first line, a session_meta record of some kilobytes, and when asked for the
    // first reading after it.
    std::size_t held = 0;
    std::size_t wanted = std::size_t(64) << 10;
    bool ended = false; // the file's end, or a failed read
    const auto readOn = [&] {
        reserveTailBuffer(wanted, held, Keep::atStart);
        ssize_t count;
        do {
            count = ::pread(file.descriptor(), m_tailBuffer.get() + held, wanted - held, off_t(held));
        } while (count < 0 && errno == EINTR);
        ended = count <= 0;
        if (count > 0)
            held += std::size_t(count);
        return count;
    };
    std::optional<std::size_t> lineLength;
    for (;;) {
        const std::size_t before = held;
        const ssize_t count = readOn();
        if (count < 0)
            break;
        const void* feed = count > 0 ? std::memchr(m_tailBuffer.get() + before, '\n', std::size_t(count)) : nullptr;
        if (feed || count == 0) {
            lineLength = feed ? std::size_t(static_cast<const char*>(feed) - m_tailBuffer.get()) : held;
            break;
        }
        if (held > JsonLineStreamer::defaultLineCap)
            break; // no record is that long; a full read passes over it too
        if (held == wanted)
            wanted = std::min(wanted * 4, JsonLineStreamer::defaultLineCap + 1);
    }
    simdjson::dom::object first;
    if (lineLength && m_streamer.parseObject(std::string_view(m_tailBuffer.get(), *lineLength), first))
        head = codexHead(first);
    head.whole = lineLength && *lineLength < held;
    // A file that begins with copied records has no session_meta of its own. Its name holds whole
    // seconds: the session began at the latest at the end of that second.
    if (head.startedAt == CodexLimits::distantPast) {
        if (const auto named = fileStartedAt(path))
            head.startedAt = *named + 999;
    }
    if (!findFirstReading || !head.whole)
        return head;

    // The first reading: whether a session that names no parent may begin with a copy shows
    // there, so for such a session the head is read on, up to 1 MiB, while it holds none. The
    // lines before `from` hold none.
    std::size_t from = *lineLength + 1;
    for (;;) {
        const std::string_view rest(m_tailBuffer.get() + from, held - from);
        const std::size_t needle = JsonLineStreamer::find(rest, tokenLineNeedle);
        std::size_t end = needle == std::string_view::npos ? needle : rest.find('\n', needle);
        if (end == std::string_view::npos && needle != std::string_view::npos && ended)
            end = rest.size(); // the last line, without a line feed
        if (end != std::string_view::npos) {
            const std::size_t feed = rest.rfind('\n', needle);
            const std::size_t start = feed == std::string_view::npos ? 0 : feed + 1;
            const std::string_view line = rest.substr(start, end - start);
            const LineKind kind = lineKind(line);
            simdjson::dom::object object;
            if (kind == LineKind::tokenCount && m_streamer.parseObject(line, object)) {
                if (const auto event = codexEvent(object)) {
                    head.firstReading = CodexHead::FirstReading{
                        event->first.date, event->first.metrics,
                        event->first.metrics.subtracting(ownUsage(codexLastUsage(object)))};
                    return head;
                }
            }
            from += std::min(end + 1, rest.size());
            continue;
        }
        // Only whole lines are looked at: the last one, unfinished, is looked at again.
        const std::size_t lastFeed = rest.rfind('\n');
        if (lastFeed != std::string_view::npos)
            from += lastFeed + 1;
        if (!head.parentId.empty() || ended || wanted >= JsonLineStreamer::readSize)
            return head;
        wanted = std::min(wanted * 4, JsonLineStreamer::readSize);
        readOn();
    }
}

std::optional<std::uint64_t> CodexRolloutReader::endDigest(int descriptor, std::int64_t end)
{
    char bytes[endCheckBytes];
    const std::int64_t count = std::min(end, endCheckBytes);
    if (end < 0 || !readFully(descriptor, bytes, std::size_t(count), off_t(end - count)))
        return std::nullopt;
    return std::hash<std::string_view>()(std::string_view(bytes, std::size_t(count))) ^ std::uint64_t(end);
}

bool CodexRolloutReader::keptLinesHold(int descriptor, const ReadOn& state)
{
    const auto holds = [&](const ReadOn::TokenLine& line) {
        std::string bytes(std::size_t(line.lineFeed - line.offset), '\0');
        return readFully(descriptor, bytes.data(), bytes.size(), off_t(line.offset)) && lineDigest(bytes) == line.digest;
    };
    if (state.lastLine.offset >= 0 && !holds(state.lastLine))
        return false;
    return std::all_of(state.lines.items.begin(), state.lines.items.end(),
                       [&](const ReadOn::TokenLine& line) { return line.offset == state.lastLine.offset || holds(line); });
}

bool CodexRolloutReader::digestKeptLines(const std::string& path, ReadOn& state, std::int64_t from,
                                         std::span<const CopiedLine> copied)
{
    std::optional<RegularFile> file;
    std::string bytes;
    const auto take = [&](ReadOn::TokenLine& line) {
        if (line.offset < from)
            return true;
        const auto copy = std::find_if(copied.begin(), copied.end(),
                                       [&](const CopiedLine& c) { return c.offset == line.offset; });
        if (copy != copied.end()) {
            line.digest = lineDigest(copy->bytes);
            return true;
        }
        if (!file)
            file = RegularFile::openNative(path.c_str(), RegularFile::Links::refuse);
        bytes.resize(std::size_t(line.lineFeed - line.offset));
        if (!file->isOpen() || !readFully(file->descriptor(), bytes.data(), bytes.size(), off_t(line.offset)))
            return false;
        line.digest = lineDigest(bytes);
        return true;
    };
    if (state.lastLine.offset >= 0 && !take(state.lastLine))
        return false;
    for (ReadOn::TokenLine& line : state.lines.items) {
        if (line.offset == state.lastLine.offset)
            line.digest = state.lastLine.digest;
        else if (!take(line))
            return false;
    }
    return true;
}

CodexRolloutReader::HeldFile CodexRolloutReader::held(const LogFile& file, const FileIdentity& identity)
{
    if (const auto cached = m_cache.find(file.path); cached != m_cache.end()
                                                     && cached->second.signature == file.signature()
                                                     && cached->second.identity == identity)
        return HeldFile{file, identity, cached->second.endDigest};
    // A file that cannot be read now holds nothing that a later look could find again.
    const RegularFile opened = RegularFile::openNative(file.path.c_str(), RegularFile::Links::refuse);
    return HeldFile{file, identity, opened.isOpen() ? endDigest(opened.descriptor(), file.size).value_or(0) : 0};
}

bool CodexRolloutReader::stillHolds(const HeldFile& then, const LogFile& now, const FileIdentity& nowIdentity,
                                    std::optional<std::uint64_t>* nowDigest, const ReadOn* kept)
{
    // Another file put in its place holds other bytes, whatever its time and size.
    if (nowIdentity != then.identity)
        return false;
    if (now == then.file)
        return true;
    // A file cut short is no longer what was read, nor is one of its size written since. One whose
    // change time alone moved (its mode, its owner) is what it was when the bytes before its end
    // are; one that is larger may have been written anew too, which the bytes before the old end
    // tell.
    if (now.path != then.file.path || now.size < then.file.size
        || (now.size == then.file.size && now.modifiedAt != then.file.modifiedAt))
        return false;
    const RegularFile opened = RegularFile::openNative(now.path.c_str(), RegularFile::Links::refuse);
    if (!opened.isOpen())
        return false;
    const std::optional<std::uint64_t> digest = endDigest(opened.descriptor(), now.size);
    if (nowDigest)
        *nowDigest = digest;
    if (now.size == then.file.size)
        return digest == std::optional(then.endDigest);
    return endDigest(opened.descriptor(), then.file.size) == std::optional(then.endDigest)
           && (!kept || keptLinesHold(opened.descriptor(), *kept));
}

bool CodexRolloutReader::holds(const HeldFile& then, bool mayGrow, const LogFile& now, const FileIdentity& nowIdentity,
                               std::optional<std::uint64_t>* nowDigest)
{
    if (nowIdentity == then.identity && now == then.file) {
        if (nowDigest)
            *nowDigest = then.endDigest;
        return true;
    }
    return (mayGrow || now.size == then.file.size) && stillHolds(then, now, nowIdentity, nowDigest);
}

CodexRolloutReader::LineKind CodexRolloutReader::lineKind(std::string_view line)
{
    for (std::size_t from = 0;;) {
        const std::size_t at = JsonLineStreamer::find(line.substr(from), tokenLineNeedle);
        if (at == std::string_view::npos)
            return LineKind::other;
        const std::string_view rest = line.substr(from + at);
        if (rest.starts_with(tokenNeedle))
            return LineKind::tokenCount;
        if (rest.starts_with(recordNeedle))
            return LineKind::usageRecord;
        from += at + 1;
    }
}

bool CodexRolloutReader::walkLinesBack(const std::string& path, std::optional<std::int64_t> end,
                                             std::int64_t reach, const LineVisit& visit)
{
    const RegularFile file = RegularFile::openNative(path.c_str(), RegularFile::Links::refuse);
    return file.isOpen() && walkLinesBack(file, end, reach, visit);
}

bool CodexRolloutReader::walkLinesBack(const RegularFile& file, std::optional<std::int64_t> end, std::int64_t reach,
                                       const LineVisit& visit)
{
    const off_t size = end ? std::min<off_t>(file.status().st_size, off_t(std::max<std::int64_t>(0, *end)))
                           : file.status().st_size;

    // Read backwards in 1 MiB pieces into one buffer that lives as long as the reader: the
    // unfinished line the previous piece began with is kept at the buffer's end, and each piece
    // is read in front of it, so the memory held stays at one piece plus one line, and nothing is
    // allocated or cleared per piece. A line longer than a piece (a tool's output of megabytes)
    // grows in place toward the buffer's start instead of being moved behind every piece; only a
    // short unfinished line is moved to the end. Lines over the line cap are passed over, as in
    // a full read.
    constexpr std::size_t piece = JsonLineStreamer::readSize;
    const off_t floor = size > reach ? size - off_t(reach) : 0;
    std::size_t carry = 0; // the unfinished line, at the buffer's end
    off_t position = size;
    bool skippingLongLine = false;
    while (position > floor) {
        const off_t start = std::max(floor, position - off_t(piece));
        const std::size_t count = std::size_t(position - start);
        reserveTailBuffer(count + carry, carry, Keep::atEnd);
        char* const bufferEnd = m_tailBuffer.get() + m_tailCapacity;
        char* const pieceStart = bufferEnd - carry - count;
        if (!readFully(file.descriptor(), pieceStart, count, start))
            return false;
        position = start;
        const bool atFloor = position == floor;
        const std::string_view held(pieceStart, count + carry);

        // Complete lines: those after a line feed inside `held`, and at the floor the first
        // piece too (the whole first line at the file's start, a cut line otherwise).
        std::size_t lineEnd = held.size();
        for (;;) {
            const void* found = lineEnd == 0 ? nullptr : ::memrchr(held.data(), '\n', lineEnd);
            const std::size_t feed
                = found ? std::size_t(static_cast<const char*>(found) - held.data()) : std::string_view::npos;
            if (feed == std::string_view::npos && !atFloor)
                break;
            const std::size_t lineStart = feed == std::string_view::npos ? 0 : feed + 1;
            const std::string_view line = held.substr(lineStart, lineEnd - lineStart);
            if (skippingLongLine) {
                skippingLongLine = false;
            } else if (!line.empty() && line.size() <= JsonLineStreamer::defaultLineCap) {
                const LineKind kind = lineKind(line);
                simdjson::dom::object object;
                if (kind != LineKind::other && m_streamer.parseObject(line, object) && !visit(kind, object))
                    return true;
            }
            if (feed == std::string_view::npos)
                break;
            lineEnd = feed;
        }
        // Still skipping: the whole piece was the middle of the over-long line.
        carry = skippingLongLine ? 0 : lineEnd;
        if (carry > JsonLineStreamer::defaultLineCap) {
            carry = 0;
            skippingLongLine = true;
        }
        // A line feed was found: the unfinished line before it goes to the buffer's end. Else
        // the whole of what is held is that line, at the end already.
        if (carry > 0 && carry < held.size())
            std::memmove(bufferEnd - carry, pieceStart, carry);
    }
    return true;
}

std::optional<CodexRolloutReader::Tail> CodexRolloutReader::lastReading(const RegularFile& file)
{
    // The last line in file order that yields a point, among the lines of the last 64 MiB (the
    // largest of the growing windows 1, 4, 16 and 64 MiB).
    std::optional<Tail> lastReading;
    const bool read = walkLinesBack(file, std::nullopt, std::int64_t(64) << 20,
                                    [&](LineKind kind, simdjson::dom::object object) {
                                        if (kind != LineKind::tokenCount)
                                            return true;
                                        if (auto event = codexEvent(object)) {
                                            lastReading = Tail{event->first, event->second};
                                            return false;
                                        }
                                        return true;
                                    });
    return read ? lastReading : std::nullopt;
}

bool CodexRolloutReader::holdsRecords(const std::string& path)
{
    const RegularFile file = RegularFile::openNative(path.c_str(), RegularFile::Links::refuse);
    std::int64_t searched = 0;
    return !file.isOpen() || searchRecords(file, 0, searched).value_or(true);
}

std::optional<bool> CodexRolloutReader::searchRecords(const RegularFile& file, std::int64_t from,
                                                      std::int64_t& searched)
{
    // Pieces of 1 MiB, each searched with the bytes of the one before that a needle cut at their
    // border began with; the first with those before `from`.
    constexpr std::size_t piece = JsonLineStreamer::readSize;
    const std::size_t overlap = recordNeedle.size() - 1;
    reserveTailBuffer(piece + overlap, 0, Keep::atStart);
    char* const buffer = m_tailBuffer.get();
    std::size_t held = 0;
    for (off_t offset = off_t(std::max<std::int64_t>(0, from - std::int64_t(overlap)));;) {
        ssize_t count;
        do {
            count = ::pread(file.descriptor(), buffer + held, piece, offset);
        } while (count < 0 && errno == EINTR);
        if (count < 0)
            return std::nullopt;
        if (count == 0) {
            if (offset < file.status().st_size)
                return std::nullopt;
            searched = offset;
            return false;
        }
        offset += count;
        held += std::size_t(count);
        if (JsonLineStreamer::find(std::string_view(buffer, held), recordNeedle) != std::string_view::npos)
            return true;
        const std::size_t kept = std::min(held, overlap);
        std::memmove(buffer, buffer + held - kept, kept);
        held = kept;
    }
}

std::optional<std::optional<CodexRolloutReader::CodexPoint>>
CodexRolloutReader::lastReadingBefore(const std::string& path, std::int64_t offset)
{
    std::optional<CodexPoint> reading;
    const bool read = walkLinesBack(path, offset, std::numeric_limits<std::int64_t>::max(),
                                    [&](LineKind, simdjson::dom::object object) {
                                        if (auto event = codexEvent(object)) {
                                            reading = event->first;
                                            return false;
                                        }
                                        return true;
                                    });
    if (!read)
        return std::nullopt;
    return reading;
}

void CodexRolloutReader::seekHead(const std::string& path, CodexHead& head)
{
    m_streamer.forEachLine(QFile::decodeName(QByteArray::fromStdString(path)), tokenNeedle,
                           [&](simdjson::dom::object object) {
                               if (const auto event = codexEvent(object)) {
                                   head.firstReading = CodexHead::FirstReading{
                                       event->first.date, event->first.metrics,
                                       event->first.metrics.subtracting(ownUsage(codexLastUsage(object)))};
                                   m_streamer.stop();
                               }
                           });
}

const std::optional<CodexRolloutReader::CodexHead::FirstReading>&
CodexRolloutReader::firstReadingOf(const std::string& path, CodexHead& head)
{
    if (!head.firstReading && !head.firstReadingSought) {
        seekHead(path, head);
        head.firstReadingSought = true;
    }
    return head.firstReading;
}

AgentTokenMetrics CodexRolloutReader::ownUsage(const std::optional<AgentTokenMetrics>& last)
{
    // After a compaction Codex writes a reading whose last usage has no input and no output but
    // the new context's size as its total: no model call, nothing of its own.
    if (!last || (last->inputTokens == 0 && last->cachedTokens == 0 && last->outputTokens == 0))
        return AgentTokenMetrics::zero();
    return *last;
}

bool CodexRolloutReader::withinOneDay(const CodexHead& head, std::int64_t lastReadingAt) const
{
    // A session's own readings come after it began; a reading stamped before (a copy that kept
    // its original's time, or one of its own) is its first.
    std::optional<std::int64_t> from;
    if (head.startedAt != CodexLimits::distantPast)
        from = head.startedAt;
    if (head.firstReading)
        from = from ? std::min(*from, head.firstReading->at) : head.firstReading->at;
    if (!from)
        return false;
    const QTimeZone& zone = m_calendar.timeZone;
    return QDateTime::fromMSecsSinceEpoch(*from, zone).date() == QDateTime::fromMSecsSinceEpoch(lastReadingAt, zone).date();
}

template <typename T>
void CodexRolloutReader::ReadOn::Suffix<T>::dropBefore(std::size_t to)
{
    to = std::min(to, size());
    if (to <= from)
        return;
    const auto first = items.begin() + std::ptrdiff_t(to - from);
    // After a whole read the storage holds the file's history: what is kept moves into storage of
    // its own size.
    if (items.capacity() > 2 * std::size_t(items.end() - first) + 16)
        items = std::vector<T>(std::make_move_iterator(first), std::make_move_iterator(items.end()));
    else
        items.erase(items.begin(), first);
    from = to;
}

void CodexRolloutReader::ReadOn::add(const Line& line)
{
    // Every release opens a turn with a task_started that names it, may write a compaction's
    // record, then writes the turn's turn_context, which names it again; a current release names
    // it in each record too. A line is in the turn last opened or named before it. A turn_context
    // stands in for a task_started that named no turn: one naming none begins a turn of its own,
    // unless it is the one due after a task_started.
    const auto dated = [&](std::int64_t date) {
        lastDate = date;
        for (const std::size_t i : waiting)
            records[i].date = date;
        waiting.clear();
    };
    switch (line.kind) {
    case Line::Kind::turnContext:
        if (line.namedTurn != 0)
            turn = line.namedTurn;
        else if (!contextDue)
            turn = mixed(++unnamedTurns);
        contextDue = false;
        return;
    case Line::Kind::taskStarted:
        turn = line.namedTurn != 0 ? line.namedTurn : mixed(++unnamedTurns);
        contextDue = true;
        return;
    case Line::Kind::reading:
        if (line.limits.observedAt > limits.observedAt)
            limits = line.limits;
        dated(line.point.date);
        lastLine = TokenLine{line.offset, line.lineFeed, 0, turn, readings.size(), false};
        lines.push_back(lastLine);
        readings.push_back(Reading{line.point, line.point.metrics.subtracting(ownUsage(line.last)), line.last,
                                   lastReading && lastReading->metrics == line.point.metrics});
        claimed.push_back(0);
        lastReading = line.point;
        return;
    case Line::Kind::record: {
        CodexRecord record = line.record;
        // A record without a time of its own takes that of the reading written beside it: the one
        // on the line just before it, else the next line with a time.
        if (record.date == CodexLimits::distantPast && !lastLine.record && lastLine.lineFeed >= 0
            && lastLine.lineFeed + 1 == line.offset)
            record.date = lastReading->date;
        // The same response again in this file counts once.
        if (record.identity == 0 || !holdsIdentity(record.identity)) {
            if (record.identity != 0)
                identitiesAdded.insert(record.identity);
            if (record.date != CodexLimits::distantPast)
                dated(record.date);
            else
                waiting.push_back(records.size());
            records.push_back(record);
        }
        if (line.namedTurn != 0)
            turn = line.namedTurn;
        if (!firstRecordLine)
            firstRecordLine = lines.size();
        recordLines.push_back(RecordLine{lines.size(), record.metrics, line.thread, line.namedTurn});
        lastLine = TokenLine{line.offset, line.lineFeed, 0, turn, 0, true};
        lines.push_back(lastLine);
        return;
    }
    }
}

bool CodexRolloutReader::ReadOn::holdsIdentity(std::uint64_t identity) const
{
    return std::binary_search(identities.begin(), identities.end(), identity) || identitiesAdded.contains(identity);
}

void CodexRolloutReader::ReadOn::keepIdentities()
{
    if (identitiesAdded.empty())
        return;
    const std::size_t kept = identities.size();
    identities.insert(identities.end(), identitiesAdded.begin(), identitiesAdded.end());
    std::sort(identities.begin() + std::ptrdiff_t(kept), identities.end());
    std::inplace_merge(identities.begin(), identities.begin() + std::ptrdiff_t(kept), identities.end());
    identitiesAdded = {};
}

void CodexRolloutReader::ReadOn::keepFromFrontier()
{
    std::erase_if(bases, [&](const BaseShown& base) { return base.line < frontier; });
    lines.dropBefore(frontier);
    std::size_t firstReading = readings.size();
    for (const TokenLine& line : lines.items) {
        if (!line.record) {
            firstReading = line.reading;
            break;
        }
    }
    readings.dropBefore(firstReading);
    claimed.dropBefore(firstReading);
    recordLines.dropBefore(counted.nextRecord);
    records.dropBefore(counted.records);
    if (waiting.capacity() > 2 * waiting.size() + 16)
        waiting.shrink_to_fit();
    if (bases.capacity() > 2 * bases.size() + 16)
        bases.shrink_to_fit();
}

std::size_t CodexRolloutReader::ReadOn::heldBytes() const
{
    // A hash node holds its value, a link and the cached hash; each bucket a pointer.
    const auto mapBytes = [](const auto& map) {
        return map.size() * (sizeof(*map.begin()) + 2 * sizeof(void*)) + map.bucket_count() * sizeof(void*);
    };
    return lines.heldBytes() + readings.heldBytes() + claimed.heldBytes() + recordLines.heldBytes()
           + records.heldBytes() + waiting.capacity() * sizeof(std::size_t) + bases.capacity() * sizeof(BaseShown)
           + mapBytes(differs) + mapBytes(counted.sameBase) + mapBytes(identitiesAdded);
}

CodexRolloutReader::KeptReads CodexRolloutReader::keptReads() const
{
    KeptReads kept;
    for (const auto& [path, entry] : m_cache) {
        if (!entry.readOn)
            continue;
        kept.lineBytes += entry.readOn->heldBytes();
        kept.identityBytes += entry.readOn->identityBytes();
        kept.recordLines += entry.readOn->recordLines.size();
        kept.settledRecords += entry.readOn->settledRecords;
    }
    return kept;
}

CodexRolloutReader::FileRead CodexRolloutReader::readFile(const std::string& path)
{
    ReadOn state;
    return readFile(path, state, std::nullopt, FileRead());
}

CodexRolloutReader::FileRead CodexRolloutReader::readFile(const std::string& path, ReadOn& state,
                                                          std::optional<std::int64_t> size, FileRead given)
{
    const auto turnKey = [](std::string_view id) { return std::max<std::uint64_t>(1, std::hash<std::string_view>()(id)); };
    const std::int64_t readFrom = state.end;
    // The line offered last is added once the next is offered, or once the read ended past its
    // line feed: a last line without one counts while it is the last, but may still be written
    // on, so the lines kept end before it and the next read begins with it.
    std::optional<ReadOn::Line> pending;
    // The bytes of the last token lines read, for the digests of those kept: they are the last
    // ones but where records stay unsettled a long way back.
    std::array<CopiedLine, 8> copied;
    std::size_t copies = 0;
    FileRead read;
    read.points = std::move(given.points);
    read.records = std::move(given.records);
    read.readingsAlone = std::move(given.readingsAlone);
    // A long read counts what stands as it goes, as a read that ended there and went on would, so
    // that what it holds is the unsettled tail rather than the file's history; where nothing
    // settles, the tail held doubles between two counts.
    constexpr std::size_t countEvery = 1024;
    std::size_t countAt = countEvery;
    const auto add = [&](const ReadOn::Line& line) {
        state.add(line);
        if (state.lines.items.size() < countAt)
            return;
        state.keepIdentities();
        countRead(state, read);
        state.keepFromFrontier();
        countAt = std::max(countEvery, 2 * state.lines.items.size());
    };
    static constexpr std::string_view needles[] = {tokenLineNeedle, turnNeedle, taskNeedle};
    read.outcome = m_streamer.forEachLineWithAny(
        QFile::decodeName(QByteArray::fromStdString(path)), needles,
        [&](simdjson::dom::object object) {
            using Kind = ReadOn::Line::Kind;
            ReadOn::Line line;
            if (std::string_view id; object["payload"]["turn_id"].get(id) == simdjson::SUCCESS && !id.empty())
                line.namedTurn = turnKey(id);
            std::string_view type;
            if (object["type"].get(type) == simdjson::SUCCESS && type == "turn_context") {
                line.kind = Kind::turnContext;
            } else if (object["payload"]["type"].get(type) == simdjson::SUCCESS && type == "task_started") {
                line.kind = Kind::taskStarted;
            } else if (auto event = codexEvent(object)) {
                line.kind = Kind::reading;
                line.point = event->first;
                line.limits = event->second;
                line.last = codexLastUsage(object);
            } else if (auto record = codexRecord(object)) {
                line.kind = Kind::record;
                line.record = *record;
                line.thread = codexThreadUsage(object);
            } else {
                return;
            }
            line.offset = m_streamer.lineOffset();
            line.lineFeed = line.offset + std::int64_t(m_streamer.lineLength());
            if (line.kind == Kind::reading || line.kind == Kind::record) {
                CopiedLine& copy = copied[copies++ % copied.size()];
                copy.offset = line.offset;
                copy.bytes.assign(m_streamer.lineBytes());
            }
            if (pending)
                add(*pending);
            pending = line;
        },
        JsonLineStreamer::defaultLineCap, JsonLineStreamer::Span{state.end, size});
    state.end = m_streamer.wholeLinesEnd();
    const bool unfinished = pending && pending->offset >= state.end;
    if (pending && !unfinished)
        state.add(*pending);
    state.keepIdentities();
    countRead(state, read);
    read.limits = state.limits;
    state.keepFromFrontier();
    if (unfinished) {
        ReadOn withLast = state;
        withLast.add(*pending);
        withLast.keepIdentities();
        countRead(withLast, read);
        read.limits = withLast.limits;
    }
    // Lines that cannot be told again to be as they were are read again from the file's head.
    if (!digestKeptLines(path, state, readFrom, copied))
        state = ReadOn();
    return read;
}

void CodexRolloutReader::countRead(ReadOn& state, FileRead& read)
{
    ReadOn::Counted& counted = state.counted;
    // The records given before that had their times then are given as they were; those that
    // waited for one take the last time read until a line gives them theirs.
    read.records.resize(counted.records);
    read.records.insert(read.records.end(), state.records.items.begin(), state.records.items.end());
    for (const std::size_t i : state.waiting)
        read.records[i].date = state.lastDate;
    // A file with no time at all has none to give.
    read.records.erase(std::remove_if(read.records.begin() + std::ptrdiff_t(counted.records), read.records.end(),
                                      [](const CodexRecord& record) { return record.date == CodexLimits::distantPast; }),
                       read.records.end());
    std::size_t dated = state.waiting.empty() ? state.records.size() : state.waiting.front();
    for (std::size_t r = counted.records; r < dated; ++r) {
        if (state.records[r].date == CodexLimits::distantPast) {
            dated = r;
            break;
        }
    }
    counted.records = std::max(counted.records, dated);
    countReadings(state, pairRecords(state), read);
}

CodexRolloutReader::Pairing CodexRolloutReader::pairRecords(ReadOn& state)
{
    // Each record accounts for the reading that carries its usage: that reading's last usage is
    // the record's, and its totals are the thread's after the response where the record writes
    // them. It lies in the record's turn, never in another (a turn an older release wrote after a
    // record whose reading never came, or one it wrote before): after it as current releases write
    // them, three lines on when the response ends in a tool call, whose lines come between; or
    // just before it, as some releases write them. Equal usages in a row pair one to one, in file
    // order. A reading written again carries nothing of its own and pairs with none. Where no
    // reading carries the totals a record writes (they need not be the readings' once an older
    // release began the file), or the record writes none, its usage alone tells its reading, the
    // one just before it first: a reading after it may be the next response's. A compaction by
    // the default provider is written as its record alone, then the reading that reports the
    // compaction (a last usage of no input and no output): where no reading just before the
    // record carries its usage, that reading is the record's, whatever is written after it. A
    // reading whose record is not written yet counts alone, and a record whose reading is not
    // written yet counts, until the other comes. When a pairing settles is ReadOn's settle rule.
    using Reading = ReadOn::Reading;
    using BaseShown = ReadOn::BaseShown;
    Pairing pairing{{}, state.bases};
    const auto& lines = state.lines;
    const auto& readings = state.readings;
    const auto& recordLines = state.recordLines;
    auto& claimed = state.claimed;
    const std::size_t settled = state.settledRecords;
    if (settled == recordLines.size())
        return pairing;
    const auto key = [](const AgentTokenMetrics& usage) {
        return mixed(std::uint64_t(usage.totalTokens) + 0x9e3779b97f4a7c15ULL * std::uint64_t(usage.inputTokens)
                     + 0xc2b2ae3d27d4eb4fULL * std::uint64_t(usage.outputTokens)
                     + 0x165667b19e3779f9ULL * std::uint64_t(usage.cachedTokens));
    };
    // The token lines of the readings that may carry a response, by their last usage, in file
    // order: those from the frontier on, the only ones a record not settled may take.
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> carrying;
    for (std::size_t t = lines.from; t < lines.size(); ++t) {
        if (lines[t].record)
            continue;
        const Reading& reading = readings[lines[t].reading];
        if (reading.last && !reading.repeated)
            carrying[key(*reading.last)].push_back(t);
    }
    // A turn's records end where a record of another turn is written: up to there (`until`, a
    // token line) a record's reading may follow it.
    std::vector<std::size_t> until(recordLines.size() - settled, lines.size());
    std::optional<std::size_t> next; // the next record that names its turn
    for (std::size_t r = recordLines.size(); r-- > settled;) {
        if (recordLines[r].turn == 0)
            continue;
        if (next)
            until[r - settled]
                = recordLines[*next].turn == recordLines[r].turn ? until[*next - settled] : recordLines[*next].line;
        next = r;
    }
    // By turn, the first line at which a record not settled showed the two bases to differ.
    std::unordered_map<std::uint64_t, std::size_t> differsUnsettled;
    const auto differsBefore = [&](std::uint64_t turn, std::size_t line) {
        for (const auto* shown : {&state.differs, &differsUnsettled}) {
            if (const auto found = shown->find(turn); found != shown->end() && found->second < line)
                return true;
        }
        return false;
    };
    bool settling = true;
    for (std::size_t r = settled; r < recordLines.size(); ++r) {
        const ReadOn::RecordLine& record = recordLines[r];
        const std::uint64_t recordTurn = lines[record.line].turn;
        const std::size_t reach = until[r - settled];
        const auto inTurn = [&](std::size_t t) { return recordTurn == 0 || lines[t].turn == 0 || lines[t].turn == recordTurn; };
        const auto carries = [&](std::size_t t, bool totals) {
            const Reading& reading = readings[lines[t].reading];
            return !claimed[lines[t].reading] && !reading.repeated && reading.last == std::optional(record.usage)
                   && (!totals || !record.thread || reading.point.metrics == *record.thread) && inTurn(t);
        };
        const auto found = carrying.find(key(record.usage));
        const auto forward = [&](bool totals) -> std::optional<std::size_t> {
            if (found == carrying.end())
                return std::nullopt;
            const std::vector<std::size_t>& candidates = found->second;
            for (auto it = std::lower_bound(candidates.begin(), candidates.end(), record.line);
                 it != candidates.end() && *it < reach; ++it) {
                if (carries(*it, totals))
                    return *it;
            }
            return std::nullopt;
        };
        // The reading just before it, past readings written again.
        std::size_t before = record.line;
        while (before > lines.from && !lines[before - 1].record && readings[lines[before - 1].reading].repeated)
            --before;
        const bool readingBefore = before > lines.from && !lines[before - 1].record;
        const auto backward = [&](bool totals) -> std::optional<std::size_t> {
            return readingBefore && carries(before - 1, totals) ? std::optional(before - 1) : std::nullopt;
        };
        // The reading written next, when it reports a compaction.
        const auto compaction = [&]() -> std::optional<std::size_t> {
            const std::size_t t = record.line + 1;
            if (t >= reach || lines[t].record || claimed[lines[t].reading] || !inTurn(t))
                return std::nullopt;
            const std::optional<AgentTokenMetrics>& last = readings[lines[t].reading].last;
            const bool reportsCompaction = last && last->inputTokens == 0 && last->cachedTokens == 0 && last->outputTokens == 0;
            return reportsCompaction ? std::optional(t) : std::nullopt;
        };
        const bool reachesEnd = reach == lines.size();
        const bool byTotals = record.thread && !differsBefore(recordTurn, record.line);
        bool open = false;
        std::optional<std::size_t> paired = backward(false) ? std::nullopt : compaction();
        if (!paired && byTotals) {
            paired = forward(true);
            open |= !paired && reachesEnd;
            if (!paired)
                paired = backward(true);
        }
        if (!paired)
            paired = backward(false);
        if (!paired)
            paired = forward(false);
        if (!paired)
            paired = compaction();
        open |= !paired && reachesEnd;
        if (open)
            settling = false;
        if (settling)
            state.settledRecords = r + 1;
        if (!paired)
            continue;
        const auto claim = [&](std::size_t reading) {
            claimed[reading] = 1;
            if (!settling)
                pairing.claimedUnsettled.push_back(reading);
        };
        claim(lines[*paired].reading);
        if (record.thread) {
            const BaseShown base{std::max(*paired, record.line), recordTurn,
                                 readings[lines[*paired].reading].point.metrics == *record.thread};
            pairing.bases.push_back(base);
            if (settling)
                state.bases.push_back(base);
            if (!base.same) {
                const auto [shown, added] = (settling ? state.differs : differsUnsettled).try_emplace(base.turn, base.line);
                if (!added)
                    shown->second = std::min(shown->second, base.line);
            }
        }
        // The readings written again between them carry the same response.
        if (*paired < record.line) {
            for (std::size_t t = *paired + 1; t < record.line; ++t)
                claim(lines[t].reading);
        }
    }
    return pairing;
}

void CodexRolloutReader::countReadings(ReadOn& state, Pairing pairing, FileRead& read)
{
    // Before the first record, the readings are the file's points: the copies a session may begin
    // with are told among them. After it, a reading no record accounts for adds what it moved over
    // the reading before it, or its own usage when it is the file's first; but one whose totals
    // are those the records of its turn brought the thread to reports what they counted already
    // (a release that writes the turn's sum once, after its responses' records), where the turn
    // shows the two totals to count alike. Elsewhere such an equality is a coincidence.
    // The count stands up to ReadOn's frontier: it goes on from where it stood to there, and
    // counts the lines after it without keeping them.
    using BaseShown = ReadOn::BaseShown;
    std::vector<BaseShown>& bases = pairing.bases;
    std::stable_sort(bases.begin(), bases.end(), [](const BaseShown& a, const BaseShown& b) { return a.line < b.line; });
    const auto& lines = state.lines;
    const auto& readings = state.readings;
    const auto& recordLines = state.recordLines;
    ReadOn::Counted& counted = state.counted;
    const std::size_t recordsFrom = state.firstRecordLine.value_or(lines.size());
    std::size_t frontier
        = state.settledRecords < recordLines.size() ? recordLines[state.settledRecords].line : lines.size();
    while (frontier > lines.from && !lines[frontier - 1].record && readings[lines[frontier - 1].reading].repeated)
        --frontier;
    frontier = std::max(state.frontier, frontier > 0 ? frontier - 1 : 0);
    read.points.resize(counted.points);
    read.readingsAlone.resize(counted.alone);
    read.firstReading = counted.firstReading;
    struct Cursor {
        std::size_t nextBase = 0;
        std::size_t nextRecord = 0;
        std::optional<ReadOn::LastThread> lastThread; // the last record before that writes the thread's totals
        std::optional<AgentTokenMetrics> previous;     // the totals of the last reading before
    };
    Cursor cursor{0, counted.nextRecord, counted.lastThread, counted.previous};
    // What the bases after the frontier show, over what it kept.
    std::unordered_map<std::uint64_t, bool> shownSince;
    const auto countLines = [&](std::size_t from, std::size_t to, bool keeping) {
        std::unordered_map<std::uint64_t, bool>& sameBase = keeping ? counted.sameBase : shownSince;
        const auto shown = [&](std::uint64_t turn) -> std::optional<bool> {
            if (const auto found = sameBase.find(turn); found != sameBase.end())
                return found->second;
            if (!keeping) {
                if (const auto found = counted.sameBase.find(turn); found != counted.sameBase.end())
                    return found->second;
            }
            return std::nullopt;
        };
        for (std::size_t t = from; t < to; ++t) {
            if (lines[t].record) {
                for (; cursor.nextRecord < recordLines.size() && recordLines[cursor.nextRecord].line <= t;
                     ++cursor.nextRecord) {
                    const ReadOn::RecordLine& record = recordLines[cursor.nextRecord];
                    if (record.thread)
                        cursor.lastThread = ReadOn::LastThread{lines[record.line].turn, *record.thread};
                }
                continue;
            }
            for (; cursor.nextBase < bases.size() && bases[cursor.nextBase].line < t; ++cursor.nextBase)
                sameBase[bases[cursor.nextBase].turn] = bases[cursor.nextBase].same;
            const ReadOn::Reading& reading = readings[lines[t].reading];
            const bool reportsRecords = cursor.lastThread && lines[t].turn != 0 && cursor.lastThread->turn == lines[t].turn
                                        && shown(lines[t].turn) == std::optional(true)
                                        && reading.point.metrics == cursor.lastThread->totals;
            if (!state.claimed[lines[t].reading] && !(t >= recordsFrom && reportsRecords)) {
                if (t < recordsFrom) {
                    if (read.points.empty()) {
                        read.firstReading
                            = CodexHead::FirstReading{reading.point.date, reading.point.metrics, reading.base};
                        if (keeping)
                            counted.firstReading = read.firstReading;
                    }
                    read.points.push_back(reading.point);
                } else {
                    read.readingsAlone.push_back(Increment{
                        reading.point.date,
                        cursor.previous ? reading.point.metrics.subtracting(*cursor.previous) : ownUsage(reading.last), 0});
                }
            }
            cursor.previous = reading.point.metrics;
        }
    };
    countLines(state.frontier, frontier, true);
    // The bases before the frontier are all settled: what they show is kept, and they are kept no
    // more.
    for (; cursor.nextBase < bases.size() && bases[cursor.nextBase].line < frontier; ++cursor.nextBase)
        counted.sameBase[bases[cursor.nextBase].turn] = bases[cursor.nextBase].same;
    state.frontier = frontier;
    counted.points = read.points.size();
    counted.alone = read.readingsAlone.size();
    counted.nextRecord = cursor.nextRecord;
    counted.lastThread = cursor.lastThread;
    counted.previous = cursor.previous;
    countLines(frontier, lines.size(), false);
    for (const std::size_t reading : pairing.claimedUnsettled)
        state.claimed[reading] = 0;
}

CodexRolloutReader::CachedFile& CodexRolloutReader::parsedFile(const LogFile& file, const FileIdentity& identity,
                                                               bool needsTimeline, std::deque<CachedFile>& scratch)
{
    const FileSignature signature = file.signature();
    auto cached = m_cache.find(file.path);
    // Another file put in its place is read as a new one.
    if (cached != m_cache.end() && cached->second.identity != identity) {
        m_cache.erase(cached);
        cached = m_cache.end();
    }
    if (cached != m_cache.end() && cached->second.signature == signature
        && (!needsTimeline || cached->second.readings.fromHead))
        return cached->second;

    // A file that is what it was, or only grew, has the head it had: a new file, one written
    // anew, or one whose first line was unfinished, is read from its head again.
    // The digest of the bytes before the file's end comes from an opening the read makes anyway.
    std::optional<std::uint64_t> digest;
    bool grew = false;
    if (cached != m_cache.end()) {
        if (cached->second.signature == signature) {
            grew = true;
            digest = cached->second.endDigest;
        } else {
            grew = stillHolds(
                HeldFile{{file.path, cached->second.signature.modifiedNanoseconds, cached->second.signature.size,
                          cached->second.signature.changedNanoseconds},
                         cached->second.identity,
                         cached->second.endDigest},
                file, identity, &digest, cached->second.readOn.get());
        }
    }
    // The same bytes under a new stamp (a change of mode or owner): nothing to read again.
    if (grew && file.size == cached->second.signature.size && (!needsTimeline || cached->second.readings.fromHead)) {
        cached->second.signature = signature;
        return cached->second;
    }
    const std::uint64_t writtenAnew = grew ? cached->second.writtenAnew : ++m_writtenAnew;
    // The head is kept while the file only grows. The decision on its copies goes with the file:
    // whether it still stands is judged with the others' (stands).
    const CachedFile* known = grew && cached->second.head.whole ? &cached->second : nullptr;
    CodexHead head;
    CodexDecision decision = cached != m_cache.end() ? std::move(cached->second.decision) : CodexDecision();
    if (known) {
        head = known->head;
        // A file that grew may hold the first reading it did not hold before.
        head.firstReadingSought = known->head.firstReadingSought && signature == known->signature;
    } else {
        head = readHead(file.path, !needsTimeline, file.size, &digest);
    }
    // What was read of a file that only grew is read on from where it ended: what its read kept,
    // and how far its bytes were searched for a record.
    std::unique_ptr<ReadOn> readOn = grew ? std::move(cached->second.readOn) : nullptr;
    std::int64_t searched = grew ? cached->second.searched : 0;
    bool recordFound = grew && cached->second.recordFound;

    // A file with records is read whole: they are its usage, and its last reading's totals leave
    // out what they alone tell (compactions). The whole read finds its first reading too.
    const RegularFile opened = needsTimeline ? RegularFile()
                                             : RegularFile::openNative(file.path.c_str(), RegularFile::Links::refuse);
    bool recordFree = false;
    if (opened.isOpen() && !recordFound) {
        std::int64_t reached = 0;
        if (const std::optional<bool> found = searchRecords(opened, searched, reached)) {
            recordFound = *found;
            recordFree = !*found;
            if (recordFree)
                searched = reached;
        }
    }
    if (recordFree) {
        if (auto last = lastReading(opened)) {
            // Whether a session that names no parent may begin with a copy shows at its head,
            // beyond the part read of it here when its first turn was very long.
            if (head.parentId.empty())
                firstReadingOf(file.path, head);
            // Read from its end, a session's usage is added at its last reading: right only when
            // it began on that reading's day. One that ran past midnight is read whole, so that
            // each increment lands on its own day.
            if (withinOneDay(head, last->point.date)) {
                CachedFile& entry = m_cache[file.path];
                entry = CachedFile{signature,
                                   identity,
                                   digest.value_or(0),
                                   std::move(head),
                                   Readings{{last->point}, false},
                                   last->limits,
                                   std::move(decision),
                                   {},
                                   {},
                                   writtenAnew,
                                   nullptr,
                                   searched,
                                   false};
                return entry;
            }
        }
    }

    // What the last read of a file that grew gave, which this one goes on from.
    FileRead given;
    if (readOn) {
        given.points = std::move(cached->second.readings.points);
        given.records = std::move(cached->second.records);
        given.readingsAlone = std::move(cached->second.readingsAlone);
        // What stood of the last read is the start of what it gave, or the file is read anew.
        if (given.points.size() < readOn->counted.points || given.readingsAlone.size() < readOn->counted.alone
            || given.records.size() < readOn->counted.records) {
            readOn.reset();
            given = FileRead();
        }
    }
    if (!readOn)
        readOn = std::make_unique<ReadOn>();
    auto [points, records, readingsAlone, limits, outcome, first]
        = readFile(file.path, *readOn, file.size, std::move(given));
    // Its readings after its first record count nothing of its own.
    head.firstReading = points.empty() ? std::nullopt : first;
    head.firstReadingSought = true;
    CachedFile entry{signature,
                     identity,
                     digest.value_or(0),
                     std::move(head),
                     Readings{std::move(points), true},
                     limits,
                     std::move(decision),
                     std::move(records),
                     std::move(readingsAlone),
                     writtenAnew,
                     std::move(readOn),
                     searched,
                     recordFound};
    // A file read only in part is used for this scan but not cached, so the next scan tries
    // again instead of hiding its usage until the file changes.
    if (outcome != JsonLineStreamer::Outcome::complete) {
        m_cache.erase(file.path);
        entry.readOn.reset();
        return scratch.emplace_back(std::move(entry));
    }
    CachedFile& stored = m_cache[file.path];
    stored = std::move(entry);
    return stored;
}

CodexRolloutReader::CodexRolloutReader(UserCalendar calendar, JsonLineStreamer& streamer)
    : m_calendar(std::move(calendar))
    , m_streamer(streamer)
{
}

CodexRolloutReader::~CodexRolloutReader() = default;

void CodexRolloutReader::clear()
{
    m_cache.clear();
    m_unlisted.clear();
    m_unlistedMet.clear();
    m_last = LastScan();
    m_unlistedWalk.reset();
    m_tailBuffer.reset();
    m_tailCapacity = 0;
}

CodexRolloutReader::Scan CodexRolloutReader::read(const Folders& folders, const RangeStarts& starts)
{
    // A session that began the day before shows up under that day's folder; and a week that
    // began last month must be whole.
    const QDateTime listingStart = starts.earliest().toTimeZone(m_calendar.timeZone).addDays(-1).toUTC();
    Scan scan;
    std::uint64_t leftOut = 0;
    std::vector<FileIdentity> identities;
    const std::vector<LogFile> files = listRollouts(folders, listingStart, scan.capped, leftOut, identities);
    const auto sameStarts = [&](const RangeStarts& other) {
        return other.today == starts.today && other.week == starts.week && other.month == starts.month;
    };
    ListingView listing(folders, files, identities, leftOut);
    const bool sameListing = m_last.folders == folders && m_last.leftOut == leftOut && m_last.files == files
                             && m_last.identities == identities;
    if (sameListing)
        listing.knownDigest(m_last.listingDigest);
    // The same files as the scan before, which read what it needed: nothing is read again while the
    // decisions it kept stand.
    if (m_last.complete && sameListing && sameStarts(m_last.starts)
        && std::all_of(m_cache.begin(), m_cache.end(), [&](auto& kept) {
               return kept.second.decision.grounds.files.empty()
                      || stands(kept.second, kept.first, std::string_view::npos, listing);
           })) {
        scan.limits = m_last.limits;
        scan.unchanged = true;
        scan.complete = true;
        return scan;
    }

    const std::int64_t rangeStart[3] = {starts.today.toMSecsSinceEpoch(), starts.week.toMSecsSinceEpoch(),
                                        starts.month.toMSecsSinceEpoch()};
    const auto readInPart = std::make_shared<std::deque<CachedFile>>();
    std::deque<CachedFile>& scratch = *readInPart;
    std::vector<CachedFile*> entries;
    std::vector<std::int64_t> days;
    entries.reserve(files.size());
    days.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const LogFile& file = files[i];
        const std::int64_t day = sessionDay(file);
        const std::int64_t modified = file.modifiedAt / 1'000'000;
        bool needsTimeline = day >= rangeStart[0];
        for (std::int64_t start : rangeStart)
            needsTimeline |= day < start && modified >= start;
        entries.push_back(&parsedFile(file, identities[i], needsTimeline, scratch));
        days.push_back(day);
    }
    // Files modified before the listing's start, or beyond its cap, were not listed.
    const std::int64_t listedFrom = files.size() == std::size_t(fileCap) ? files.back().modifiedAt / 1'000'000 + 1
                                                                         : listingStart.toMSecsSinceEpoch();
    SessionIndex index(folders, files, identities, leftOut, m_unlistedWalk);
    listing.index = &index;
    listing.entries = &entries;
    // A decision on a session's copies is kept while what it rests on holds; a fork by reference's
    // is worked out at every scan, its chain of files being read once each.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        CachedFile& entry = *entries[i];
        if (entry.head.historyBase)
            continue;
        if (!entry.head.mayBeginWithCopy()) {
            // Nothing to tell apart.
            entry.decision = CodexDecision();
            entry.decision.resolved = true;
        } else if (entry.decision.resolved && !stands(entry, files[i].path, i, listing)) {
            entry.decision = CodexDecision();
        }
    }
    const bool lineagesResolved = resolveLineages(index, listing, files, entries, listedFrom);

    std::vector<std::vector<bool>> recordCopies = copiedRecords(files, entries);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const CachedFile& entry = *entries[i];
        if (entry.limits.observedAt > scan.limits.observedAt)
            scan.limits = entry.limits;
        Session session{files[i].path, days[i], &entry, std::move(recordCopies[i])};
        // Stopped at its first increment: it has one.
        if (!forEachIncrement(session, [](const Increment&) { return false; }))
            scan.sessions.push_back(std::move(session));
    }

    std::unordered_set<std::string_view> listed;
    listed.reserve(files.size());
    for (const LogFile& file : files)
        listed.insert(file.path);
    std::erase_if(m_cache, [&](const auto& entry) { return !listed.contains(entry.first); });
    std::unordered_set<std::string_view> met;
    met.reserve(m_unlistedMet.size());
    for (const auto& [file, identity] : m_unlistedMet)
        met.insert(file.path);
    std::erase_if(m_unlisted, [&](const auto& entry) { return !met.contains(entry.first); });

    // Files read only in part, and copies not yet told from a session's own, are looked at
    // again on the next scan.
    scan.complete = scratch.empty() && lineagesResolved;
    if (!scratch.empty())
        scan.readInPart = readInPart;
    m_last = LastScan{folders,     starts,        files, std::move(identities), leftOut, scan.limits,
                      scan.complete, listing.digestIfMade()};
    return scan;
}
