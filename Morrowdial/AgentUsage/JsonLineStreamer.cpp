#include "AgentUsage/JsonLineStreamer.h"

#include "Platform/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr std::string_view byteOrderMark("\xEF\xBB\xBF", 3);

// The needle is searched many places at a time: its first, second and last bytes are compared at
// 16 or 32 places at once, and the bytes between only where all three match. Escaped source text
// in tool results holds many pairs of quotes the needle's length apart; the second byte keeps
// those from reaching the full compare. glibc's memmem took about a third of a Claude Code scan.
#if defined(__x86_64__)

bool matchesAt(const char* candidate, std::string_view needle)
{
    return std::memcmp(candidate + 1, needle.data() + 1, needle.size() - 2) == 0;
}

// Looks at the places from `from` on, 16 at a time, while the needle fits after the last of them;
// `from` ends at the first place not looked at. The needle is at least two bytes long.
const char* scan16(const char* data, std::size_t length, std::string_view needle, std::size_t& from)
{
    const std::size_t size = needle.size();
    const __m128i first = _mm_set1_epi8(needle.front());
    const __m128i second = _mm_set1_epi8(needle[1]);
    const __m128i last = _mm_set1_epi8(needle.back());
    for (; from + size - 1 + 16 <= length; from += 16) {
        const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
        const __m128i nexts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from + 1));
        const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from + size - 1));
        const __m128i both = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(heads, first), _mm_cmpeq_epi8(nexts, second)),
                                           _mm_cmpeq_epi8(tails, last));
        for (unsigned found = unsigned(_mm_movemask_epi8(both)); found != 0; found &= found - 1) {
            const char* candidate = data + from + unsigned(__builtin_ctz(found));
            if (matchesAt(candidate, needle))
                return candidate;
        }
    }
    return nullptr;
}

// The same, 32 places at a time, on processors with AVX2.
__attribute__((target("avx2"))) const char* scan32(const char* data, std::size_t length, std::string_view needle,
                                                   std::size_t& from)
{
    const std::size_t size = needle.size();
    const __m256i first = _mm256_set1_epi8(needle.front());
    const __m256i second = _mm256_set1_epi8(needle[1]);
    const __m256i last = _mm256_set1_epi8(needle.back());
    for (; from + size - 1 + 32 <= length; from += 32) {
        const __m256i heads = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + from));
        const __m256i nexts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + from + 1));
        const __m256i tails = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + from + size - 1));
        const __m256i both = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpeq_epi8(heads, first), _mm256_cmpeq_epi8(nexts, second)),
            _mm256_cmpeq_epi8(tails, last));
        for (unsigned found = unsigned(_mm256_movemask_epi8(both)); found != 0; found &= found - 1) {
            const char* candidate = data + from + unsigned(__builtin_ctz(found));
            if (matchesAt(candidate, needle))
                return candidate;
        }
    }
    return nullptr;
}

#endif

// The first place of `needle` in [data, data + length), or null.
const char* findNeedle(const char* data, std::size_t length, std::string_view needle)
{
    std::size_t from = 0;
#if defined(__x86_64__)
    if (needle.size() >= 2) {
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2) {
            if (const char* hit = scan32(data, length, needle, from))
                return hit;
        }
        if (const char* hit = scan16(data, length, needle, from))
            return hit;
    }
#endif
    if (from >= length)
        return nullptr;
    return static_cast<const char*>(::memmem(data + from, length - from, needle.data(), needle.size()));
}

