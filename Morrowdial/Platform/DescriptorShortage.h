#pragma once

#include <cstdint>

// Opens refused because the process (EMFILE) or the whole system (ENFILE) had no descriptor left.
// A file that could not be opened, or a folder that could not be listed, for that reason may well
// be there: a reader that met such a refusal cannot tell what it left out. Counted per thread, so
// that the thread that read knows whether its own opens were refused.
namespace DescriptorShortage {

// Counts `error`, an errno of a failed open, when it is EMFILE or ENFILE.
void note(int error);

// The refusals the calling thread met so far.
std::uint64_t metOnThisThread();

} // namespace DescriptorShortage
