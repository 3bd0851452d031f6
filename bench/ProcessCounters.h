#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <fstream>
#include <string>

// What the kernel counts of this process, for the benchmarks that report bytes read and memory
// held beside their times.

// The bytes this process has read so far, page cache included ("rchar" of /proc/self/io).
inline std::int64_t bytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return 0;
}

// A size line of /proc/self/status ("VmRSS:", "VmHWM:"), in bytes.
inline std::int64_t statusField(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stoll(line.substr(std::string(field).size())) * 1024;
    }
    return 0;
}

// Makes the peak resident size (VmHWM) the present one.
inline void resetResidentPeak()
{
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
}
