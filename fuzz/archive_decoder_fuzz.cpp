// Arbitrary bytes as a zstd stream through MDArchiveDecoder, cut into input slices and output
// buffers of varying sizes. The decoded result must not depend on how the stream was cut.
#include "MDArchiveDecoder.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Enough to pass several 64 KiB buffers; decoding stops there so that small bombs stay quick.
constexpr size_t kOutputCap = size_t(1) << 20;

struct Outcome {
    bool ok = true;
    bool stalled = false;
    int32_t finished = 0;
    std::vector<uint8_t> output;
};

Outcome decode(const uint8_t* data, size_t size, size_t slice, size_t capacity)
{
    Outcome outcome;
    MDArchiveDecoder* decoder = MDArchiveDecoderCreate();
    FUZZ_REQUIRE(decoder != nullptr);
    std::vector<uint8_t> buffer(capacity);
    size_t offset = 0;
    while (offset < size && outcome.output.size() < kOutputCap) {
        const size_t length = std::min(slice, size - offset);
        size_t position = 0;
        for (;;) {
            size_t consumed = 0;
            size_t produced = 0;
            int32_t finished = -1;
            outcome.ok = MDArchiveDecoderProcess(decoder, data + offset + position, length - position,
                                                 &consumed, buffer.data(), capacity, &produced, &finished);
            FUZZ_REQUIRE(consumed <= length - position);
            FUZZ_REQUIRE(produced <= capacity);
            FUZZ_REQUIRE(finished == 0 || finished == 1);
            if (!outcome.ok) {
                FUZZ_REQUIRE(finished == 0);
                MDArchiveDecoderDestroy(decoder);
                return outcome;
            }
            outcome.finished = finished;
            outcome.output.insert(outcome.output.end(), buffer.begin(), buffer.begin() + ptrdiff_t(produced));
            position += consumed;
            if (consumed == 0 && produced == 0) {
                outcome.stalled = position < length;
                break;
            }
            if (outcome.output.size() >= kOutputCap)
                break;
            if (position >= length && !(produced == capacity && finished == 0))
                break;
        }
        if (outcome.stalled)
            break;
        offset += length;
    }
    MDArchiveDecoderDestroy(decoder);
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static const size_t kCapacities[] = {61, 512, 4096, 65536, 131072};
    const size_t slice = data[0] == 0 ? size : size_t(data[0]);
    const size_t capacity = kCapacities[data[1] % (sizeof kCapacities / sizeof kCapacities[0])];
    data += 2;
    size -= 2;

    const Outcome cut = decode(data, size, slice, capacity);
    const Outcome whole = decode(data, size, size == 0 ? 1 : size, 65536);
    if (cut.output.size() >= kOutputCap || whole.output.size() >= kOutputCap)
        return 0;
    // A stall is the stream's fault as much as a failed step is; either way the reader rejects it.
    FUZZ_REQUIRE((cut.ok && !cut.stalled) == (whole.ok && !whole.stalled));
    if (cut.ok && !cut.stalled) {
        FUZZ_REQUIRE(cut.output == whole.output);
        FUZZ_REQUIRE(cut.finished == whole.finished);
    }
    return 0;
}
