// Arbitrary bytes as the screen-time archive file: read through ArchiveFile, decoded, validated,
// restored into a recorder and summarised as the page does (a day by hours, a week by days).
// Whatever validates must survive an encode and decode unchanged, restore without error, and give
// summaries whose figures stay finite and within their interval.
#include "ScreenTimeMonitor/ActivityArchive.h"
#include "ScreenTimeMonitor/ActivitySummary.h"
#include "ScreenTimeMonitor/ArchiveFile.h"

#include "FuzzSupport.h"

#include <QTimeZone>

#include <cmath>
#include <cstdint>

namespace {

// Monday 2026-03-16 00:00 in Berlin, as seconds since 2001.
constexpr ActivityInstant kWeekStart = 795'308'400.0;

void requireSane(const ActivitySummary& summary, ActivityInstant start, ActivityInstant end)
{
    const double length = end - start;
    FUZZ_REQUIRE(std::isfinite(summary.total()) && summary.total() >= 0 && summary.total() <= length + 1e-3);
    FUZZ_REQUIRE(summary.longest >= 0 && summary.longest <= length + 1e-3);
    for (const ActivitySpan& span : summary.spans)
        FUZZ_REQUIRE(span.start >= start && span.end <= end && span.end > span.start);
    for (const ActivitySummary::Bucket& bucket : summary.buckets)
        FUZZ_REQUIRE(bucket.start >= start && bucket.end <= end && std::isfinite(bucket.seconds) && bucket.seconds >= 0);
    for (const ActivitySummary::AppTotal& app : summary.apps)
        FUZZ_REQUIRE(std::isfinite(app.seconds) && app.seconds > 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzFolder folder;
    folder.clear();
    folder.write(QStringLiteral("activity.json"), data, size);
    const ArchiveFile file(folder.file(QStringLiteral("activity.json")));
    const ArchiveFile::ReadResult read = file.read();
    FUZZ_REQUIRE(read.status == ArchiveFile::Status::Ok);
    FUZZ_REQUIRE(read.bytes == QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));

    QString error;
    const std::optional<ActivityArchive> archive = ActivityArchive::decode(read.bytes, &error);
    if (!archive) {
        FUZZ_REQUIRE(!error.isEmpty());
        return 0;
    }
    if (archive->validate())
        return 0;

    const std::optional<ActivityArchive> again = ActivityArchive::decode(archive->encode());
    FUZZ_REQUIRE(again.has_value() && *again == *archive);

    ActivityRecorder recorder;
    FUZZ_REQUIRE(!recorder.restore(archive->spans));
    recorder.prune(kWeekStart - 30 * 86400.0);
    FUZZ_REQUIRE(!ActivityRecorder::check(recorder.spans()));

    const QTimeZone berlin("Europe/Berlin");
    const ActivityInstant weekEnd = kWeekStart + 7 * 86400.0;
    requireSane(ActivitySummary(recorder.spans(), kWeekStart, kWeekStart + 86400.0, true, berlin), kWeekStart,
                kWeekStart + 86400.0);
    requireSane(ActivitySummary(recorder.spans(), kWeekStart, weekEnd, false, berlin), kWeekStart, weekEnd);
    for (const ActivityTimelineGroup& group :
         ActivityTimelineGroup::make(recorder.spans(), kWeekStart, weekEnd, false, berlin))
        FUZZ_REQUIRE(group.start >= kWeekStart && group.end <= weekEnd && std::isfinite(group.total));
    return 0;
}
