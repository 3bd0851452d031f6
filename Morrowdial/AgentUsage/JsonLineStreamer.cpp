#include "AgentUsage/JsonLineStreamer.h"

#include "Platform/RegularFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <type_traits>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr std::string_view byteOrderMark("\xEF\xBB\xBF", 3);

// The needles a line is tested for: one for most readers, several for a reader whose records
// carry their usage under one of several keys, or that follows lines of more than one kind. None
// is empty.
template <std::size_t N> struct Needles {
    std::array<std::string_view, N> texts;
    std::size_t longest = 0;
    std::size_t shortest = 0;
    // Whether every needle begins with the same byte, as quoted keys do.
    bool sameFirst = true;

    explicit Needles(std::span<const std::string_view, N> given)
    {
        std::copy(given.begin(), given.end(), texts.begin());
        longest = shortest = texts[0].size();
        for (const std::string_view text : texts) {
            longest = std::max(longest, text.size());
            shortest = std::min(shortest, text.size());
            sameFirst = sameFirst && text.front() == texts[0].front();
        }
    }
};

// The needles are searched many places at a time: their first and last bytes are compared at 16
// or 32 places at once, and the bytes between only where both match. A needle framed by quotes
// rarely finds two quotes that far apart in the long texts of a log, so few places get that far;
// a single needle also has its second byte compared there, since escaped source text in tool
// results holds many pairs of quotes the needle's length apart. glibc's memmem took about a third
// of a Claude Code scan. Several needles are looked for in the same pass: when they share their
// first byte (quoted keys), a second one costs a load and a compare of its last bytes per step;
// needles that begin differently also have their own first bytes compared. Neither takes a second
// pass over the bytes.
#if defined(__x86_64__)

// Whether a needle whose first and last bytes match at `candidate` is there; with several, which
// of them matched is not known yet, so each is compared whole.
template <std::size_t N> bool matchesAt(const char* candidate, const Needles<N>& needles)
{
    if constexpr (N == 1) {
        const std::string_view needle = needles.texts[0];
        return std::memcmp(candidate + 1, needle.data() + 1, needle.size() - 2) == 0;
    } else {
        return std::any_of(needles.texts.begin(), needles.texts.end(), [candidate](std::string_view needle) {
            return std::memcmp(candidate, needle.data(), needle.size()) == 0;
        });
    }
}

// Looks at the places from `from` on, 16 at a time, while every needle fits after the last of
// them; `from` ends at the first place not looked at. Every needle is at least two bytes long, and
// with `SameFirst` they all begin with the same byte.
template <std::size_t N, bool SameFirst>
const char* scan16(const char* data, std::size_t length, const Needles<N>& needles, std::size_t& from)
{
    __m128i first[N];
    __m128i last[N];
    for (std::size_t k = 0; k < N; ++k) {
        first[k] = _mm_set1_epi8(needles.texts[k].front());
        last[k] = _mm_set1_epi8(needles.texts[k].back());
    }
    [[maybe_unused]] const __m128i second = _mm_set1_epi8(needles.texts[0][1]);
    for (; from + needles.longest - 1 + 16 <= length; from += 16) {
        const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
        __m128i both = _mm_setzero_si128();
        if constexpr (SameFirst) {
            __m128i tailsMatch = _mm_setzero_si128();
            for (std::size_t k = 0; k < N; ++k) {
                const char* tail = data + from + needles.texts[k].size() - 1;
                const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail));
                tailsMatch = _mm_or_si128(tailsMatch, _mm_cmpeq_epi8(tails, last[k]));
            }
            both = _mm_and_si128(_mm_cmpeq_epi8(heads, first[0]), tailsMatch);
        } else {
            for (std::size_t k = 0; k < N; ++k) {
                const char* tail = data + from + needles.texts[k].size() - 1;
                const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail));
                both = _mm_or_si128(both, _mm_and_si128(_mm_cmpeq_epi8(heads, first[k]), _mm_cmpeq_epi8(tails, last[k])));
            }
        }
        if constexpr (N == 1) {
            const __m128i nexts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from + 1));
            both = _mm_and_si128(both, _mm_cmpeq_epi8(nexts, second));
        }
        for (unsigned found = unsigned(_mm_movemask_epi8(both)); found != 0; found &= found - 1) {
            const char* candidate = data + from + unsigned(__builtin_ctz(found));
            if (matchesAt(candidate, needles))
                return candidate;
        }
    }
    return nullptr;
}

