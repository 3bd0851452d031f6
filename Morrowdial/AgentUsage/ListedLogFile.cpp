#include "AgentUsage/ListedLogFile.h"

#include "AgentUsage/DirectoryWalker.h"
#include "AgentUsage/UsageRecordRules.h"

#include <QFile>

#include <algorithm>

QList<ListedLogFile> ListedLogFile::newestJsonLines(const QString& folder, const QDateTime& since,
                                                    const Listing& listing, bool& capped)
{
    const std::int64_t earliest = UsageRecordRules::epochNanoseconds(since);
    QList<ListedLogFile> files;
    DirectoryWalker::walk(
        folder, {.skipHidden = listing.skipHidden},
        [](std::string_view name) { return UsageRecordRules::hasExtensionIgnoringCase(name, "jsonl"); },
        [&](const WalkedFile& file) {
            if (file.modifiedNanoseconds < earliest || (listing.accepts && !listing.accepts(file.path)))
                return;
            files.append({QFile::decodeName(QByteArray::fromStdString(file.path)), file.stamp()});
        });
    // Stable, so files of equal times keep the walk's fixed order.
    std::stable_sort(files.begin(), files.end(), [](const ListedLogFile& a, const ListedLogFile& b) {
        return a.signature.modifiedNanoseconds > b.signature.modifiedNanoseconds;
    });
    capped = files.size() > listing.maximumFiles;
    if (capped)
        files.resize(listing.maximumFiles);
    return files;
}
