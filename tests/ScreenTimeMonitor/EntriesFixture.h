#pragma once

#include "Platform/DesktopEntries.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QStringList>

#include <chrono>
#include <memory>

// Desktop entries over `folders` once their first scan is in, for tests that look entries up
// at once. The scan runs on a thread of its own and reports through the event loop.
inline std::unique_ptr<DesktopEntries> scannedEntries(QStringList folders)
{
    auto entries = std::make_unique<DesktopEntries>(std::move(folders));
    QSignalSpy scanned(entries.get(), &DesktopEntries::scanned);
    if (!scanned.wait(10000))
        return nullptr;
    return entries;
}

// Entries whose scans wait on their thread until the test lets each go.
struct HeldEntries {
    explicit HeldEntries(const QString& folder, std::chrono::milliseconds pendingLimit = DesktopEntries::kPendingLimit)
        : entries(std::make_unique<DesktopEntries>(QStringList{folder}, [this] { gate.acquire(); }, pendingLimit))
    {
    }
    ~HeldEntries()
    {
        gate.release(1000);
        entries.reset();
    }
    void letScanRun() { gate.release(); }

    QSemaphore gate;
    std::unique_ptr<DesktopEntries> entries;
};