// The same, 32 places at a time, on processors with AVX2.
template <std::size_t N, bool SameFirst>
__attribute__((target("avx2"))) const char* scan32(const char* data, std::size_t length, const Needles<N>& needles,
                                                   std::size_t& from)
{
    __m256i first[N];
    __m256i last[N];
    for (std::size_t k = 0; k < N; ++k) {
        first[k] = _mm256_set1_epi8(needles.texts[k].front());
        last[k] = _mm256_set1_epi8(needles.texts[k].back());
    }
    [[maybe_unused]] const __m256i second = _mm256_set1_epi8(needles.texts[0][1]);
    for (; from + needles.longest - 1 + 32 <= length; from += 32) {
        const __m256i heads = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + from));
        __m256i both = _mm256_setzero_si256();
        if constexpr (SameFirst) {
            __m256i tailsMatch = _mm256_setzero_si256();
            for (std::size_t k = 0; k < N; ++k) {
                const char* tail = data + from + needles.texts[k].size() - 1;
                const __m256i tails = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tail));
                tailsMatch = _mm256_or_si256(tailsMatch, _mm256_cmpeq_epi8(tails, last[k]));
            }
            both = _mm256_and_si256(_mm256_cmpeq_epi8(heads, first[0]), tailsMatch);
        } else {
            for (std::size_t k = 0; k < N; ++k) {
                const char* tail = data + from + needles.texts[k].size() - 1;
                const __m256i tails = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tail));
                both = _mm256_or_si256(
                    both, _mm256_and_si256(_mm256_cmpeq_epi8(heads, first[k]), _mm256_cmpeq_epi8(tails, last[k])));
            }
        }
        if constexpr (N == 1) {
            const __m256i nexts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + from + 1));
            both = _mm256_and_si256(both, _mm256_cmpeq_epi8(nexts, second));
        }
        for (unsigned found = unsigned(_mm256_movemask_epi8(both)); found != 0; found &= found - 1) {
            const char* candidate = data + from + unsigned(__builtin_ctz(found));
            if (matchesAt(candidate, needles))
                return candidate;
        }
    }
    return nullptr;
}

#endif

// The first place in [data, data + length) where one of the needles begins, or null.
template <std::size_t N> const char* findNeedle(const char* data, std::size_t length, const Needles<N>& needles)
{
    std::size_t from = 0;
#if defined(__x86_64__)
    if (needles.shortest >= 2) {
        const auto scan = [&]<bool SameFirst>(std::bool_constant<SameFirst>) -> const char* {
            static const bool avx2 = __builtin_cpu_supports("avx2");
            if (avx2) {
                if (const char* hit = scan32<N, SameFirst>(data, length, needles, from))
                    return hit;
            }
            return scan16<N, SameFirst>(data, length, needles, from);
        };
        const char* hit = needles.sameFirst ? scan(std::true_type()) : scan(std::false_type());
        if (hit)
            return hit;
    }
#endif
    if (from >= length)
        return nullptr;
    const char* first = nullptr;
    for (const std::string_view needle : needles.texts) {
        const auto* hit = static_cast<const char*>(::memmem(data + from, length - from, needle.data(), needle.size()));
        if (hit && (!first || hit < first))
            first = hit;
    }
    return first;
}

// The finder of an empty needle: every non-empty line is offered.
struct EveryLine { };

