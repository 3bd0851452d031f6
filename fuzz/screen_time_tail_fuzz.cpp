// Arbitrary bytes as a tail beside the screen-time archive (the first byte chooses how many bytes
// each read of the file gives), read a block at a time as the start reads it. The read does not
// depend on how the bytes come: cut into small pieces it gives what it gives whole. Whatever reads
// as a tail survives an encode and a read unchanged, and merged into a record gives a valid one or
// nothing.
#include "ScreenTimeMonitor/ArchiveTail.h"

#include "FuzzSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

std::optional<ArchiveTail> readInPieces(const QByteArray& bytes, qsizetype piece)
{
    qsizetype at = 0;
    return ArchiveTail::read([&](char* buffer, qsizetype size) {
        const qsizetype n = std::min({size, piece, bytes.size() - at});
        std::memcpy(buffer, bytes.constData() + at, size_t(n));
        at += n;
        return n;
    });
}

// A record saved with its last span starting at 50, recording on: what a tail of the fuzzer's may
// continue or append to.
const ActivityArchive kStored{1, 0.0, true,
                              {ActivitySpan{10, 20, {QStringLiteral("A"), QStringLiteral("A")}},
                               ActivitySpan{50, 60, {QStringLiteral("C"), QStringLiteral("C")}}}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    const std::optional<ArchiveTail> whole = ArchiveTail::decode(bytes);
    FUZZ_REQUIRE(readInPieces(bytes, piece) == whole);
    if (!whole)
        return 0;
    FUZZ_REQUIRE(!(whole->appends && whole->from));
    FUZZ_REQUIRE(ArchiveTail::decode(whole->encode()) == whole);

    for (const std::optional<ActivityArchive>& stored : {std::optional<ActivityArchive>(), std::optional(kStored)}) {
        if (const std::optional<ActivityArchive> merged = whole->mergeInto(stored))
            FUZZ_REQUIRE(!merged->validate());
    }
    return 0;
}
