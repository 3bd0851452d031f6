#include "Platform/MemoryRelief.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>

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

namespace {

// Pages made resident here and handed back by the "trim" the test passes in.
class ResidentRegion {
public:
    explicit ResidentRegion(std::size_t bytes) : m_bytes(bytes)
    {
        void* region = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_region = region == MAP_FAILED ? nullptr : static_cast<char*>(region);
        if (m_region)
            std::memset(m_region, 1, bytes);
    }
    ~ResidentRegion()
    {
        if (m_region)
            ::munmap(m_region, m_bytes);
    }
    bool ok() const { return m_region != nullptr; }
    void giveBack() { ::madvise(m_region, m_bytes, MADV_DONTNEED); }
    void touch() { std::memset(m_region, 2, m_bytes); }

private:
    char* m_region = nullptr;
    std::size_t m_bytes;
};

} // namespace

TEST(MemoryRelief, CountsTheDropInResidentMemoryAcrossTheTrim)
{
    constexpr std::size_t size = 64u << 20;
    ResidentRegion region(size);
    ASSERT_TRUE(region.ok());
    const std::uint64_t released = MemoryRelief::residentDropAcross([&] { region.giveBack(); });
    EXPECT_GT(released, size - (4u << 20));
    EXPECT_LT(released, size + (4u << 20));

    // Memory that grows across the call is no release.
    EXPECT_EQ(MemoryRelief::residentDropAcross([&] { region.touch(); }), 0u);
}

#if !defined(__SANITIZE_ADDRESS__)
// glibc's allocator keeps freed blocks below a block still in use until it is asked to trim.
TEST(MemoryRelief, TrimGivesBackAFreedHeap)
{
    std::vector<char*> blocks;
    blocks.reserve(8192); // no freed vector buffer for the pin below to land in
    for (int i = 0; i < 8192; ++i) {
        char* block = static_cast<char*>(std::malloc(4000));
        ASSERT_NE(block, nullptr);
        // Written through a volatile pointer: stores to a block about to be freed may be dropped.
        for (int j = 0; j < 4000; j += 512)
            static_cast<volatile char*>(block)[j] = char(i + j);
        blocks.push_back(block);
    }
    // Above every freed block, the pin keeps them from the top of the heap, which free() trims
    // by itself. Handed to an empty asm statement, it is used in a way the optimiser cannot see
    // through: otherwise the allocation and its free are dropped as unused.
    char* pin = static_cast<char*>(std::malloc(4000));
    ASSERT_NE(pin, nullptr);
    asm volatile("" : : "r"(pin) : "memory");
    for (char* block : blocks)
        std::free(block);
    EXPECT_GT(MemoryRelief::releaseUnusedMemory(), std::uint64_t(24) << 20);
    std::free(pin);
}
#endif
