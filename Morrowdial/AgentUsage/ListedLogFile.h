#pragma once

#include "AgentUsage/FileStamp.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <string_view>

// One log file as a scan lists it, for the readers that parse each listed file whole and keep
// what it gave while the file stays as it was (Qwen Office's segment logs, WorkBuddy's
// transcripts).
struct ListedLogFile {
    // What keeps a file's parse valid: the same file (device and inode: a file renamed over it
    // may have its size and, within a coarse stamp's step, its time) with the same modification
    // time, size and change time (a writer may put the modification time back, never this one).
    using Signature = FileStamp;

    QString path;
    Signature signature;

    struct Listing {
        // Hidden files are not listed and hidden folders not entered.
        bool skipHidden = false;
        // Sees each candidate's path (in the file system's encoding) and may refuse it.
        std::function<bool(std::string_view path)> accepts;
        qsizetype maximumFiles = 0;
    };

    // The regular files below `folder` whose extension is "jsonl" in any letter case, modified at
    // or after `since`, newest first (files of equal times in the walk's fixed order), the newest
    // `maximumFiles` of them; `capped` tells whether that cap left such files out. Links are never
    // listed; a folder that cannot be listed gives nothing.
    static QList<ListedLogFile> newestJsonLines(const QString& folder, const QDateTime& since,
                                                const Listing& listing, bool& capped);
};
