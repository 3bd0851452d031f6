// Arbitrary bytes through the archive reader and the line splitter, compressed or plain, from a
// buffer or from a source that hands out slices of varying size.
#include "AgentUsage/ArchiveReader.h"

#include "FuzzSupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const bool compressed = data[0] & 1;
    const bool fromBuffer = data[0] & 2;
    static const qint64 kLimits[] = {0, 100, 65536, 4 << 20};
    const qint64 limit = kLimits[(data[0] >> 2) & 3];
    const qsizetype slice = 1 + qsizetype(data[1]) * 257; // 1 to 65,536
    const QByteArray input(reinterpret_cast<const char*>(data) + 2, qsizetype(size) - 2);

    qint64 delivered = 0;
    qint64 lineBytes = 0;
    ArchiveLines lines([&lineBytes](const QByteArray& line) -> ArchiveResult {
        FUZZ_REQUIRE(!line.isEmpty());
        FUZZ_REQUIRE(!line.contains('\n'));
        FUZZ_REQUIRE(line.size() <= ArchiveLines::maxLineLength);
        lineBytes += line.size();
        // Lines that begin with '!' are refused, as a parser refuses a malformed record.
        if (line.startsWith('!'))
            return ArchiveReadError::invalid;
        return std::nullopt;
    });
    QByteArray plainCopy;
    const AgentArchiveReader::Consumer consume = [&](const QByteArray& bytes) -> ArchiveResult {
        FUZZ_REQUIRE(!bytes.isEmpty());
        FUZZ_REQUIRE(bytes.size() <= AgentArchiveReader::sliceSize);
        delivered += bytes.size();
        if (!compressed)
            plainCopy += bytes;
        return lines.append(bytes);
    };

    ArchiveResult result;
    if (fromBuffer) {
        result = AgentArchiveReader::readData(input, compressed, limit, consume);
    } else {
        qsizetype offset = 0;
        result = AgentArchiveReader::read(
            [&](QByteArray& chunk) -> ArchiveResult {
                chunk = input.mid(offset, slice);
                offset += chunk.size();
                return std::nullopt;
            },
            compressed, limit, consume);
    }
    FUZZ_REQUIRE(delivered <= limit);
    if (!compressed)
        FUZZ_REQUIRE(input.startsWith(plainCopy));
    if (!result) {
        if (!compressed)
            FUZZ_REQUIRE(plainCopy == input);
        result = lines.finish();
        if (!result)
            FUZZ_REQUIRE(lines.pendingSize() == 0);
    }
    FUZZ_REQUIRE(lineBytes <= delivered);
    if (result)
        FUZZ_REQUIRE(!result->isSourceFailure());
    return 0;
}
