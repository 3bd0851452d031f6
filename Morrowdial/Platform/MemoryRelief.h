#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

// Gives free heap memory of this process back to the system.
namespace MemoryRelief {

// malloc_trim(0). The allocator reports only whether it released anything, so the bytes
// released are the drop in the process's resident memory across the call; 0 when it did not
// drop or cannot be read.
std::uint64_t releaseUnusedMemory();
// The drop in resident memory across `trim`, in bytes; 0 when it did not drop.
std::uint64_t residentDropAcross(const std::function<void()>& trim);

// The resident pages (second field) of a /proc/<pid>/statm text.
std::optional<std::uint64_t> parseResidentPages(std::string_view statm);

// The resident size of this process in bytes, from /proc/self/statm.
std::optional<std::uint64_t> residentBytes();

} // namespace MemoryRelief
