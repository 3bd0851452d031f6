#include "ScreenTimeMonitor/ArchiveWriter.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// The test command also runs this file under ThreadSanitizer, in a build of its own.

namespace {

// Holds the writer once it has encoded a job, with the job's spans still in its hands, until the
// test lets it go on.
class Gate {
public:
    bool hold(ArchiveWriter::Stage stage)
    {
        if (stage != ArchiveWriter::Stage::afterEncoding)
            return true;
        // Relaxed on purpose: the test waits for this without ordering the writer's work before
        // its own, so ThreadSanitizer still sees the two threads' accesses as concurrent.
        m_reached.store(true, std::memory_order_relaxed);
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
        return true;
    }
    void waitUntilReached() const
    {
        while (!m_reached.load(std::memory_order_relaxed))
            std::this_thread::yield();
    }
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }

private:
    std::atomic<bool> m_reached{false};
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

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
    Gate gate;
    ArchiveWriter writer(file, nullptr, [&gate](ArchiveWriter::Stage stage) { return gate.hold(stage); });

    const ActivityApp unnamed{QStringLiteral("pid:412:1700000000.5"), QStringLiteral("App")};
    const ActivityApp editor{QStringLiteral("org.example.Editor"), QStringLiteral("Editor «ü»")};
    ActivityRecorder recorder;
    for (int second = 0; second < 12; ++second)
        recorder.sample(sample(second, second % 4 < 2 ? unnamed : editor));
    const ActivityArchive archive{1, 0.0, true, recorder.spans()};
    ASSERT_EQ(archive.spans.size(), 6);
    writer.submit({archive, 0, false});

    gate.waitUntilReached();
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

} // namespace
