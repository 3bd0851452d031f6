#pragma once

#include "support/Eventually.h"

#include <chrono>
#include <functional>

// `eventually`, taking a duration, with the same generous limit unless told otherwise.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15))
{
    return eventually(done, int(limit.count()));
}
