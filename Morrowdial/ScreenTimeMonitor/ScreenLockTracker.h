#pragma once

#include <optional>

// Reconciles lock and unlock announcements with the lock flags polled at each read, which lag
// behind them for short moments.
struct ScreenLockTracker {
    std::optional<bool> notifiedLocked;
    bool confirmedLock = false;

    void notify(bool locked)
    {
        notifiedLocked = locked;
        confirmedLock = false;
    }

    std::optional<bool> resolve(std::optional<bool> registryLocked, std::optional<bool> sessionLocked)
    {
        if (registryLocked == true || sessionLocked == true) {
            confirmedLock = true;
            return true;
        }
        if (!registryLocked && !sessionLocked)
            return notifiedLocked;
        if (confirmedLock) {
            notifiedLocked = false;
            confirmedLock = false;
            return false;
        }
        return notifiedLocked == true;
    }
};
