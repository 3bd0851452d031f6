#pragma once

#include "support/Eventually.h"

#include <chrono>
#include <functional>

// `eventually`, taking a duration and waiting five seconds unless told otherwise.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    return eventually(done, int(limit.count()));
}
