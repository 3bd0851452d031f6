#include "ScreenTimeMonitor/ArchiveTail.h"
#include "WriterGate.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The test command also runs this file under ThreadSanitizer, in a build of its own.

namespace {

ActivityRecorder::Sample sample(double second, const ActivityApp& app)
{
    return ActivityRecorder::Sample{second, second, 0, app, true};
}

// A save hands the writer the recorder's spans without copying them. The names of applications
// without a name of their own come from a string literal ("App"); encoding must only read them,
// for the main thread goes on recording meanwhile (its list then detaches from the writer's and
// copies every name) and the page reads them. Under ThreadSanitizer a write into a shared name
// fails this test on every run: the writer is held with the spans between encoding and letting
// them go, while the main thread records and reads.
TEST(ArchiveWriter, EncodesSpansSharedWithTheRecorderWithoutWritingIntoThem)
{
    QTemporaryDir dir;
    ArchiveFile file(dir.filePath(QStringLiteral("ScreenTime/activity.json")));
    WriterGate gate(ArchiveWriter::Stage::afterEncoding);
    gate.close();
    ArchiveWriter writer(file, nullptr, gate.hold());

    const ActivityApp unnamed{QStringLiteral("pid:412:1700000000.5"), QStringLiteral("App")};
    const ActivityApp editor{QStringLiteral("org.example.Editor"), QStringLiteral("Editor «ü»")};
    ActivityRecorder recorder;
    for (int second = 0; second < 12; ++second)
        recorder.sample(sample(second, second % 4 < 2 ? unnamed : editor));
    const ActivityArchive archive{1, 0.0, true, recorder.spans()};
    ASSERT_EQ(archive.spans.size(), 6);
    writer.submit({archive, 0, false, 1});

    ASSERT_TRUE(gate.waitUntilReached());
    recorder.sample(sample(12, unnamed));
    recorder.sample(sample(13, unnamed));
    QStringList names;
    for (const ActivitySpan& span : recorder.spans())
        names << span.app.name;
    gate.open();
    ASSERT_TRUE(writer.waitUntilIdle());

    EXPECT_EQ(names, (QStringList{"App", "Editor «ü»", "App", "Editor «ü»", "App", "Editor «ü»", "App"}));
    const std::vector<ArchiveWriter::Result> results = writer.takeResults();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results.front().saved);
    const ArchiveFile::ReadResult read = file.read();
    ASSERT_EQ(read.status, ArchiveFile::Status::Ok);
    const std::optional<ActivityArchive> stored = ActivityArchive::decode(read.bytes);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, archive);
}

// The writer's share of the spans comes back with its result and is let go of where the results
// are taken, on the main thread: the recorder changes its spans in place once it holds the only
// share, so a share let go of on the writer's thread would leave the encoding's reads unordered
// before those changes (ThreadSanitizer fails this test then: the writer is held after the write
// while the main thread records on). Taken, the results leave the recorder sole owner again, so
// that its next change copies nothing.
TEST(ArchiveWriter, HandsItsShareOfTheSpansBackWithTheResult)
{
    QTemporaryDir dir;
    ArchiveFile file(dir.filePath(QStringLiteral("ScreenTime/activity.json")));
    WriterGate gate(ArchiveWriter::Stage::beforeResult);
    gate.close();
    ArchiveWriter writer(file, nullptr, gate.hold());

    const ActivityApp editor{QStringLiteral("org.example.Editor"), QStringLiteral("Editor")};
    ActivityRecorder recorder;
    for (int second = 0; second < 6; ++second)
        recorder.sample(sample(second, editor));
    const QByteArray first = ActivityArchive{1, 0.0, true, recorder.spans()}.encode();
    writer.submit({ActivityArchive{1, 0.0, true, recorder.spans()}, 0, false, 1});
    ASSERT_TRUE(gate.waitUntilReached());
    EXPECT_FALSE(recorder.spans().isDetached()) << "the writer holds its share until its result is taken";
    recorder.sample(sample(6, editor));
    gate.open();
    ASSERT_TRUE(writer.waitUntilIdle());
    EXPECT_EQ(file.read().bytes, first);

    // Written and idle, the writer holds the next save's share until its result is taken; then
    // the recorder is sole owner again.
    const QByteArray second = ActivityArchive{1, 0.0, true, recorder.spans()}.encode();
    writer.submit({ActivityArchive{1, 0.0, true, recorder.spans()}, 0, false, 2});
    ASSERT_TRUE(writer.waitUntilIdle());
    EXPECT_EQ(file.read().bytes, second);
    EXPECT_FALSE(recorder.spans().isDetached()) << "the result holds the writer's share";
    const std::vector<ArchiveWriter::Result> results = writer.takeResults();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].saved);
    EXPECT_TRUE(results[1].saved);
    EXPECT_TRUE(recorder.spans().isDetached()) << "let go of where the results were taken";
}

// The archive is read and decoded on the writer's thread and handed over whole: the main thread
// records on into it at once. While the writer then holds the archive for a save, the main thread
// writes the tail beside it (as quitting does); both land.
TEST(ArchiveWriter, ReadsOnItsThreadAndLetsTheMainThreadWriteTheTailDuringASave)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ScreenTime/activity.json"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("ScreenTime"))));
    const ActivityApp unnamed{QStringLiteral("pid:412:1700000000.5"), QStringLiteral("App")};
    ActivityRecorder recorded;
    for (int second = 0; second < 5; ++second)
        recorded.sample(sample(second, unnamed));
    const ActivityArchive before{1, 0.0, true, recorded.spans()};
    QFile stored(path);
    ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
    stored.write(before.encode());
    stored.close();

    ArchiveFile file(path);
    WriterGate gate(ArchiveWriter::Stage::afterEncoding);
    ArchiveWriter writer(file, nullptr, gate.hold());
    writer.submitLoad(100);
    ASSERT_TRUE(writer.waitUntilIdle());
    std::optional<ArchiveWriter::Loaded> loaded = writer.takeLoaded();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->outcome, ArchiveWriter::Loaded::Outcome::loaded);
    EXPECT_FALSE(loaded->refused);
    EXPECT_EQ(loaded->archive, before);
    EXPECT_EQ(loaded->storedLastSpanStart, 0.0);
    EXPECT_FALSE(loaded->tailMerged);

    ActivityRecorder recorder;
    ASSERT_FALSE(recorder.restore(loaded->archive.spans));
    loaded.reset();
    for (int second = 10; second < 14; ++second)
        recorder.sample(sample(second, unnamed));
    const ActivityArchive saving{1, 0.0, true, recorder.spans()};
    gate.close();
    writer.submit({saving, 0, false, 1});
    ASSERT_TRUE(gate.waitUntilReached());
    const ArchiveTail tail = ArchiveTail::after(0.0, saving);
    EXPECT_EQ(file.writeTail(tail.encode()), ArchiveFile::Status::Ok);
    gate.open();
    ASSERT_TRUE(writer.waitUntilIdle());
    const std::vector<ArchiveWriter::Result> results = writer.takeResults();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results.front().saved);
    EXPECT_EQ(results.front().lastSpanStart, 10.0);
    EXPECT_EQ(ActivityArchive::decode(file.read().bytes), saving);
    QFile written(file.tailPath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(ArchiveTail::decode(written.readAll()), tail);
}

} // namespace
