#include "Platform/PresenceProbe.h"

#include <cmath>
#include <limits>
#include <time.h>

double UnavailablePresenceProbe::idleSeconds()
{
    return std::numeric_limits<double>::quiet_NaN();
}

double UnavailablePresenceProbe::uptime()
{
    return monotonicUptimeSeconds();
}

double monotonicUptimeSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double bootTimeSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double wallClockSecondsSince2001()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec - 978'307'200) + static_cast<double>(ts.tv_nsec) / 1e9;
}
