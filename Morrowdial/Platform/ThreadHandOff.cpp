#include "Platform/ThreadHandOff.h"

std::recursive_mutex& threadHandOffLock()
{
    static std::recursive_mutex lock;
    return lock;
}
