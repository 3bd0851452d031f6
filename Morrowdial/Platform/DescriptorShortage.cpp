#include "Platform/DescriptorShortage.h"

#include <cerrno>

namespace {

thread_local std::uint64_t t_met = 0;

} // namespace

void DescriptorShortage::note(int error)
{
    if (error == EMFILE || error == ENFILE)
        ++t_met;
}

std::uint64_t DescriptorShortage::metOnThisThread()
{
    return t_met;
}
