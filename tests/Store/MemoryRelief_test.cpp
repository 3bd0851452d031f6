#include "Platform/MemoryRelief.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

TEST(MemoryRelief, ResidentPagesFromStatm)
{
    struct Case {
        const char* text;
        std::optional<std::uint64_t> pages;
    };
    const Case cases[] = {
        {"1000 250 100 10 0 300 0\n", 250},
        {"1000 250", 250},
        {"18446744073709551615 18446744073709551615 0 0 0 0 0\n", 18446744073709551615ULL},
        {"1000\n", std::nullopt},
        {"1000 -5 1\n", std::nullopt},
        {"1000 25x 1\n", std::nullopt},
        {"1000 99999999999999999999 1\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MemoryRelief::parseResidentPages(c.text), c.pages) << c.text;
}

TEST(MemoryRelief, ReleasingAfterFreeingAHeapDoesNotFailAndCountsNoGrowth)
{
    ASSERT_TRUE(MemoryRelief::residentBytes().has_value());
    // Many small blocks, touched and freed: memory the allocator keeps unless asked to trim.
    std::vector<char*> blocks;
    for (int i = 0; i < 4096; ++i) {
        char* block = static_cast<char*>(std::malloc(4000));
        ASSERT_NE(block, nullptr);
        for (int j = 0; j < 4000; j += 512)
            block[j] = char(j);
        blocks.push_back(block);
    }
    for (char* block : blocks)
        std::free(block);
    const std::uint64_t released = MemoryRelief::releaseUnusedMemory();
    // Under a sanitizer the allocator is not glibc's, so nothing may come back; a real release
    // is at most what was freed plus what was already idle.
    EXPECT_LT(released, std::uint64_t(1) << 40);
}