// Copies `line` with every integer literal that has 19 or more digits turned into a decimal
// ("...0" becomes "...0.0"), so the parser reads it as a double instead of rejecting the line.
std::string widenLongIntegers(std::string_view line)
{
    std::string out;
    out.reserve(line.size() + 16);
    bool inString = false;
    for (std::size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (inString) {
            out.push_back(c);
            if (c == '\\' && i + 1 < line.size()) {
                out.push_back(line[i + 1]);
                i += 2;
                continue;
            }
            if (c == '"')
                inString = false;
            ++i;
            continue;
        }
        if (c == '"') {
            inString = true;
            out.push_back(c);
            ++i;
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t j = i + (c == '-' ? 1 : 0);
            const std::size_t digitsStart = j;
            while (j < line.size() && line[j] >= '0' && line[j] <= '9')
                ++j;
            const bool integral = j == line.size() || (line[j] != '.' && line[j] != 'e' && line[j] != 'E');
            out.append(line.substr(i, j - i));
            if (integral && j - digitsStart >= 19)
                out.append(".0");
            i = j;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

} // namespace

JsonLineStreamer::JsonLineStreamer() : m_parser(std::make_unique<simdjson::dom::parser>()) {}
JsonLineStreamer::~JsonLineStreamer() = default;

void JsonLineStreamer::reserve(std::size_t bytes, std::size_t keep)
{
    const std::size_t needed = bytes + simdjson::SIMDJSON_PADDING;
    if (needed <= m_capacity)
        return;
    const std::size_t capacity = std::max(needed, m_capacity * 2);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (m_buffer && keep > 0)
        std::memcpy(grown.get(), m_buffer.get(), keep);
    m_buffer = std::move(grown);
    m_capacity = capacity;
}

void JsonLineStreamer::releaseMemory()
{
    m_buffer.reset();
    m_capacity = 0;
    // Assigning an empty string would keep the storage: only a swap hands it back.
    std::string().swap(m_scratch);
    m_parser = std::make_unique<simdjson::dom::parser>();
}

std::size_t JsonLineStreamer::heldBytes() const
{
    // An empty string's own inline room holds nothing of the heap.
    return m_capacity + (m_scratch.capacity() - std::string().capacity()) + m_parser->capacity();
}

JsonLineStreamer::Outcome JsonLineStreamer::forEachLine(const QString& path, std::string_view needle,
                                                        const Body& body, std::size_t lineCap)
{
    // The logs are listed without their links, so a link here was swapped in after the listing.
    const RegularFile file = RegularFile::open(path, RegularFile::Links::refuse);
    if (!file.isOpen())
        return Outcome::unopened;
    ::posix_fadvise(file.descriptor(), 0, 0, POSIX_FADV_SEQUENTIAL);

    reserve(readSize, 0);
    std::size_t used = 0;    // bytes held in the buffer
    std::size_t scanned = 0; // leading bytes of the buffer known to hold no line feed
    bool skipping = false;   // the rest of an over-long line is being dropped
    off_t offset = 0;
    Outcome outcome = Outcome::complete;
    m_stopping = false;

    for (;;) {
        reserve(used + readSize, used);
        ssize_t count;
        do {
            count = ::pread(file.descriptor(), m_buffer.get() + used, readSize, offset);
        } while (count < 0 && errno == EINTR);
        if (count < 0) {
            outcome = Outcome::readFailed;
            break;
        }
        if (count == 0)
            break;
        offset += count;
        m_bytesRead += std::uint64_t(count);
        used += std::size_t(count);

        char* const data = m_buffer.get();
        const char* lastLineFeed = static_cast<const char*>(::memrchr(data + scanned, '\n', used - scanned));
        if (!lastLineFeed) {
            scanned = used;
        } else {
            std::size_t begin = 0;
            if (skipping) {
                const char* first = static_cast<const char*>(std::memchr(data + scanned, '\n', used - scanned));
                begin = std::size_t(first - data) + 1;
                skipping = false;
            }
            const std::size_t last = std::size_t(lastLineFeed - data);
            if (begin <= last)
                offerLines(begin, last, needle, body, lineCap);
            if (m_stopping)
                return Outcome::stopped;
            const std::size_t rest = used - (last + 1);
            std::memmove(data, data + last + 1, rest);
            used = rest;
            scanned = rest;
        }
        if (used > lineCap) {
            used = 0;
            scanned = 0;
            skipping = true;
        }
    }

    if (!skipping && used > 0) {
        const char* line = m_buffer.get();
        if (needle.empty() || findNeedle(line, used, needle))
            offer(line, used, body, lineCap);
    }
    return m_stopping ? Outcome::stopped : outcome;
}

void JsonLineStreamer::offerLines(std::size_t begin, std::size_t lastLineFeed, std::string_view needle,
                                  const Body& body, std::size_t lineCap)
{
    const char* const data = m_buffer.get();
    const char* position = data + begin;
    const char* const end = data + lastLineFeed; // the line feed that ends the last whole line
    if (needle.empty()) {
        while (position <= end) {
            const char* lineEnd = static_cast<const char*>(std::memchr(position, '\n', std::size_t(end - position) + 1));
            offer(position, std::size_t(lineEnd - position), body, lineCap);
            if (m_stopping)
                return;
            position = lineEnd + 1;
        }
        return;
    }
    // Jump from needle to needle: lines without it are never cut out.
    while (position < end) {
        const char* hit = findNeedle(position, std::size_t(end - position), needle);
        if (!hit)
            return;
        const char* before = static_cast<const char*>(::memrchr(position, '\n', std::size_t(hit - position)));
        const char* lineStart = before ? before + 1 : position;
        const char* lineEnd = static_cast<const char*>(std::memchr(hit, '\n', std::size_t(end - hit) + 1));
        offer(lineStart, std::size_t(lineEnd - lineStart), body, lineCap);
        if (m_stopping)
            return;
        position = lineEnd + 1;
    }
}

void JsonLineStreamer::offer(const char* line, std::size_t length, const Body& body, std::size_t lineCap)
{
    if (length == 0 || length > lineCap)
        return;
    simdjson::dom::object object;
    if (parsePadded(line, length, object))
        body(object);
}

bool JsonLineStreamer::parsePadded(const char* line, std::size_t length, simdjson::dom::object& out)
{
    if (length >= byteOrderMark.size() && std::memcmp(line, byteOrderMark.data(), byteOrderMark.size()) == 0) {
        line += byteOrderMark.size();
        length -= byteOrderMark.size();
    }
    simdjson::dom::element root;
    auto error = m_parser->parse(reinterpret_cast<const std::uint8_t*>(line), length, false).get(root);
    if (error == simdjson::NUMBER_ERROR) {
        m_scratch = widenLongIntegers(std::string_view(line, length));
        m_scratch.reserve(m_scratch.size() + simdjson::SIMDJSON_PADDING);
        error = m_parser->parse(reinterpret_cast<const std::uint8_t*>(m_scratch.data()), m_scratch.size(), false)
                    .get(root);
    }
    if (error)
        return false;
    return root.get_object().get(out) == simdjson::SUCCESS;
}

bool JsonLineStreamer::parseObject(std::string_view line, simdjson::dom::object& out)
{
    // The DOM copies what it keeps, so the padded copy may go once the parse is done.
    std::string padded;
    padded.reserve(line.size() + simdjson::SIMDJSON_PADDING);
    padded.assign(line);
    return parsePadded(padded.data(), padded.size(), out);
}
