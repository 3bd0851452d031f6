#pragma once

#include "AgentUsage/ListedLogFile.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <utility>

// What each listed log file gave when it was last read, keyed by its path and valid while its
// signature holds. A scan looks its files up, stores what it read, and ends by dropping the
// entries of files it did not list (deleted, now too old, beyond a reader's cap) or could not
// read to their end.
template <typename Parsed> class ParsedLogCache {
public:
    // What the file gave, when it was read with the same signature; the entry is kept past this
    // scan.
    const Parsed* find(const ListedLogFile& file)
    {
        const auto entry = m_entries.find(file.path);
        if (entry == m_entries.end() || entry->signature != file.signature) {
            m_missed = true;
            return nullptr;
        }
        entry->scan = m_scan;
        return &entry->parsed;
    }

    // Stores what a file read to its end gave.
    void insert(const ListedLogFile& file, Parsed parsed)
    {
        m_entries.insert(file.path, Entry{file.signature, std::move(parsed), m_scan});
    }

    // Ends a scan, dropping the entries it did not meet. Returns whether it met exactly the files
    // of the scan before, each as it was then.
    bool endScan()
    {
        const qsizetype dropped
            = m_entries.removeIf([this](const auto& entry) { return entry.value().scan != m_scan; });
        const bool unchanged = !m_missed && dropped == 0;
        m_missed = false;
        ++m_scan;
        return unchanged;
    }

    void clear() { m_entries.clear(); }

private:
    struct Entry {
        ListedLogFile::Signature signature;
        Parsed parsed;
        // The last scan that listed the file.
        std::uint64_t scan = 0;
    };

    QHash<QString, Entry> m_entries;
    std::uint64_t m_scan = 0;
    // A listed file had no valid entry in this scan.
    bool m_missed = false;
};
