#pragma once

#include <simdjson.h>

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The one reader of JSON-lines files. It reads the file with pread in 1 MiB pieces, finds line
// ends with memchr/memrchr over new bytes only, tests each line's raw bytes for the needle before
// any parse, drops lines over the cap whole (the rest of an over-long line is skipped up to its
// line feed), and parses the survivors with one reused simdjson DOM parser.
//
// Differences from a permissive JSON reader that the agents' logs need: a UTF-8 byte-order mark
// before a line is ignored, and integers beyond the 64-bit range are read as doubles instead of
// failing the whole line.
//
// Not thread-safe: one instance per thread (the agent thread keeps one per reader).
class JsonLineStreamer {
public:
    static constexpr std::size_t readSize = 1 << 20;
    static constexpr std::size_t defaultLineCap = 16 << 20;

    // The object stays valid until the body returns.
    using Body = std::function<void(simdjson::dom::object)>;

    enum class Outcome {
        // The file could not be opened, or is no regular file (a FIFO, a device, a link): no
        // call was made.
        unopened,
        // A read failed part-way; the lines before the failure (and the partial last line) were
        // offered.
        readFailed,
        // The file was read to its end.
        complete,
        // The body asked for no more lines.
        stopped,
    };

    JsonLineStreamer();
    ~JsonLineStreamer();
    JsonLineStreamer(const JsonLineStreamer&) = delete;
    JsonLineStreamer& operator=(const JsonLineStreamer&) = delete;

    // Calls `body` once per line, in file order, whose raw bytes hold `needle` (must not hold a
    // line feed; empty offers every non-empty line), that is at most `lineCap` bytes long and
    // whose top level parses as a JSON object. A carriage return before the line feed stays in
    // the line; the parser takes it as white space.
    Outcome forEachLine(const QString& path, std::string_view needle, const Body& body,
                        std::size_t lineCap = defaultLineCap);

    // The same for a reader whose records carry what it reads under one of several keys: a line
    // is offered when it holds any of `needles` (none holding a line feed; an empty one offers
    // every non-empty line). They are looked for in one pass over the bytes, fastest when they are
    // at least two bytes long and begin with the same byte, as quoted keys do. A list of none or
    // of more than maximumNeedles is refused: nothing is read, and the outcome is `unopened`.
    static constexpr std::size_t maximumNeedles = 3;
    // The bytes a read takes: from `from`, where a line begins, up to `to` (the file's end when
    // absent). Bytes written past `to` while the file is read are left for a later read.
    struct Span {
        std::int64_t from = 0;
        std::optional<std::int64_t> to;
    };
    Outcome forEachLineWithAny(const QString& path, std::span<const std::string_view> needles, const Body& body,
                               std::size_t lineCap = defaultLineCap);
    Outcome forEachLineWithAny(const QString& path, std::span<const std::string_view> needles, const Body& body,
                               std::size_t lineCap, Span span);
    // After a read: just past the last line feed it met (the span's start when it met none),
    // where a read of the bytes written after them goes on.
    std::int64_t wholeLinesEnd() const { return m_wholeLinesEnd; }

    // Called from a body: no line after this one is offered, and the read ends.
    void stop() { m_stopping = true; }
    // Called from a body: where the line offered begins in its file, and its length without its
    // line feed. Two lines lie next to each other when one begins just after the other's feed.
    std::int64_t lineOffset() const { return m_lineOffset; }
    std::size_t lineLength() const { return m_lineLength; }
    // Called from a body: the line's own bytes, valid until the body returns.
    std::string_view lineBytes() const { return {m_line, m_lineLength}; }

    // Where `needle` first occurs in `text`, or npos: the search of the lines' needle test, for
    // readers that hold the bytes themselves.
    static std::size_t find(std::string_view text, std::string_view needle);

    // Parses one line held elsewhere (the line is copied into padded storage first).
    bool parseObject(std::string_view line, simdjson::dom::object& out);

    // Gives back the read buffer and the parser's storage; they grow again on the next use.
    void releaseMemory();
    // The bytes the read buffer, the parser and its scratch copy hold.
    std::size_t heldBytes() const;

    // Total bytes read by this instance; for the benchmarks.
    std::uint64_t bytesRead() const { return m_bytesRead; }

private:
    // Room for `bytes` plus the parser's padding, keeping the first `keep` bytes.
    void reserve(std::size_t bytes, std::size_t keep);
    // `find(data, length)` gives the first place of a needle in the bytes, or null.
    template <typename Find>
    Outcome readLines(const QString& path, const Find& find, const Body& body, std::size_t lineCap, Span span);
    template <typename Find>
    void offerLines(std::size_t begin, std::size_t lastLineFeed, const Find& find, const Body& body,
                    std::size_t lineCap);
    void offer(const char* line, std::size_t length, const Body& body, std::size_t lineCap);
    bool parsePadded(const char* line, std::size_t length, simdjson::dom::object& out);

    std::unique_ptr<simdjson::dom::parser> m_parser;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity = 0;
    std::string m_scratch;
    std::uint64_t m_bytesRead = 0;
    // Where the buffer's first byte lies in the file, and the line being offered.
    std::int64_t m_bufferOffset = 0;
    std::int64_t m_lineOffset = 0;
    std::size_t m_lineLength = 0;
    const char* m_line = nullptr;
    std::int64_t m_wholeLinesEnd = 0;
    bool m_stopping = false;
};