// Whether a line of the buffer is offered: it holds a needle, or no needle was asked for.
template <typename Find> bool holdsNeedle(const Find& find, const char* line, std::size_t length)
{
    if constexpr (std::is_same_v<Find, EveryLine>)
        return true;
    else
        return find(line, length) != nullptr;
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

std::size_t JsonLineStreamer::find(std::string_view text, std::string_view needle)
{
    if (needle.empty())
        return 0;
    const Needles<1> needles(std::span<const std::string_view, 1>(&needle, 1));
    const char* hit = findNeedle(text.data(), text.size(), needles);
    return hit ? std::size_t(hit - text.data()) : std::string_view::npos;
}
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

template <typename Find>
JsonLineStreamer::Outcome JsonLineStreamer::readLines(const QString& path, const Find& find, const Body& body,
                                                      std::size_t lineCap, Span span)
{
    m_wholeLinesEnd = span.from;
    // The logs are listed without their links, so a link here was swapped in after the listing.
    const RegularFile file = RegularFile::open(path, RegularFile::Links::refuse);
    if (!file.isOpen())
        return Outcome::unopened;
    ::posix_fadvise(file.descriptor(), 0, 0, POSIX_FADV_SEQUENTIAL);

    reserve(readSize, 0);
    std::size_t used = 0;    // bytes held in the buffer
    std::size_t scanned = 0; // leading bytes of the buffer known to hold no line feed
    bool skipping = false;   // the rest of an over-long line is being dropped
    off_t offset = off_t(std::max<std::int64_t>(0, span.from));
    Outcome outcome = Outcome::complete;
    m_stopping = false;

    for (;;) {
        reserve(used + readSize, used);
        const std::size_t wanted
            = span.to ? std::size_t(std::clamp<std::int64_t>(*span.to - offset, 0, std::int64_t(readSize))) : readSize;
        if (wanted == 0)
            break;
        ssize_t count;
        do {
            count = ::pread(file.descriptor(), m_buffer.get() + used, wanted, offset);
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
            m_bufferOffset = std::int64_t(offset) - std::int64_t(used);
            if (begin <= last)
                offerLines(begin, last, find, body, lineCap);
            if (m_stopping)
                return Outcome::stopped;
            const std::size_t rest = used - (last + 1);
            m_wholeLinesEnd = std::int64_t(offset) - std::int64_t(rest);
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
        m_bufferOffset = std::int64_t(offset) - std::int64_t(used);
        const char* line = m_buffer.get();
        if (holdsNeedle(find, line, used))
            offer(line, used, body, lineCap);
    }
    return m_stopping ? Outcome::stopped : outcome;
}

template <typename Find>
void JsonLineStreamer::offerLines(std::size_t begin, std::size_t lastLineFeed, const Find& find, const Body& body,
                                  std::size_t lineCap)
{
    const char* const data = m_buffer.get();
    const char* position = data + begin;
    const char* const end = data + lastLineFeed; // the line feed that ends the last whole line
    if constexpr (std::is_same_v<Find, EveryLine>) {
        while (position <= end) {
            const char* lineEnd = static_cast<const char*>(std::memchr(position, '\n', std::size_t(end - position) + 1));
            offer(position, std::size_t(lineEnd - position), body, lineCap);
            if (m_stopping)
                return;
            position = lineEnd + 1;
        }
    } else {
        // Jump from needle to needle: lines without one are never cut out.
        while (position < end) {
            const char* hit = find(position, std::size_t(end - position));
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
}

JsonLineStreamer::Outcome JsonLineStreamer::forEachLine(const QString& path, std::string_view needle,
                                                        const Body& body, std::size_t lineCap)
{
    if (needle.empty())
        return readLines(path, EveryLine(), body, lineCap, Span());
    const Needles<1> needles(std::span<const std::string_view, 1>(&needle, 1));
    return readLines(
        path, [&needles](const char* data, std::size_t length) { return findNeedle(data, length, needles); }, body,
        lineCap, Span());
}

JsonLineStreamer::Outcome JsonLineStreamer::forEachLineWithAny(const QString& path,
                                                               std::span<const std::string_view> needles,
                                                               const Body& body, std::size_t lineCap)
{
    return forEachLineWithAny(path, needles, body, lineCap, Span());
}

JsonLineStreamer::Outcome JsonLineStreamer::forEachLineWithAny(const QString& path,
                                                               std::span<const std::string_view> needles,
                                                               const Body& body, std::size_t lineCap, Span span)
{
    // Checked in every build: a list read with some of its needles left out would miss lines
    // without a word.
    if (needles.empty() || needles.size() > maximumNeedles)
        return Outcome::unopened;
    // Every line holds the empty text.
    if (std::any_of(needles.begin(), needles.end(), [](std::string_view needle) { return needle.empty(); }))
        return readLines(path, EveryLine(), body, lineCap, span);
    const auto withAny = [&]<std::size_t N>(std::integral_constant<std::size_t, N>) {
        const Needles<N> set(needles.first<N>());
        return readLines(
            path, [&set](const char* data, std::size_t length) { return findNeedle(data, length, set); }, body,
            lineCap, span);
    };
    static_assert(maximumNeedles == 3);
    switch (needles.size()) {
    case 1:
        return withAny(std::integral_constant<std::size_t, 1>());
    case 2:
        return withAny(std::integral_constant<std::size_t, 2>());
    default:
        return withAny(std::integral_constant<std::size_t, 3>());
    }
}

void JsonLineStreamer::offer(const char* line, std::size_t length, const Body& body, std::size_t lineCap)
{
    if (length == 0 || length > lineCap)
        return;
    m_lineOffset = m_bufferOffset + (line - m_buffer.get());
    m_lineLength = length;
    m_line = line;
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
