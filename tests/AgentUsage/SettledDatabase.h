#pragma once

// Waiting for a database to settle, shared by the tests and the benchmarks (which have no test
// framework): a scan comes a while after the agent wrote.

#include "AgentUsage/FileStamp.h"

#include <QString>

#include <cstdint>

#include <unistd.h>

namespace ReadOnlyScan {

// Waits until the file system's clock has passed the last change of the database at `path` and
// of its log and journal by more than the coarsest step a file system stamps in, as it has when a
// scan comes a while after the agent wrote them: only then can a reader tell that a database it
// finds as it was has not changed since.
inline void settle(const QString& path)
{
    for (;;) {
        const std::int64_t clock = FileStamp::clockNanoseconds();
        bool settled = true;
        for (const char* suffix : {"", "-wal", "-journal"}) {
            if (const auto stamp = FileStamp::at(path + QLatin1String(suffix)))
                settled = settled && stamp->settledAt(clock);
        }
        if (settled)
            return;
        ::usleep(10'000);
    }
}

} // namespace ReadOnlyScan
